/*
 * Converts physical readings into 16-bit raw fields, saturating at both ends.
 */
#include "RlogFormat.h"

#include <cmath>

namespace Rlog {

uint16_t millivoltsFromVoltage(float volts)
{
    const double mv = std::round(double(volts) * 1000.0);
    // Negated so that NaN also gives 0 instead of reaching the integer cast.
    if (!(mv > 0.0))
        return 0;
    return mv >= 65535.0 ? uint16_t(65535) : uint16_t(mv);
}

uint16_t rawFromTemperature(float celsius)
{
    const double raw = std::round((double(celsius) + 50.0) / 200.0 * 65535.0);
    if (!(raw > 0.0))
        return 0;
    return raw >= 65535.0 ? uint16_t(65535) : uint16_t(raw);
}

} // namespace Rlog
