#pragma once

// Where the logger's bytes go: the transport towards the utility.

#include <cstddef>
#include <cstdint>

class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    virtual void send(const uint8_t *data, size_t size) = 0;
    // Bytes queued but not yet on the wire; the logger holds back its sample stream while the
    // line is busy, as the firmware does with its transmit buffer.
    virtual size_t pendingBytes() const = 0;
};
