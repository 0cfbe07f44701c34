#pragma once

// The logger's own time keeping. Host time is the simulator's monotonic clock in nanoseconds
// since start; the logger's crystal runs `ppm` parts per million fast (or slow when negative)
// against it, giving "logger elapsed" nanoseconds, from which uptime, the sample grid and the
// real-time clock are all derived. The real-time clock reads Epoch1970 nanoseconds: it starts at
// the host's wall clock plus --clock-offset and is moved by C2S_SetDateTime. It keeps running
// across restarts and the bootloader (it is battery backed).

#include <cstdint>

class LoggerClock {
public:
    LoggerClock(int64_t wallClockAtStartNanos, double offsetSeconds, double ppm);

    // Logger elapsed nanoseconds at a host instant, and the host instant of a logger instant.
    int64_t elapsedAt(int64_t hostNanos) const;
    int64_t hostAt(int64_t elapsed) const;

    // The real-time clock (Epoch1970 nanoseconds) at a logger instant / at a host instant.
    int64_t epochAtElapsed(int64_t elapsed) const { return m_epochBase + (elapsed - m_epochBaseElapsed); }
    int64_t epochAt(int64_t hostNanos) const { return epochAtElapsed(elapsedAt(hostNanos)); }

    void setEpoch(int64_t hostNanos, int64_t epochNanos);

    // The crystal's error and the correction that the RTC calibration applies to it.
    double rawPpm() const { return m_rawPpm; }
    double effectivePpm() const { return m_effectivePpm; }
    void setCorrectionPpm(int64_t hostNanos, double correctionPpm);

    // STM32 smooth calibration: the frequency correction of a CALM/CALP pair, in ppm, and the
    // pair that best cancels a crystal error.
    static double smoothCalibrationPpm(uint16_t calm, uint16_t calp);
    static void smoothCalibrationFor(double ppm, uint16_t *calm, uint16_t *calp);

private:
    void rebase(int64_t hostNanos);

    double m_rawPpm;
    double m_effectivePpm;
    int64_t m_hostBase = 0;
    int64_t m_elapsedBase = 0;
    int64_t m_epochBase;
    int64_t m_epochBaseElapsed = 0;
};
