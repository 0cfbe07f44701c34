#pragma once

// The link's 16-bit request id counter: callable from any thread, wraps, never yields 0 (0 means
// "nothing was sent").

#include <atomic>
#include <cstdint>

namespace Network {

class RequestIdCounter {
public:
    uint16_t next()
    {
        uint16_t id = m_next.fetch_add(1, std::memory_order_relaxed);
        if (id == 0)
            id = m_next.fetch_add(1, std::memory_order_relaxed);
        return id;
    }

private:
    std::atomic<uint16_t> m_next {1};
    static_assert(std::atomic<uint16_t>::is_always_lock_free, "the counter must not take a lock");
};

} // namespace Network
