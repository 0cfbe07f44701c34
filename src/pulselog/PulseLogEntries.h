#pragma once

// The sorted revolution entries of a log, packed: a big log holds tens of millions of them, and a
// log read from a logger's flash takes well under a byte per entry this way.
//
// Entries live in pages of 1024. The last page is kept as plain entries while it fills; a full page
// is packed. A packed page holds the time stamp of its first entry and, per entry, the step from the
// entry before it and its count, as bit fields of the least width that holds every step and count
// of that page. Steps are counted in tenths of a second when every step of the page is a whole
// number of them (entries read from a logger's blocks), otherwise in nanoseconds. Every 64th
// entry's offset from the page's start is kept beside them, so that any entry is found from the
// nearest one of those in at most 63 steps. A page whose fields would not fit is kept plain. Every
// time stamp keeps its nanoseconds; reading an entry back gives exactly what was stored.
//
// Iterators remember the entry they last decoded, so walking forwards or backwards costs one step
// per entry; jumping (operator[], +=) costs up to 63 steps.
//
// Time stamps strictly increase: push_back takes only a later time stamp, addToBack adds to the last.

#include "RlogFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

class PulseLogEntries {
    struct Page;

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
        Rlog::TimestampedEntry operator*() const { return m_owner->at(m_index, m_cursor); }
        pointer operator->() const { return {**this}; }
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
        // The entry decoded last, within a packed page.
        struct Cursor {
            size_t index = size_t(-1);
            uint64_t offset = 0; // from the page's first time stamp, in the page's unit
            Rlog::TimestampedEntry entry;
        };
        mutable Cursor m_cursor;
        friend class PulseLogEntries;
    };
    using iterator = const_iterator;

    PulseLogEntries() = default;
    PulseLogEntries(const PulseLogEntries &other);
    PulseLogEntries &operator=(const PulseLogEntries &other);
    PulseLogEntries(PulseLogEntries &&) noexcept = default;
    PulseLogEntries &operator=(PulseLogEntries &&) noexcept = default;
    ~PulseLogEntries();

    size_t size() const { return m_pages.size() * PageSize + m_open.size(); }
    bool empty() const { return m_pages.empty() && m_open.empty(); }
    Rlog::TimestampedEntry operator[](size_t i) const
    {
        const_iterator::Cursor c;
        return at(i, c);
    }
    Rlog::TimestampedEntry front() const { return (*this)[0]; }
    Rlog::TimestampedEntry back() const { return m_open.empty() ? (*this)[size() - 1] : m_open.back(); }
    // The time stamp of the last entry, without decoding it.
    TimeTypes::Epoch1970::NanosI64 backTimestamp() const { return TimeTypes::Epoch1970::NanosI64(m_last); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // The first entry whose time stamp is not below (lowerBound) or above (upperBound) t.
    size_t lowerBound(TimeTypes::Epoch1970::NanosI64 t) const;
    size_t upperBound(TimeTypes::Epoch1970::NanosI64 t) const;

    // Calls fn(const Rlog::TimestampedEntry &) for the entries from index `from` on, in order, while
    // it returns true; returns the index of the entry it stopped at (size() when it never did).
    // The fastest way through many entries: a page is decoded in one tight loop.
    template <typename Fn> size_t walkFrom(size_t from, Fn &&fn) const;
    // Calls fn(const Rlog::TimestampedEntry *first, size_t n) for runs of consecutive entries from
    // index `from` on (a page at a time, decoded into a buffer; n is at most MaxRun), while it
    // returns true: for loops that keep their state in registers across many entries.
    template <typename Fn> void walkRuns(size_t from, Fn &&fn) const;
    static constexpr size_t MaxRun = size_t(1) << 10;

    // Appends an entry later than the last one.
    void push_back(const Rlog::TimestampedEntry &e)
    {
        if (m_open.size() == PageSize)
            seal();
        else if (m_open.capacity() == 0)
            m_open.reserve(PageSize);
        m_open.push_back(e);
        m_last = e.timestamp.nanos;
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
    static_assert(PageSize == MaxRun, "a run is a page");
    static constexpr size_t PageMask = PageSize - 1;
    static constexpr unsigned GroupBits = 6;
    static constexpr size_t GroupSize = size_t(1) << GroupBits;
    static constexpr size_t Groups = PageSize / GroupSize;
    // The widest field read with one unaligned 64-bit load.
    static constexpr unsigned MaxFieldBits = 56;

    struct Page {
        int64_t base = 0; // the first entry's time stamp
        uint64_t unit = 1; // nanoseconds per step
        uint8_t stepBits = 0;
        uint8_t countBits = 0;
        uint8_t markBits = 0;
        bool plain = false; // entries kept whole in bytes
        uint32_t byteCount = 0;
        // Packed: Groups marks of markBits (each 64th entry's offset from base in units), then
        // PageSize fields of stepBits + countBits (step low, count high), and 8 bytes of slack for
        // the unaligned loads. Plain: PageSize entries.
        std::unique_ptr<uint8_t[]> bytes;

        static uint64_t field(const uint8_t *bytes, size_t bit, unsigned width)
        {
            uint64_t w;
            std::memcpy(&w, bytes + (bit >> 3), sizeof w);
            return (w >> (bit & 7)) & ((uint64_t(1) << width) - 1);
        }
        unsigned fieldBits() const { return unsigned(stepBits) + countBits; }
        uint64_t mark(size_t group) const { return field(bytes.get(), group * markBits, markBits); }
        // The step to entry k from the one before it (0 for the first), and its count.
        uint64_t entryField(size_t k) const
        {
            return field(bytes.get(), Groups * markBits + k * fieldBits(), fieldBits());
        }
        uint64_t step(uint64_t f) const { return f & ((uint64_t(1) << stepBits) - 1); }
        uint32_t count(uint64_t f) const { return uint32_t(f >> stepBits); }
        Rlog::TimestampedEntry plainEntry(size_t k) const
        {
            Rlog::TimestampedEntry e;
            std::memcpy(&e, bytes.get() + k * sizeof e, sizeof e);
            return e;
        }
        Rlog::TimestampedEntry entry(uint64_t offset, uint32_t count) const
        {
            return {TimeTypes::Epoch1970::NanosI64(int64_t(uint64_t(base) + offset * unit)), count};
        }
    };

    // Entry i, through (and leaving in) a cursor that spares the walk from a mark when it stands
    // on entry i or beside it.
    Rlog::TimestampedEntry at(size_t i, const_iterator::Cursor &c) const
    {
        if (c.index == i)
            return c.entry;
        const size_t p = i >> PageBits;
        if (p == m_pages.size())
            return m_open[i & PageMask];
        const Page &page = m_pages[p];
        const size_t k = i & PageMask;
        if (page.plain)
            return page.plainEntry(k);
        if (c.index + 1 == i && k != 0) {
            const uint64_t f = page.entryField(k);
            c.offset += page.step(f);
            c.index = i;
            c.entry = page.entry(c.offset, page.count(f));
            return c.entry;
        }
        if (c.index == i + 1 && k != PageMask) {
            c.offset -= page.step(page.entryField(k + 1));
            c.index = i;
            c.entry = page.entry(c.offset, page.count(page.entryField(k)));
            return c.entry;
        }
        return seek(page, i, c);
    }
    Rlog::TimestampedEntry seek(const Page &page, size_t i, const_iterator::Cursor &c) const;
    // Packs the full open page.
    void seal();
    // Makes the last packed page the open one again.
    void unsealLast();

    std::vector<Page> m_pages;
    std::vector<Rlog::TimestampedEntry> m_open; // the entries after the packed pages
    int64_t m_last = 0;
};

template <typename Fn> size_t PulseLogEntries::walkFrom(size_t from, Fn &&fn) const
{
    const size_t n = size();
    while (from < n) {
        const size_t p = from >> PageBits;
        if (p == m_pages.size()) {
            for (; from < n; ++from)
                if (!fn(m_open[from & PageMask]))
                    return from;
            return n;
        }
        const Page &page = m_pages[p];
        const size_t pageEnd = (p + 1) * PageSize;
        if (page.plain) {
            for (; from < pageEnd; ++from)
                if (!fn(page.plainEntry(from & PageMask)))
                    return from;
            continue;
        }
        const_iterator::Cursor c;
        if (!fn(seek(page, from, c)))
            return from;
        ++from;
        uint64_t offset = c.offset;
        const unsigned width = page.fieldBits();
        const unsigned stepBits = page.stepBits;
        const uint64_t fieldMask = (uint64_t(1) << width) - 1;
        const uint64_t stepMask = (uint64_t(1) << stepBits) - 1;
        const uint64_t base = uint64_t(page.base);
        const uint64_t unit = page.unit;
        const uint8_t *bytes = page.bytes.get();
        size_t bit = Groups * page.markBits + (from & PageMask) * width;
        for (; from < pageEnd; ++from, bit += width) {
            uint64_t w;
            std::memcpy(&w, bytes + (bit >> 3), sizeof w);
            const uint64_t f = (w >> (bit & 7)) & fieldMask;
            offset += f & stepMask;
            if (!fn(Rlog::TimestampedEntry {
                    TimeTypes::Epoch1970::NanosI64(int64_t(base + offset * unit)), uint32_t(f >> stepBits)}))
                return from;
        }
    }
    return n;
}

template <typename Fn> void PulseLogEntries::walkRuns(size_t from, Fn &&fn) const
{
    const size_t n = size();
    Rlog::TimestampedEntry buffer[PageSize];
    while (from < n) {
        const size_t p = from >> PageBits;
        if (p == m_pages.size()) {
            fn(m_open.data() + (from & PageMask), n - from);
            return;
        }
        const size_t pageEnd = (p + 1) * PageSize;
        size_t k = 0;
        walkFrom(from, [&](const Rlog::TimestampedEntry &e) {
            buffer[k++] = e;
            return k < pageEnd - from;
        });
        if (!fn(static_cast<const Rlog::TimestampedEntry *>(buffer), k))
            return;
        from = pageEnd;
    }
}
