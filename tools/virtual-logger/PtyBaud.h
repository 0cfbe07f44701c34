#pragma once

// The baud rate the utility set on the slave side of a pseudo-terminal, read through the master
// (the kernel keeps one termios for the pair). Kept apart because the kernel's termios2 header
// and <termios.h> cannot meet in one translation unit.

#include <cstdint>

namespace PtyBaud {

// Output baud rate in bits per second, 0 when it cannot be read (or is B0).
uint32_t outputBaud(int masterFd);

} // namespace PtyBaud
