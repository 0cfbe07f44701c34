#pragma once

// The newest N values, oldest first; a value pushed when full drops the oldest. Fixed storage.
template <typename T, int N> class DisplayRing {
public:
    void push(T value)
    {
        if (m_count < N) {
            m_values[(m_head + m_count) % N] = value;
            ++m_count;
        } else {
            m_values[m_head] = value;
            m_head = (m_head + 1) % N;
        }
    }
    int count() const { return m_count; }
    // i = 0 the oldest.
    T at(int i) const { return m_values[(m_head + i) % N]; }

private:
    T m_values[N];
    int m_head = 0;
    int m_count = 0;
};
