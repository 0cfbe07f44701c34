#include "PulseLogEntries.h"

#include <algorithm>
#include <cstring>

PulseLogEntries::PulseLogEntries(const PulseLogEntries &other)
{
    *this = other;
}

PulseLogEntries &PulseLogEntries::operator=(const PulseLogEntries &other)
{
    if (this == &other)
        return *this;
    m_pages.clear();
    m_pages.reserve(other.m_pages.size());
    for (size_t p = 0; p < other.m_pages.size(); ++p) {
        addPage(other.m_pages[p].base);
        const size_t used = std::min(PageSize, other.m_size - p * PageSize);
        std::memcpy(m_pages.back().words.get(), other.m_pages[p].words.get(), used * sizeof(uint64_t));
    }
    m_wide = other.m_wide;
    m_size = other.m_size;
    m_last = other.m_last;
    return *this;
}

void PulseLogEntries::addPage(int64_t base)
{
    // Not value-initialised: only the words below m_size are ever read.
    m_pages.push_back({base, std::unique_ptr<uint64_t[]>(new uint64_t[PageSize])});
}

size_t PulseLogEntries::lowerBound(TimeTypes::Epoch1970::NanosI64 t) const
{
    // The pages whose first entry is below t; the answer lies in the last of them, or at the start
    // of the next.
    const int64_t key = t.nanos; // bound by reference below, where the packed field would be unaligned
    const auto page = std::lower_bound(
        m_pages.begin(), m_pages.end(), key, [](const Page &p, int64_t v) { return p.base < v; });
    if (page == m_pages.begin())
        return 0;
    size_t lo = size_t(page - m_pages.begin() - 1) * PageSize;
    size_t hi = std::min(m_size, lo + PageSize);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (timeAt(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

size_t PulseLogEntries::upperBound(TimeTypes::Epoch1970::NanosI64 t) const
{
    if (t.nanos == INT64_MAX)
        return m_size;
    return lowerBound(TimeTypes::Epoch1970::NanosI64(t.nanos + 1));
}

void PulseLogEntries::addToBack(uint32_t count)
{
    const size_t i = m_size - 1;
    Page &p = m_pages[i >> PageBits];
    uint64_t &w = p.words[i & PageMask];
    if ((w & CountMask) == Escape) {
        m_wide[size_t(w >> CountBits)].count += count;
        return;
    }
    Rlog::TimestampedEntry e = (*this)[i];
    e.count += count;
    w = encode(p.base, e);
}

void PulseLogEntries::truncate(size_t n)
{
    if (n >= m_size)
        return;
    // Side entries are added in the order of their entries: the first one at or after n starts
    // those that go.
    for (size_t i = n; i < m_size; ++i) {
        const uint64_t w = m_pages[i >> PageBits].words[i & PageMask];
        if ((w & CountMask) == Escape) {
            m_wide.resize(size_t(w >> CountBits));
            break;
        }
    }
    m_pages.resize((n + PageMask) >> PageBits);
    m_size = n;
    if (n > 0)
        m_last = timeAt(n - 1);
}

void PulseLogEntries::clear()
{
    m_pages.clear();
    m_pages.shrink_to_fit();
    m_wide.clear();
    m_wide.shrink_to_fit();
    m_size = 0;
    m_last = 0;
}

std::vector<Rlog::TimestampedEntry> PulseLogEntries::toVector() const
{
    std::vector<Rlog::TimestampedEntry> out;
    out.reserve(m_size);
    for (size_t i = 0; i < m_size; ++i)
        out.push_back((*this)[i]);
    return out;
}

size_t PulseLogEntries::memoryBytes() const
{
    return m_pages.capacity() * sizeof(Page) + m_pages.size() * PageSize * sizeof(uint64_t)
        + m_wide.capacity() * sizeof(Rlog::TimestampedEntry);
}

bool operator==(const PulseLogEntries &a, const PulseLogEntries &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

bool operator==(const PulseLogEntries &a, const std::vector<Rlog::TimestampedEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
