#pragma once

// The requests sent and not yet settled, in sending order: a contiguous array of fixed-size
// records. Each retry tick walks it once and compacts it in place; nothing is allocated once the
// array has grown to the link's working size.

#include "PacketRequests.h"
#include "RequestTiming.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Network {

struct PendingRequest {
    int16_t ticksLeft = 0;
    int16_t resendsLeft = 0;
    int16_t resendWait = TicksBetweenResends;
    bool resent = false; // an answer may then belong to any of its transmissions
    uint16_t length = 0;
    int64_t sentAtMs = 0; // the first transmission, on the engine's clock
    uint32_t firstTransmission = 0; // numbers of its first and latest transmissions on the link
    uint32_t lastTransmission = 0;
    std::array<uint8_t, OutgoingPacket::Capacity> packet {}; // exactly as sent

    uint16_t requestId() const { return LittleEndian::readU16(packet.data() + PacketBase::RequestIdOffset); }
    PacketType type() const { return PacketType(LittleEndian::readU16(packet.data())); }
};

class PendingRequests {
public:
    PendingRequests() { m_items.reserve(64); }

    size_t size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.empty(); }
    const PendingRequest &at(size_t i) const { return m_items[i]; }

    void append(const OutgoingPacket &packet, RequestTiming timing, int64_t nowMs = 0)
    {
        PendingRequest r;
        r.ticksLeft = timing.firstWait;
        r.resendsLeft = timing.resends;
        r.resendWait = timing.resendWait;
        r.sentAtMs = nowMs;
        r.firstTransmission = r.lastTransmission = ++m_transmissions;
        r.length = uint16_t(packet.size);
        std::memcpy(r.packet.data(), packet.data(), packet.size);
        m_items.push_back(r);
    }

    // One retry tick. A request still waiting counts down; one whose wait has run out is handed to
    // `resend` (then waits its resend wait more) while it has resends left, else it is removed
    // and handed to `expire`. `resend` must not change the list.
    template <typename Resend, typename Expire> void tick(Resend &&resend, Expire &&expire)
    {
        size_t kept = 0;
        const size_t n = m_items.size();
        for (size_t i = 0; i < n; ++i) {
            PendingRequest &r = m_items[i];
            if (r.ticksLeft > 0) {
                --r.ticksLeft;
            } else if (r.resendsLeft == 0) {
                expire(static_cast<const PendingRequest &>(r));
                continue;
            } else {
                resend(static_cast<const PendingRequest &>(r));
                noteResent(r);
            }
            if (kept != i)
                m_items[kept] = r;
            ++kept;
        }
        m_items.resize(kept);
    }

    // The logger answers in the order it was asked: once `answeredId` is answered, every request
    // that `overdue` selects and whose latest transmission went out before the answered one's first
    // has lost its answer (or never arrived). Each with resends left is handed to `resend` at once
    // and then waits as after a timed resend; the others are left to expire.
    template <typename Overdue, typename Resend>
    void resendOverdue(uint16_t answeredId, Overdue &&overdue, Resend &&resend)
    {
        const PendingRequest *answered = find(answeredId);
        if (!answered)
            return;
        const uint32_t before = answered->firstTransmission;
        for (PendingRequest &r : m_items) {
            if (r.lastTransmission >= before || r.resendsLeft == 0
                || !overdue(static_cast<const PendingRequest &>(r)))
                continue;
            resend(static_cast<const PendingRequest &>(r));
            noteResent(r);
        }
    }

    // The first request with this id, or null.
    const PendingRequest *find(uint16_t requestId) const
    {
        for (const PendingRequest &r : m_items)
            if (r.requestId() == requestId)
                return &r;
        return nullptr;
    }

    // Removes every request with this id; returns how many.
    size_t removeById(uint16_t requestId)
    {
        size_t kept = 0;
        const size_t n = m_items.size();
        for (size_t i = 0; i < n; ++i) {
            if (m_items[i].requestId() == requestId)
                continue;
            if (kept != i)
                m_items[kept] = m_items[i];
            ++kept;
        }
        const size_t removed = n - kept;
        m_items.resize(kept);
        return removed;
    }

    // True when no request other than a poll is pending.
    bool onlyPolls() const
    {
        for (const PendingRequest &r : m_items)
            if (!isPollType(r.type()))
                return false;
        return true;
    }

    // Moves the whole list into `out` (whose previous content is dropped), leaving this one empty.
    void takeAll(std::vector<PendingRequest> &out)
    {
        out.clear();
        out.swap(m_items);
    }

    void clear() { m_items.clear(); }

private:
    void noteResent(PendingRequest &r)
    {
        --r.resendsLeft;
        r.ticksLeft = r.resendWait;
        r.resent = true;
        r.lastTransmission = ++m_transmissions;
    }

    std::vector<PendingRequest> m_items;
    uint32_t m_transmissions = 0;
};

} // namespace Network
