#include "PtyBaud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace PtyBaud {

uint32_t outputBaud(int masterFd)
{
    // The kernel fills c_ospeed with the numeric rate for the classic Bxxx settings too.
    struct termios2 t { };
    if (ioctl(masterFd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

} // namespace PtyBaud
