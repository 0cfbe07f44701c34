#pragma once

// The sorted revolution entries of a log, kept in 8 bytes each instead of the 12 of a
// TimestampedEntry: a big log holds tens of millions of them.
//
// Entries live in pages of 1024. A page holds the time stamp of its first entry; each entry is one
// 64-bit word of its offset from that time in nanoseconds (high 48 bits, 78 hours) and its count
// (low 16 bits). An entry that does not fit (a count of 65535 or more, or an offset beyond the
// 48 bits) is kept whole in a side list, its word holding the list's index and the count 65535.
// Every time stamp keeps its nanoseconds; reading an entry back gives exactly what was stored.
//
// Time stamps strictly increase: push_back takes only a later time stamp, addToBack adds to the last.

#include "RlogFormat.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

class PulseLogEntries {
public:
    using value_type = Rlog::TimestampedEntry;
    using size_type = size_t;

    // Random access over the entries by value (an entry is decoded when it is looked at).
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Rlog::TimestampedEntry;
        using difference_type = std::ptrdiff_t;
        using reference = Rlog::TimestampedEntry;
        struct pointer {
            Rlog::TimestampedEntry e;
            const Rlog::TimestampedEntry *operator->() const { return &e; }
        };

        const_iterator() = default;
        const_iterator(const PulseLogEntries *owner, size_t index)
            : m_owner(owner)
            , m_index(index)
        {
        }
        Rlog::TimestampedEntry operator*() const { return (*m_owner)[m_index]; }
        pointer operator->() const { return {(*m_owner)[m_index]}; }
        Rlog::TimestampedEntry operator[](difference_type n) const
        {
            return (*m_owner)[size_t(difference_type(m_index) + n)];
        }
        size_t index() const { return m_index; }

        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator t = *this;
            ++m_index;
            return t;
        }
        const_iterator &operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator t = *this;
            --m_index;
            return t;
        }
        const_iterator &operator+=(difference_type n)
        {
            m_index = size_t(difference_type(m_index) + n);
            return *this;
        }
        const_iterator &operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return difference_type(a.m_index) - difference_type(b.m_index);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index == b.m_index;
        }
        friend bool operator!=(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index != b.m_index;
        }
        friend bool operator<(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index < b.m_index;
        }
        friend bool operator>(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index > b.m_index;
        }
        friend bool operator<=(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index <= b.m_index;
        }
        friend bool operator>=(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index >= b.m_index;
        }

    private:
        const PulseLogEntries *m_owner = nullptr;
        size_t m_index = 0;
    };
    using iterator = const_iterator;

    PulseLogEntries() = default;
    PulseLogEntries(const PulseLogEntries &other);
    PulseLogEntries &operator=(const PulseLogEntries &other);
    PulseLogEntries(PulseLogEntries &&) noexcept = default;
    PulseLogEntries &operator=(PulseLogEntries &&) noexcept = default;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Rlog::TimestampedEntry operator[](size_t i) const
    {
        const Page &p = m_pages[i >> PageBits];
        const uint64_t w = p.words[i & PageMask];
        const uint32_t count = uint32_t(w & CountMask);
        if (count == Escape)
            return m_wide[size_t(w >> CountBits)];
        return {TimeTypes::Epoch1970::NanosI64(int64_t(uint64_t(p.base) + (w >> CountBits))), count};
    }
    Rlog::TimestampedEntry front() const { return (*this)[0]; }
    Rlog::TimestampedEntry back() const { return (*this)[m_size - 1]; }
    // The time stamp of the last entry, without decoding it.
    TimeTypes::Epoch1970::NanosI64 backTimestamp() const { return TimeTypes::Epoch1970::NanosI64(m_last); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_size); }

    // The first entry whose time stamp is not below (lowerBound) or above (upperBound) t.
    size_t lowerBound(TimeTypes::Epoch1970::NanosI64 t) const;
    size_t upperBound(TimeTypes::Epoch1970::NanosI64 t) const;

    // Appends an entry later than the last one.
    void push_back(const Rlog::TimestampedEntry &e)
    {
        if ((m_size & PageMask) == 0)
            addPage(e.timestamp.nanos);
        Page &p = m_pages.back();
        p.words[m_size & PageMask] = encode(p.base, e);
        m_last = e.timestamp.nanos;
        ++m_size;
    }
    // Adds count to the last entry.
    void addToBack(uint32_t count);
    // Keeps the first n entries.
    void truncate(size_t n);
    void clear();

    std::vector<Rlog::TimestampedEntry> toVector() const;
    // Bytes held, for the benchmarks.
    size_t memoryBytes() const;

    friend bool operator==(const PulseLogEntries &a, const PulseLogEntries &b);
    friend bool operator==(const PulseLogEntries &a, const std::vector<Rlog::TimestampedEntry> &b);
    friend bool operator==(const std::vector<Rlog::TimestampedEntry> &a, const PulseLogEntries &b)
    {
        return b == a;
    }
    friend bool operator!=(const PulseLogEntries &a, const PulseLogEntries &b) { return !(a == b); }

private:
    static constexpr unsigned PageBits = 10;
    static constexpr size_t PageSize = size_t(1) << PageBits;
    static constexpr size_t PageMask = PageSize - 1;
    static constexpr unsigned CountBits = 16;
    static constexpr uint64_t CountMask = (uint64_t(1) << CountBits) - 1;
    static constexpr uint32_t Escape = uint32_t(CountMask);
    static constexpr uint64_t MaxOffset = (uint64_t(1) << (64 - CountBits)) - 1;

    struct Page {
        int64_t base = 0;
        std::unique_ptr<uint64_t[]> words;
    };

    void addPage(int64_t base);
    uint64_t encode(int64_t base, const Rlog::TimestampedEntry &e)
    {
        const uint64_t offset = uint64_t(e.timestamp.nanos) - uint64_t(base); // base <= time stamp
        if (offset <= MaxOffset && e.count < Escape)
            return offset << CountBits | e.count;
        m_wide.push_back(e);
        return uint64_t(m_wide.size() - 1) << CountBits | Escape;
    }
    // The time stamp of entry i.
    int64_t timeAt(size_t i) const { return (*this)[i].timestamp.nanos; }

    std::vector<Page> m_pages;
    std::vector<Rlog::TimestampedEntry> m_wide;
    size_t m_size = 0;
    int64_t m_last = 0;
};
