/*
 * Holds the out-of-line half of a paged, bit-packed entry list: packing a full page, finding an
 * entry, searching by time and cutting back the end. Entries arrive in the open page; seal turns
 * it into bit fields, and seek or an iterator turns them back into entries. Whatever changes the
 * tail first brings the last packed page back through unsealLast, because packed pages are never
 * edited in place. The last time stamp is held apart from the pages, so code that shortens the
 * list must set it again.
 */
#include "PulseLogEntries.h"

#include <algorithm>

namespace {

// Counts the bits up to the highest set one: 5 gives 3, 250 gives 8. Zero gives 0, so a field that
// is zero throughout a page takes no room.
unsigned bitsFor(uint64_t v)
{
    unsigned n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Appends bit fields, low bits first.
class BitWriter {
public:
    explicit BitWriter(uint8_t *out)
        : m_out(out)
    {
    }
    // v must have no bits set at or above width, or they would spill into the next field.
    void put(uint64_t v, unsigned width)
    {
        if (width == 0)
            return;
        m_acc |= v << m_used;
        const unsigned room = 64 - m_used;
        // The field fills the word: with 60 bits used and a width of 10, the low 4 bits complete
        // this word and the other 6 start the next.
        if (width >= room) {
            std::memcpy(m_out, &m_acc, sizeof m_acc);
            m_out += sizeof m_acc;
            // Shifting a 64-bit value by 64 is undefined, hence the separate case.
            m_acc = room == 64 ? 0 : v >> room;
            m_used = width - room;
        } else {
            m_used += width;
        }
    }
    void finish()
    {
        // Writes a whole word even when few or none of its bits are used, so the buffer needs room
        // for it.
        std::memcpy(m_out, &m_acc, sizeof m_acc);
    }

private:
    uint8_t *m_out;
    uint64_t m_acc = 0;
    unsigned m_used = 0;
};

} // namespace

PulseLogEntries::~PulseLogEntries() = default;

PulseLogEntries::PulseLogEntries(const PulseLogEntries &other)
{
    *this = other;
}

PulseLogEntries &PulseLogEntries::operator=(const PulseLogEntries &other)
{
    // Clearing the pages below would destroy the source of a self-assignment.
    if (this == &other)
        return *this;
    m_pages.clear();
    m_pages.reserve(other.m_pages.size());
    for (const Page &from : other.m_pages) {
        Page p;
        p.base = from.base;
        p.unit = from.unit;
        p.stepBits = from.stepBits;
        p.countBits = from.countBits;
        p.markBits = from.markBits;
        p.plain = from.plain;
        p.byteCount = from.byteCount;
        // A page owns its bytes through a unique_ptr, so each copy needs a buffer of its own.
        p.bytes.reset(new uint8_t[from.byteCount]);
        std::memcpy(p.bytes.get(), from.bytes.get(), from.byteCount);
        m_pages.push_back(std::move(p));
    }
    m_open.clear();
    m_open.reserve(PageSize);
    m_open.insert(m_open.end(), other.m_open.begin(), other.m_open.end());
    m_last = other.m_last;
    return *this;
}

// Needs exactly PageSize entries in m_open. One pass finds the widths, a second writes the fields.
void PulseLogEntries::seal()
{
    const Rlog::TimestampedEntry *e = m_open.data();
    Page page;
    page.base = e[0].timestamp.nanos;
    // The steps in nanoseconds; whole tenths of a second when they all are.
    bool wholeSlots = true;
    uint64_t widest = 0;
    uint32_t mostCounted = e[0].count;
    for (size_t k = 1; k < PageSize; ++k) {
        // Subtracted as unsigned, so that time stamps far apart cannot overflow a signed integer.
        const uint64_t step = uint64_t(e[k].timestamp.nanos) - uint64_t(e[k - 1].timestamp.nanos);
        wholeSlots = wholeSlots && step % uint64_t(Rlog::NanosPerSlot) == 0;
        widest = std::max(widest, step);
        mostCounted = std::max(mostCounted, e[k].count);
    }
    const uint64_t span = uint64_t(e[PageSize - 1].timestamp.nanos) - uint64_t(page.base);
    page.unit = wholeSlots ? uint64_t(Rlog::NanosPerSlot) : 1;
    // For example, a widest step of 250 units needs 8 bits and a highest count of 3 needs 2, so
    // 1024 entries take 1280 bytes besides marks and slack.
    page.stepBits = uint8_t(bitsFor(widest / page.unit));
    page.countBits = uint8_t(bitsFor(mostCounted));
    page.markBits = uint8_t(bitsFor(span / page.unit));
    // A load starts at a whole byte, so up to 7 of its 64 bits may lie before the field.
    if (page.fieldBits() > MaxFieldBits || page.markBits > MaxFieldBits) {
        page.plain = true;
        page.byteCount = uint32_t(PageSize * sizeof(Rlog::TimestampedEntry));
        page.bytes.reset(new uint8_t[page.byteCount]);
        std::memcpy(page.bytes.get(), e, page.byteCount);
    } else {
        const size_t bits = Groups * page.markBits + PageSize * page.fieldBits();
        page.byteCount = uint32_t((bits + 7) / 8 + 8);
        page.bytes.reset(new uint8_t[page.byteCount]);
        BitWriter out(page.bytes.get());
        // The marks go first, since entryField skips Groups * markBits bits to reach the entries.
        for (size_t g = 0; g < Groups; ++g)
            out.put((uint64_t(e[g * GroupSize].timestamp.nanos) - uint64_t(page.base)) / page.unit, page.markBits);
        out.put(uint64_t(e[0].count) << page.stepBits, page.fieldBits());
        for (size_t k = 1; k < PageSize; ++k) {
            const uint64_t step
                = (uint64_t(e[k].timestamp.nanos) - uint64_t(e[k - 1].timestamp.nanos)) / page.unit;
            out.put(step | uint64_t(e[k].count) << page.stepBits, page.fieldBits());
        }
        out.finish();
        // The slack after the last field must be written bytes for the loads that reach into it.
        const size_t written = (bits + 63) / 64 * 8;
        if (written < page.byteCount)
            std::memset(page.bytes.get() + written, 0, page.byteCount - written);
    }
    m_pages.push_back(std::move(page));
    m_open.clear();
}

// Starts from the mark at or before the entry and adds the steps after it: entry 200 takes mark 3
// (entry 192) and eight steps. The step of entry 192 itself is left out, as the mark already
// includes it.
Rlog::TimestampedEntry PulseLogEntries::seek(const Page &page, size_t i, const_iterator::Cursor &c) const
{
    const size_t k = i & PageMask;
    const size_t first = k & ~(GroupSize - 1);
    uint64_t offset = page.mark(first >> GroupBits);
    uint64_t f = page.entryField(first);
    for (size_t j = first + 1; j <= k; ++j) {
        f = page.entryField(j);
        offset += page.step(f);
    }
    c.index = i;
    c.offset = offset;
    c.entry = page.entry(offset, page.count(f));
    return c.entry;
}

// Needs at least one packed page, and replaces whatever m_open holds.
void PulseLogEntries::unsealLast()
{
    const size_t first = (m_pages.size() - 1) * PageSize;
    std::vector<Rlog::TimestampedEntry> entries;
    entries.reserve(PageSize);
    for (auto it = const_iterator(this, first), end = const_iterator(this, first + PageSize); it != end; ++it)
        entries.push_back(*it);
    // Only now may the page go: the iterators above decode from it.
    m_pages.pop_back();
    m_open = std::move(entries);
}

size_t PulseLogEntries::lowerBound(TimeTypes::Epoch1970::NanosI64 t) const
{
    const int64_t key = t.nanos;
    const size_t n = size();
    // From here on the first entry is below key, so at least one page, or the open one, starts
    // below it and p - 1 is valid further down.
    if (n == 0 || front().timestamp.nanos >= key)
        return 0;
    if (m_last < key)
        return n;
    // The last page whose first entry is below key holds the answer, or it is the next page's first.
    const auto after = std::partition_point(
        m_pages.begin(), m_pages.end(), [key](const Page &p) { return p.base < key; });
    const size_t p = size_t(after - m_pages.begin());
    if (p == m_pages.size() && !m_open.empty() && m_open.front().timestamp.nanos < key) {
        const auto it = std::partition_point(m_open.begin(), m_open.end(),
            [key](const Rlog::TimestampedEntry &e) { return e.timestamp.nanos < key; });
        return m_pages.size() * PageSize + size_t(it - m_open.begin());
    }
    const Page &page = m_pages[p - 1];
    size_t lo = (p - 1) * PageSize;
    size_t hi = lo + PageSize;
    if (!page.plain) {
        // Narrowed to one group by its marks, then walked.
        size_t g = 1;
        // Stops at the first group starting at or after key, so the answer lies in the group
        // before it or is that group's first entry, which is hi.
        while (g < Groups && int64_t(uint64_t(page.base) + page.mark(g) * page.unit) < key)
            ++g;
        lo += (g - 1) * GroupSize;
        hi = lo + GroupSize;
    }
    const_iterator it(this, lo);
    while (it.index() < hi && it->timestamp.nanos < key)
        ++it;
    return it.index();
}

size_t PulseLogEntries::upperBound(TimeTypes::Epoch1970::NanosI64 t) const
{
    // Nothing can be later than this, and adding 1 would overflow.
    if (t.nanos == INT64_MAX)
        return size();
    return lowerBound(TimeTypes::Epoch1970::NanosI64(t.nanos + 1));
}

void PulseLogEntries::addToBack(uint32_t count)
{
    // The open page is empty when truncate cut at a page boundary. The list itself must not be
    // empty.
    if (m_open.empty())
        unsealLast();
    m_open.back().count += count;
}

void PulseLogEntries::truncate(size_t n)
{
    if (n >= size())
        return;
    const size_t keepPages = n >> PageBits;
    // Cutting 5000 entries to 1500 keeps pages 0 and 1, unpacks page 1 and leaves 476 of its
    // entries open.
    if (keepPages < m_pages.size()) {
        m_pages.resize(keepPages + 1);
        unsealLast();
    }
    m_open.resize(n & PageMask);
    if (n > 0)
        m_last = back().timestamp.nanos;
    else
        m_last = 0;
}

void PulseLogEntries::clear()
{
    m_pages.clear();
    m_pages.shrink_to_fit();
    m_open.clear();
    // With its capacity released, the next push_back reserves a full page again.
    m_open.shrink_to_fit();
    m_last = 0;
}

std::vector<Rlog::TimestampedEntry> PulseLogEntries::toVector() const
{
    std::vector<Rlog::TimestampedEntry> out;
    out.reserve(size());
    walkFrom(0, [&out](const Rlog::TimestampedEntry &e) {
        out.push_back(e);
        return true;
    });
    return out;
}

size_t PulseLogEntries::memoryBytes() const
{
    // Counts reserved capacity, not just the part in use.
    size_t bytes = m_pages.capacity() * sizeof(Page) + m_open.capacity() * sizeof(Rlog::TimestampedEntry);
    for (const Page &p : m_pages)
        bytes += p.byteCount;
    return bytes;
}

namespace {

template <typename A, typename B> bool sameEntries(const A &a, const B &b)
{
    // Equal sizes let the loop below test only one iterator for its end.
    if (a.size() != b.size())
        return false;
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j)
        if (*i != *j)
            return false;
    return true;
}

} // namespace

bool operator==(const PulseLogEntries &a, const PulseLogEntries &b)
{
    return sameEntries(a, b);
}

bool operator==(const PulseLogEntries &a, const std::vector<Rlog::TimestampedEntry> &b)
{
    return sameEntries(a, b);
}
