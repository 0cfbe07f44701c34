/*
 * Simulates the logger's firmware: it answers client requests, samples the magnet on the logger's
 * own clock, streams the samples and announces itself while no client is talking. Bytes enter
 * through receive() and the framer, whose handler passes each packet to handlePacket() at once or
 * parks it when a stall is configured; the answer functions then try it in turn. Time moves only
 * when receive() or advance() is called, and both first settle an expired keep-alive and the
 * samples due, so that a request changes settings only after the past was handled under the old
 * ones. boot() has to run before anything else and again after a bootloader stay, because it loads
 * the stored variables and clears the halted state. Outgoing packets share the one buffer
 * m_scratch, so each must be sent before the next is built.
 */
#include "Firmware.h"

#include "LittleEndian.h"
#include "PacketFraming.h"
#include "SectorCompression.h"
#include "VariableClasses.h"

#include <QMetaEnum>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using Network::PacketType;
using Network::PermanentName16;
using Network::PersistentName16;
using Network::TemporaryName16;

namespace {

constexpr int64_t Second = 1000000000;

const char *typeName(uint16_t type)
{
    const char *name = QMetaEnum::fromType<PacketType>().valueToKey(type);
    return name ? name : "unknown";
}

// The magnetometer runs at 400 Hz unless a rate is forced; forced rates snap down to one the
// sensor offers.
uint32_t rateFor(uint16_t forceHz)
{
    // 0 means no forced rate. A forced 150 becomes 100, and anything from 1 to 99 becomes 50, the
    // lowest rate, even when that is more than was asked for.
    if (forceHz == 0 || forceHz >= 400)
        return 400;
    if (forceHz >= 200)
        return 200;
    if (forceHz >= 100)
        return 100;
    return 50;
}

bool isReadOk(Network::ReadStatus s)
{
    // A read that needed ECC correction still delivered its data, so it counts as good; the exact
    // status travels to the client in the reply.
    return s == Network::ReadStatus::Ok || s == Network::ReadStatus::EccCorrected
        || s == Network::ReadStatus::EccCorrectedMany;
}

StateStore::Value256 value256(const QByteArray &text)
{
    StateStore::Value256 v {};
    // Longer text is cut at the array's size and shorter text is padded with zeros. A text that
    // fills the array has no terminating zero.
    std::memcpy(v.data(), text.constData(), std::min<size_t>(size_t(text.size()), v.size()));
    return v;
}

} // namespace

Firmware::Firmware(const FirmwareConfig &config, LoggerClock &clock, MagnetModel &magnet, FlashModel &flash,
    StateStore &store, ByteOutput &out)
    : m_config(config)
    , m_clock(clock)
    , m_magnet(magnet)
    , m_flash(flash)
    , m_store(store)
    , m_out(out)
    , m_framer(config.patchLevelVersion)
    , m_environment(config.seed, 4)
{
    // Runs inside m_framer.feed(), so it takes the time from m_framerNow, which receive() sets
    // just before. The packet bytes are copied for a stall because the framer's buffer is reused.
    m_framer.setHandler([this](const uint8_t *packet, size_t size) {
        if (m_config.stallNanos > 0) {
            if (m_stalled.size() >= StallQueueCapacity)
                return; // a busy logger loses what it cannot buffer
            StalledPacket p {m_framerNow + m_config.stallNanos, size, {}};
            std::memcpy(p.bytes.data(), packet, size);
            m_stalled.push_back(p);
            return;
        }
        handlePacket(packet, size, m_framerNow);
    });
}

StateStore::Persistents Firmware::factoryPersistents() const
{
    StateStore::Persistents p;
    // Names not set here keep the value a fresh Persistents has. boot() uses this set when the
    // store holds none, and applyCommitMinutes() takes its fallback from it.
    auto set = [&p](PersistentName16 name, uint16_t v) { p.values16[size_t(name)] = v; };
    set(PersistentName16::Algorithm, uint16_t(Network::Algorithm::Elliptical));
    set(PersistentName16::PulseOutput_Enable, 0);
    set(PersistentName16::PulseOutput_PulseMicros10, 100);
    set(PersistentName16::PulseOutput_MinimumGapMicros10, 100);
    set(PersistentName16::PulseOutput_BufferCount, 16);
    set(PersistentName16::FlashLogging_Enable, 1);
    set(PersistentName16::FlashLogging_CommitMinutes, 60);
    set(PersistentName16::Network_Keepalive_Seconds, m_config.keepAliveSeconds);
    set(PersistentName16::PulseOutput_Divider, 1);
    p.values256[size_t(Network::PersistentName256::DeviceName_UserString)] = value256(m_config.deviceName);
    return p;
}

StateStore::Permanents Firmware::factoryPermanents() const
{
    StateStore::Permanents p;
    p.values16[size_t(PermanentName16::Deprecated_ServerType)]
        = uint16_t(Network::ServerType::ServerType_Quorvex);
    p.values16[size_t(PermanentName16::ModelType)] = uint16_t(Network::ModelType::ModelType_Vantrel3X);
    p.values16[size_t(PermanentName16::ModelRevision)] = m_config.modelRevision;
    p.values256[size_t(Network::PermanentName256::SerialNumber)] = value256(m_config.serialNumber);
    return p;
}

void Firmware::boot(int64_t now)
{
    // The origin for the uptime. It is in the logger's elapsed time, not host time, so uptime
    // follows the simulated clock.
    m_bootElapsed = m_clock.elapsedAt(now);
    m_halted = false;
    m_bootloaderRequested = false;
    m_restartAt = INT64_MAX;
    m_framer.reset();
    m_stalled.clear();

    // Stored values win over factory ones as a complete set; the two are not merged name by name.
    m_persistents = m_store.persistents() ? *m_store.persistents() : factoryPersistents();
    m_permanents = m_store.permanents() ? *m_store.permanents() : factoryPermanents();
    // A serial number or model revision given in the configuration overrides the stored one at
    // each boot. It changes the copy in memory only, and reaches the store when the permanents are
    // next saved.
    if (m_config.serialNumberGiven)
        m_permanents.values256[size_t(Network::PermanentName256::SerialNumber)]
            = value256(m_config.serialNumber);
    if (m_config.modelRevisionGiven)
        m_permanents.values16[size_t(PermanentName16::ModelRevision)] = m_config.modelRevision;
    // The stored block comes first, then one learned from the magnet if the logger is configured
    // as calibrated, then the uncalibrated block.
    if (m_store.algorithmBlock())
        m_algorithm = *m_store.algorithmBlock();
    else if (m_config.calibrated)
        m_algorithm = AlgorithmBlock::make(uint16_t(Network::Algorithm::Elliptical), m_magnet.learnedParameters(now), 1);
    else
        m_algorithm = AlgorithmBlock::uncalibrated();
    applyRtcCalibration(now);
    applyCommitMinutes();
    // The magnet kept turning while the firmware was not running; those turns were never seen.
    m_magnet.restartCountingAt(now);

    m_magSamples = 0;
    m_pulseCount = 0;
    m_largestBacklog = 0;
    m_samplesDropped = 0;
    m_lastClockSync = 0;
    m_portOpens = 0;
    m_warmth = 0.0;
    m_warmthAt = now;
    // Comes after the clock correction is applied, since it also places the next sample on the
    // logger's elapsed time.
    resetTemporaries(now);

    m_heardSinceOpen = false;
    m_lastValidPacket = now;
    // The temporaries were just reset, so there is nothing to expire until a first packet arrives;
    // without this, expireIfSilent() would report an expiry nobody caused.
    m_temporariesExpired = true;
    m_nextAnnounce = now;

    debugMessage(QByteArray("Firmware ") + QByteArray::number(m_config.majorVersion) + '.'
        + QByteArray::number(m_config.minorVersion) + '.' + QByteArray::number(m_config.patchLevelVersion)
        + " started\n");
    log("boot");
}

void Firmware::portOpened(int64_t now)
{
    ++m_portOpens;
    // Opening the port makes the logger announce at once, but it does not reset the temporaries: a
    // running stream goes on until the keep-alive runs out.
    m_heardSinceOpen = false;
    m_nextAnnounce = now;
}

bool Firmware::takeBootloaderRequest()
{
    // Reading the request clears it, so the switch happens once. The firmware stays halted until
    // boot() is called.
    const bool r = m_bootloaderRequested;
    m_bootloaderRequested = false;
    return r;
}

bool Firmware::streaming() const
{
    return m_temporaries[size_t(TemporaryName16::RawXyzOutput_Enable)] != 0;
}

uint32_t Firmware::sampleRateHz() const
{
    return rateFor(m_temporaries[size_t(TemporaryName16::RawXyzOutput_ForceHz)]);
}

uint16_t Firmware::keepAliveSeconds() const
{
    // 0 (for instance after C2S_ClearPersistents) means the factory keep-alive.
    const uint16_t v = m_persistents.values16[size_t(PersistentName16::Network_Keepalive_Seconds)];
    return v ? v : m_config.keepAliveSeconds;
}

int64_t Firmware::keepAliveNanos() const
{
    return int64_t(keepAliveSeconds()) * Second;
}

bool Firmware::announcing(int64_t now) const
{
    // Either no packet came since the port was opened, or the last one is at least a full
    // keep-alive old. With a keep-alive of 10 s, exactly 10 s of silence is enough.
    return !m_heardSinceOpen || now - m_lastValidPacket >= keepAliveNanos();
}

void Firmware::resetTemporaries(int64_t now)
{
    m_temporaries = {};
    m_temporaries[size_t(TemporaryName16::LedMode_Green)] = uint16_t(Network::LedMode::Pulse);
    m_temporaries[size_t(TemporaryName16::LedMode_Orange)] = uint16_t(Network::LedMode::Status);
    m_backlog.clear();
    // The inhibit is itself a temporary, but the flash keeps its own copy, which clearing the
    // array does not touch.
    m_flash.setWritesInhibited(false);
    // Has to follow the clearing of the array, because the sample period is computed from the
    // forced rate stored there.
    regridSamples(now);
}

void Firmware::regridSamples(int64_t now)
{
    // 400 Hz gives 2500000 ns and 50 Hz gives 20000000 ns. The first sample on the new grid is one
    // whole period away, so a rate change never yields a sample at the instant of the change.
    m_samplePeriod = Second / sampleRateHz();
    m_nextSampleElapsed = m_clock.elapsedAt(now) + m_samplePeriod;
}

void Firmware::applyRtcCalibration(int64_t now)
{
    // Without the RtcCalibrated flag the correction is 0 ppm, whatever RtcCalM and RtcCalP
    // contain.
    const bool calibrated = m_permanents.values16[size_t(PermanentName16::RtcCalibrated)] != 0;
    const double correction = calibrated
        ? LoggerClock::smoothCalibrationPpm(m_permanents.values16[size_t(PermanentName16::RtcCalM)],
            m_permanents.values16[size_t(PermanentName16::RtcCalP)])
        : 0.0;
    m_clock.setCorrectionPpm(now, correction);
}

void Firmware::applyCommitMinutes()
{
    // 0 (for instance after C2S_ClearPersistents) means the factory interval, like the keep-alive.
    const uint16_t v = m_persistents.values16[size_t(PersistentName16::FlashLogging_CommitMinutes)];
    m_flash.setCommitMinutes(
        v ? v : factoryPersistents().values16[size_t(PersistentName16::FlashLogging_CommitMinutes)]);
}

void Firmware::send(const uint8_t *packet, size_t size)
{
    if (m_config.verbose)
        std::fprintf(
            stderr, "virtual-logger: tx %s (%zu bytes)\n", typeName(LittleEndian::readU16(packet)), size);
    m_out.send(packet, size);
}

void Firmware::debugMessage(const QByteArray &text)
{
    // Goes straight to m_out, like the sample stream, so neither shows up in the verbose log. It
    // overwrites m_scratch, so a reply built there must already have been sent.
    const size_t n = ServerPackets::debugMessage(m_scratch, text);
    m_out.send(m_scratch, n);
}

void Firmware::log(const QByteArray &text) const
{
    if (m_config.verbose)
        std::fprintf(stderr, "virtual-logger: %s\n", text.constData());
}

ServerPackets::Identity Firmware::identity() const
{
    ServerPackets::Identity id;
    id.serverType = Network::ServerType::ServerType_Quorvex;
    id.majorVersion = m_config.majorVersion;
    id.minorVersion = m_config.minorVersion;
    id.patchLevelVersion = m_config.patchLevelVersion;
    id.uniqueId = m_config.uniqueId;
    // Model type and revision come from the permanents, so a client's write shows in the next
    // identity packet even before it is saved. The version numbers are fixed by the configuration.
    id.modelType = Network::ModelType(m_permanents.values16[size_t(PermanentName16::ModelType)]);
    id.modelRevision = m_permanents.values16[size_t(PermanentName16::ModelRevision)];
    id.buildType = m_config.buildType;
    return id;
}

void Firmware::announce(int64_t, uint16_t requestId)
{
    const size_t n = ServerPackets::identity(m_scratch, requestId, identity());
    send(m_scratch, n);
}

ServerPackets::Stats Firmware::stats(int64_t now)
{
    ServerPackets::Stats s;
    const int64_t uptime = m_clock.elapsedAt(now) - m_bootElapsed;
    const FlashModel::Status flash = m_flash.status();
    if (m_permanents.values16[size_t(PermanentName16::RtcCalibrated)] == 0)
        s.errorFlags |= Network::ErrorFlag_RtcNotCalibrated;
    if (flash.flashStatus == FlashModel::FlashStatus_HardwareError)
        s.errorFlags |= Network::ErrorFlag_FlashFault;
    // Samples that found the backlog full are reported as the generic error count.
    s.genericErrorCount = m_samplesDropped;
    s.i2cIrqCount = m_magSamples;
    s.magIrqCount = m_magSamples;
    s.rtcIrqCount = uint32_t(uptime / Second);
    // One wake per 10 ms of uptime: after 90 s this is 9000, while the RTC count above is 90.
    s.timerWakeCount = uint32_t(uptime / 10000000);
    s.pulseCount = m_pulseCount;
    s.sleepCount = s.timerWakeCount;
    s.uartRxReinitCount = m_portOpens;
    // The framer counts in 64 bits and the packet carries 32, so the value wraps after 2^32 bytes.
    s.uartRxBytes = uint32_t(m_framer.receivedBytes());
    s.uartRxBadBytes = uint32_t(m_framer.badBytes());
    s.magSamplesProcessed = m_magSamples;
    s.uptimeNanos = uptime;
    s.lastClockSyncNanos = m_lastClockSync;
    s.packetsUnderstood = uint32_t(m_framer.packets());
    s.largestMagBacklog = m_largestBacklog;
    s.currentMagBacklog = uint32_t(m_backlog.size());
    s.flashStatus = flash.flashStatus;
    s.flashPercentUsed = flash.percentUsed;
    s.flashSessionIndex = flash.sessionIndex;
    s.flashBadPageCount = flash.badPageCount;
    s.cpuFrequency = 320;

    // Streaming keeps the radio of the board busy: the supply sags a little and the board warms
    // towards +0.6 degrees with a time constant of a minute.
    const double dt = double(now - m_warmthAt) * 1e-9;
    // An exact exponential step, so the result does not depend on how often statistics are
    // requested as long as streaming does not change in between. From 0, a minute of streaming
    // gives 0.6 * (1 - 1/e), about 0.38 degrees. The whole interval since the last call is treated
    // as having the present streaming state.
    m_warmth += ((streaming() ? 0.6 : 0.0) - m_warmth) * (1.0 - std::exp(-dt / 60.0));
    m_warmthAt = now;
    const double uptimeHours = double(uptime) * 1e-9 / 3600.0;
    s.vbatMilliVolts = uint16_t(std::lround(m_config.batteryMilliVolts + 1.5 * m_environment.gaussian()));
    s.vrefIntMilliVolts = uint16_t(std::lround(1212 + 1.0 * m_environment.gaussian()));
    // Streaming costs 14 mV and each hour of uptime 0.5 mV, plus noise. The clamp at 0 matters
    // because the field is unsigned: a slightly negative reading would otherwise turn into a huge
    // one.
    s.vinputMilliVolts = uint16_t(std::lround(std::max(0.0,
        m_config.inputMilliVolts - (streaming() ? 14.0 : 0.0) - 0.5 * uptimeHours
            + 2.0 * m_environment.gaussian())));
    s.temperatureCelsiusMilliDegrees = int32_t(
        std::lround((m_config.temperatureCelsius + m_warmth + 0.05 * m_environment.gaussian()) * 1000.0));
    return s;
}

void Firmware::receive(const uint8_t *data, size_t size, int64_t now)
{
    // Expiry comes first: if the keep-alive ran out before these bytes came, the temporaries must
    // be reset before a new packet renews m_lastValidPacket and hides the silence. Samples come
    // next, so those due before the request are taken with the settings of their time.
    expireIfSilent(now);
    catchUpSamples(now);
    m_framerNow = now;
    m_framer.feed(data, size);
}

void Firmware::advance(int64_t now)
{
    // Parked packets are handled in arrival order, with the same two steps before each one as in
    // receive(), because an earlier packet may have changed the rate or started the stream. They
    // count as heard when they are handled, not when they arrived.
    while (!m_stalled.empty() && m_stalled.front().release <= now) {
        const StalledPacket p = m_stalled.front();
        m_stalled.pop_front();
        expireIfSilent(now);
        catchUpSamples(now);
        handlePacket(p.bytes.data(), p.size, now);
    }
    // m_restartAt is INT64_MAX unless a restart is pending. boot() makes an announcement due
    // immediately, and the next call to advance() sends it.
    if (m_restartAt <= now) {
        boot(now);
        return;
    }
    if (m_halted)
        return;
    expireIfSilent(now);
    catchUpSamples(now);
    sendStream();

    if (announcing(now) && now >= m_nextAnnounce) {
        announce(now, 0);
        m_nextAnnounce = now + AnnounceIntervalNanos;
    }
}

void Firmware::expireIfSilent(int64_t now)
{
    // The flag makes an expiry happen once per silence; handlePacket() clears it with the next
    // packet.
    if (m_halted || m_temporariesExpired)
        return;
    const int64_t silentFrom = m_lastValidPacket + keepAliveNanos();
    if (now < silentFrom)
        return;
    // The keep-alive runs out at its own instant, however late this loop wakes: the stream carries
    // the samples taken until then and none after.
    catchUpSamples(silentFrom);
    // Has to come before the reset, which empties the backlog. Samples that do not fill a packet,
    // or that the busy line holds back, are discarded there.
    sendStream();
    m_temporariesExpired = true;
    // The new sample grid starts at the expiry and not at `now`, so the caller's
    // catchUpSamples(now) still covers the time in between and no revolutions are lost. With a
    // last packet at 100 s, a 10 s keep-alive and a wake-up at 110.4 s, the last 0.4 s are sampled
    // at the default rate.
    resetTemporaries(silentFrom);
    debugMessage("Keep-alive expired, temporaries reset\n");
    log("keep-alive expired");
}

int64_t Firmware::nextDeadline() const
{
    int64_t d = m_restartAt;
    if (!m_stalled.empty())
        d = std::min(d, m_stalled.front().release);
    // While halted there is no sampling, announcing or expiry, so only the restart and parked
    // packets can cause a wake-up.
    if (m_halted)
        return d;
    if (streaming()) {
        // Wake when the sample that completes the next packet is due (or at the next sample when
        // a full packet is waiting for the line).
        const int64_t missing = std::max<int64_t>(int64_t(5) - int64_t(m_backlog.size()), 1);
        // With 2 samples waiting, 3 are missing, so the wake-up is two periods after the next
        // sample. The sum is in the logger's elapsed time and has to be converted to host time.
        // Without streaming there is no wake-up for samples at all; they are caught up in bulk at
        // the next event.
        d = std::min(d, m_clock.hostAt(m_nextSampleElapsed + (missing - 1) * m_samplePeriod));
    }
    const int64_t silentFrom = m_lastValidPacket + keepAliveNanos();
    if (!m_temporariesExpired)
        d = std::min(d, silentFrom);
    // After a packet was heard, the next announcement needs both its interval and the full silence
    // to have passed, hence the later of the two. Before that, only the interval counts.
    d = std::min(d, std::max(m_nextAnnounce, m_heardSinceOpen ? silentFrom : m_nextAnnounce));
    return d;
}

void Firmware::catchUpSamples(int64_t now)
{
    if (m_halted)
        return;
    // Both settings are read once for the whole run. That holds because callers catch up before
    // they change a setting, so every sample in the loop belongs to the same settings.
    const bool stream = streaming();
    const bool logToFlash = m_persistents.values16[size_t(PersistentName16::FlashLogging_Enable)] != 0;
    for (;;) {
        // The grid is kept in the logger's elapsed time and converted for each sample, so a
        // drifting logger clock also shifts the sampling instants seen by the host. A sample due
        // exactly at `now` is taken.
        const int64_t host = m_clock.hostAt(m_nextSampleElapsed);
        if (host > now)
            break;
        const MagnetModel::Reading r = m_magnet.readingAt(host);
        // Stamped with the time the sample was due, so a late wake-up does not distort the stream
        // or the logged revolutions.
        const int64_t stamp = m_clock.epochAtElapsed(m_nextSampleElapsed);
        ++m_magSamples;
        if (r.revolutions) {
            // Revolutions are counted whether or not the stream or flash logging is on; those
            // switches only decide where else a sample goes.
            m_pulseCount += r.revolutions;
            if (logToFlash)
                m_flash.logRevolutions(stamp, r.revolutions);
        }
        if (stream) {
            if (!m_backlog.push({r.sample, stamp}))
                ++m_samplesDropped;
            m_largestBacklog = std::max(m_largestBacklog, uint32_t(m_backlog.size()));
        }
        m_nextSampleElapsed += m_samplePeriod;
    }
}

void Firmware::sendStream()
{
    constexpr int PerPacket = int(ServerPackets::SamplesPerDataPoints);
    // Only a backlog of at least a full packet starts a packet, and only while the line's queue is
    // short. Otherwise samples wait in the backlog, and those that find it full are counted as
    // dropped.
    while (streaming() && m_backlog.size() >= size_t(PerPacket) && m_out.pendingBytes() < StreamQueueLimit) {
        XyzSample samples[PerPacket];
        uint32_t offsets[PerPacket] = {};
        const int64_t t0 = m_backlog[0].stamp;
        int n = 0;
        while (n < PerPacket && n < int(m_backlog.size())) {
            // Offsets are measured from the packet's first sample: at 400 Hz about 0, 2500000,
            // 5000000, 7500000 and 10000000 ns.
            const int64_t d = m_backlog[size_t(n)].stamp - t0;
            // A clock change between two samples ends the packet: the time words only reach forward,
            // and not further than 2^31 ns.
            if (d < 0 || d >= ServerPackets::DataPointsOffsetLimitNanos || (n > 0 && d == 0))
                break;
            samples[n] = m_backlog[size_t(n)].sample;
            offsets[n] = uint32_t(d);
            ++n;
        }
        const size_t size = ServerPackets::dataPoints(m_scratch, t0, samples, offsets, n);
        m_out.send(m_scratch, size);
        m_backlog.drop(size_t(n));
    }
}

uint16_t Firmware::writeTemporary(uint16_t name, uint16_t value, int64_t now)
{
    if (name >= Network::TemporaryName16Count)
        return Error_UnknownName;
    switch (TemporaryName16(name)) {
    case TemporaryName16::LedMode_Green:
    case TemporaryName16::LedMode_Orange:
        if (value > uint16_t(Network::LedMode::SignalStrength))
            return Error_BadValue;
        break;
    default:
        break;
    }
    const bool wasStreaming = streaming();
    const uint32_t oldRate = sampleRateHz();
    m_temporaries[name] = value;
    // Starting or stopping the stream drops what is waiting, so a new stream cannot begin with
    // samples of an earlier one. Writing another nonzero value to a running stream changes
    // nothing.
    if (streaming() != wasStreaming)
        m_backlog.clear();
    // Compares the resulting rates, not the written values: going from 0 to 400 leaves the rate at
    // 400 Hz and the sample grid undisturbed.
    if (sampleRateHz() != oldRate)
        regridSamples(now);
    if (TemporaryName16(name) == TemporaryName16::FlashLogging_InhibitStorageWrites)
        m_flash.setWritesInhibited(value != 0);
    return Error_None;
}

uint16_t Firmware::writePersistent16(uint16_t name, uint16_t value)
{
    // The name is the array index below, so this check must come first. A rejected name or value
    // leaves the old setting in place.
    if (name >= Network::PersistentName16Count)
        return Error_UnknownName;
    switch (PersistentName16(name)) {
    case PersistentName16::Algorithm:
        if (value != uint16_t(Network::Algorithm::Elliptical))
            return Error_UnsupportedAlgorithm;
        break;
    case PersistentName16::PulseOutput_Enable:
    case PersistentName16::FlashLogging_Enable:
        if (value > 1)
            return Error_BadValue;
        break;
    case PersistentName16::PulseOutput_Divider:
        if (value < 1 || value > 100)
            return Error_BadValue;
        break;
    default:
        break;
    }
    // Takes effect in memory only; C2S_SavePersistents writes it to the store.
    m_persistents.values16[name] = value;
    // The flash holds its own copy of the interval, so a change has to be passed on to act before
    // the next boot.
    if (PersistentName16(name) == PersistentName16::FlashLogging_CommitMinutes)
        applyCommitMinutes();
    return Error_None;
}

uint16_t Firmware::writePermanent16(uint16_t name, uint16_t value, int64_t now)
{
    if (name >= Network::PermanentName16Count)
        return Error_UnknownName;
    m_permanents.values16[name] = value;
    // Each of the three RTC values acts as soon as it is written. A client that writes them one by
    // one therefore runs on the intermediate combinations while RtcCalibrated is set.
    switch (PermanentName16(name)) {
    case PermanentName16::RtcCalibrated:
    case PermanentName16::RtcCalM:
    case PermanentName16::RtcCalP:
        applyRtcCalibration(now);
        break;
    default:
        break;
    }
    return Error_None;
}

void Firmware::handlePacket(const uint8_t *packet, size_t size, int64_t now)
{
    if (m_halted)
        return; // resetting or on the way into the bootloader
    const uint16_t type = LittleEndian::readU16(packet);
    const uint16_t id = LittleEndian::readU16(packet + Network::PacketBase::RequestIdOffset);
    if (m_config.verbose)
        std::fprintf(stderr, "virtual-logger: rx %s id:%u (%zu bytes)\n", typeName(type), id, size);

    // Any packet that gets here counts as a sign of life, not just C2S_KeepAlive, and it does so
    // before it is answered.
    m_heardSinceOpen = true;
    m_lastValidPacket = now;
    m_temporariesExpired = false;

    // Each family answers the requests it knows; the framer only passes requests this firmware
    // knows, so one of them takes it.
    const Request r {PacketType(type), id, packet + Network::PacketBase::PayloadOffset, now};
    // The || chain stops at the first function that returns true, so an answer function must
    // return false for types it does not handle and must not have sent anything by then.
    answerIdentity(r) || answerClock(r) || answerVariables(r) || answerStorage(r) || answerAlgorithm(r)
        || answerFlash(r) || answerMode(r);
}

void Firmware::reply(size_t size)
{
    send(m_scratch, size);
}

uint16_t Firmware::storeResult(bool ok, const QString &error)
{
    // `error` has to stay a reference: callers pass the save call and its error string in the same
    // argument list, and only a reference is sure to show the text the save has filled in.
    if (ok)
        return Error_None;
    std::fprintf(stderr, "virtual-logger: %s\n", qPrintable(error));
    return Error_Storage;
}

bool Firmware::answerIdentity(const Request &r)
{
    uint8_t *out = m_scratch;
    switch (r.type) {
    case PacketType::C2S_GetDeviceId:
        // The answer is the same identity packet as an unprompted announcement, but with the
        // request's id in place of 0.
        announce(r.now, r.id);
        return true;
    case PacketType::C2S_KeepAlive:
        reply(ServerPackets::ack(out, PacketType::S2C_KeepAliveAck, r.id));
        return true;
    case PacketType::C2S_GetStats:
        reply(ServerPackets::stats(out, r.id, stats(r.now)));
        return true;
    case PacketType::C2S_DebugFunc: {
        reply(ServerPackets::ack(out, PacketType::S2C_DebugFuncAck, r.id));
        char text[160];
        std::snprintf(text, sizeof text,
            "DebugFunc: samples %u pulses %u backlog %zu rate %u Hz keepalive %u s\n", m_magSamples,
            m_pulseCount, m_backlog.size(), sampleRateHz(), keepAliveSeconds());
        debugMessage(text);
        return true;
    }
    default:
        return false;
    }
}

bool Firmware::answerClock(const Request &r)
{
    uint8_t *out = m_scratch;
    switch (r.type) {
    case PacketType::C2S_GetDateTime:
        reply(ServerPackets::dateTime(out, r.id, m_clock.epochAt(r.now)));
        return true;
    case PacketType::C2S_SetDateTime: {
        // Read before the clock is set, as the debug message below reports the difference. Samples
        // due before this request already carry stamps of the old time; sendStream() splits
        // packets where the two times do not fit together.
        const int64_t before = m_clock.epochAt(r.now);
        const int64_t value = LittleEndian::readI64(r.payload);
        m_clock.setEpoch(r.now, value);
        m_lastClockSync = value;
        reply(ServerPackets::ack(out, PacketType::S2C_SetDateTimeAck, r.id));
        char text[64];
        std::snprintf(text, sizeof text, "Clock set, moved by %+.3f s\n", double(value - before) * 1e-9);
        debugMessage(text);
        return true;
    }
    case PacketType::C2S_RtcCalibrate: {
        // Acknowledged before the work, so the client does not learn from the reply whether the
        // result could be stored; a failure only goes to stderr.
        reply(ServerPackets::ack(out, PacketType::S2C_RtcCalibrateAck, r.id));
        uint16_t calm = 0, calp = 0;
        LoggerClock::smoothCalibrationFor(m_clock.rawPpm(), &calm, &calp);
        m_permanents.values16[size_t(PermanentName16::RtcCalibrated)] = 1;
        m_permanents.values16[size_t(PermanentName16::RtcCalM)] = calm;
        m_permanents.values16[size_t(PermanentName16::RtcCalP)] = calp;
        // Applied before the message is built, so that effectivePpm() gives the error that remains
        // with the new correction.
        applyRtcCalibration(r.now);
        QString storeError;
        // Saves the whole set of permanents, including values a client wrote earlier without
        // asking for them to be saved.
        storeResult(m_store.savePermanents(m_permanents, &storeError), storeError);
        char text[96];
        std::snprintf(text, sizeof text, "RTC calibrated: CALM %u CALP %u, residual %+.2f ppm\n", calm, calp,
            m_clock.effectivePpm());
        debugMessage(text);
        return true;
    }
    default:
        return false;
    }
}

uint16_t *Firmware::values16(Network::VariableClass cls)
{
    switch (cls) {
    case Network::VariableClass::Temporary16:
        return m_temporaries.data();
    case Network::VariableClass::Persistent16:
        return m_persistents.values16.data();
    case Network::VariableClass::Permanent16:
        return m_permanents.values16.data();
    // The 256-bit classes have no 16-bit array and get a null pointer, so callers must look at the
    // class's width first.
    default:
        return nullptr;
    }
}

StateStore::Value256 *Firmware::values256(Network::VariableClass cls)
{
    switch (cls) {
    case Network::VariableClass::Persistent256:
        return m_persistents.values256.data();
    case Network::VariableClass::Permanent256:
        return m_permanents.values256.data();
    default:
        return nullptr;
    }
}

uint16_t Firmware::writeValue16(Network::VariableClass cls, uint16_t name, uint16_t value, int64_t now)
{
    switch (cls) {
    case Network::VariableClass::Temporary16:
        return writeTemporary(name, value, now);
    case Network::VariableClass::Persistent16:
        return writePersistent16(name, value);
    // The default stands for Permanent16; answerVariables() gets here only for classes that are
    // not wide.
    default:
        return writePermanent16(name, value, now);
    }
}

// Every variable request starts with a name (or the first name); writes and multi reads follow
// it with the value (or the count).
bool Firmware::answerVariables(const Request &r)
{
    // No class means this is not a variable request, and the next answer function gets its turn.
    const Network::VariableClassInfo *c = Network::variableClassOf(r.type);
    if (!c)
        return false;
    uint8_t *out = m_scratch;
    const uint16_t n = LittleEndian::readU16(r.payload);
    const bool known = n < c->count;
    const uint16_t error = known ? Error_None : Error_UnknownName;
    if (c->hasReadMany && r.type == c->readMany) {
        // Names beyond the class are left out: the result carries only the values that exist.
        const uint16_t count = LittleEndian::readU16(r.payload + 2);
        // With 3 names left from n to the end of the class and a count of 10, 3 values are sent.
        // For an unknown first name the count is 0 and the pointer stays at the start of the array
        // instead of going past its end.
        const uint16_t sent = known ? std::min<uint16_t>(count, uint16_t(c->count - n)) : 0;
        reply(ServerPackets::multiReadResult(
            out, c->readManyResult, r.id, n, values16(c->id) + (sent ? n : 0), sent));
    } else if (r.type == c->read && c->wide()) {
        // An unknown name is answered with an error and 32 zero bytes, so the array is never
        // indexed with it.
        const StateStore::Value256 none {};
        reply(ServerPackets::read256Result(
            out, c->readResult, r.id, n, error, known ? values256(c->id)[n].data() : none.data()));
    } else if (r.type == c->read) {
        reply(
            ServerPackets::read16Result(out, c->readResult, r.id, n, error, known ? values16(c->id)[n] : 0));
    } else if (c->wide()) {
        // Wide values are taken without a check of their content and stay in memory until the
        // matching save request.
        if (known)
            std::memcpy(values256(c->id)[n].data(), r.payload + 2, 32);
        reply(ServerPackets::writeResult(out, c->writeResult, r.id, n, error));
    } else {
        const uint16_t value = LittleEndian::readU16(r.payload + 2);
        // The `known` test is not needed on this path: each of the write functions checks the name
        // itself and returns the error code.
        reply(ServerPackets::writeResult(out, c->writeResult, r.id, n, writeValue16(c->id, n, value, r.now)));
    }
    return true;
}

bool Firmware::answerStorage(const Request &r)
{
    uint8_t *out = m_scratch;
    QString storeError;
    switch (r.type) {
    case PacketType::C2S_SavePersistents: {
        // The store is written first and the reply carries its result, so a client can tell a
        // failed save from a good one.
        const uint16_t e = storeResult(m_store.savePersistents(m_persistents, &storeError), storeError);
        reply(ServerPackets::errorResult(out, PacketType::S2C_SavePersistentsResult, r.id, e));
        debugMessage(e ? "Saving persistents failed\n" : "Persistents saved\n");
        return true;
    }
    case PacketType::C2S_ClearPersistents: {
        // Everything becomes zero, not the factory value. keepAliveSeconds() and
        // applyCommitMinutes() read zero as the factory setting, while a zero FlashLogging_Enable
        // stops the logging of revolutions at once.
        m_persistents = StateStore::Persistents {};
        applyCommitMinutes();
        const uint16_t e = storeResult(m_store.erasePersistents(&storeError), storeError);
        reply(ServerPackets::errorResult(out, PacketType::S2C_ClearPersistentsResult, r.id, e));
        debugMessage("Persistents cleared\n");
        return true;
    }
    case PacketType::C2S_SavePermanents: {
        const uint16_t e = storeResult(m_store.savePermanents(m_permanents, &storeError), storeError);
        reply(ServerPackets::errorResult(out, PacketType::S2C_SavePermanentsResult, r.id, e));
        return true;
    }
    default:
        return false;
    }
}

bool Firmware::answerAlgorithm(const Request &r)
{
    uint8_t *out = m_scratch;
    QString storeError;
    switch (r.type) {
    case PacketType::C2S_PushAlgorithmParameters: {
        AlgorithmBlock::Bytes block;
        std::memcpy(block.data(), r.payload, block.size());
        uint16_t e = Error_UnsupportedAlgorithm;
        if (AlgorithmBlock::algorithm(block) == uint16_t(Network::Algorithm::Elliptical)) {
            // The block is in use from here on, even if saving it fails and the client gets
            // Error_Storage. A block for another algorithm is refused and the current one stays.
            m_algorithm = block;
            e = storeResult(m_store.saveAlgorithmBlock(block, &storeError), storeError);
        }
        reply(ServerPackets::errorResult(out, PacketType::S2C_PushAlgorithmParametersResult, r.id, e));
        return true;
    }
    case PacketType::C2S_PullAlgorithmParameters: {
        const uint16_t algorithm = LittleEndian::readU16(r.payload);
        // A request for an algorithm other than the elliptical one still gets a reply: a zero
        // block that carries only the requested algorithm number.
        AlgorithmBlock::Bytes block {};
        if (algorithm == uint16_t(Network::Algorithm::Elliptical))
            block = m_algorithm;
        else
            LittleEndian::writeU16(block.data() + AlgorithmBlock::AlgorithmOffset, algorithm);
        reply(ServerPackets::pullResult(out, r.id, block.data()));
        return true;
    }
    case PacketType::C2S_LearnAlgorithmParameters:
        reply(ServerPackets::ack(out, PacketType::S2C_LearnAlgorithmParametersAck, r.id));
        // The acknowledgement went out first, so a failed save appears only on stderr; the learned
        // parameters are used either way.
        m_algorithm = AlgorithmBlock::make(
            uint16_t(Network::Algorithm::Elliptical), m_magnet.learnedParameters(r.now), 1);
        storeResult(m_store.saveAlgorithmBlock(m_algorithm, &storeError), storeError);
        debugMessage("Learned elliptical parameters\n");
        return true;
    default:
        return false;
    }
}

bool Firmware::answerFlash(const Request &r)
{
    uint8_t *out = m_scratch;
    switch (r.type) {
    case PacketType::C2S_FlashRead528: {
        const uint32_t offset = LittleEndian::readU32(r.payload);
        log("sector read " + QByteArray::number(offset)); // counted by tests of resumed downloads
        uint8_t page[FlashModel::SectorSize];
        const Network::ReadStatus status = m_flash.readSector(offset, page);
        reply(ServerPackets::flashRead528Result(out, r.id, offset, status, page));
        return true;
    }
    case PacketType::C2S_FlashReadLz528: {
        const uint32_t offset = LittleEndian::readU32(r.payload);
        log("sector read " + QByteArray::number(offset)); // counted by tests of resumed downloads
        uint8_t page[FlashModel::SectorSize];
        const Network::ReadStatus status = m_flash.readSector(offset, page);
        if (!isReadOk(status)) {
            // After a failed read the reply carries the status and no sector data, whereas the
            // uncompressed request above passes its page along whatever the status is.
            reply(ServerPackets::flashReadLz528Result(out, r.id, offset, status, false, nullptr, 0));
            return true;
        }
        // Compressed only when that is shorter; incompressible sectors go plain.
        uint8_t answer[SectorCompression::MaxAnswerSize];
        const SectorCompression::Answer a = SectorCompression::encode(page, 1, answer);
        reply(ServerPackets::flashReadLz528Result(out, r.id, offset, status, a.compressed, answer, a.size));
        return true;
    }
    case PacketType::C2S_FlashGetState: {
        uint8_t state[FlashModel::StateSize];
        m_flash.exportState(state);
        reply(ServerPackets::flashStateResult(out, r.id, state));
        return true;
    }
    case PacketType::C2S_FlashCommitNow:
        // Acknowledged after the call, so the ack follows the commit and not merely the request
        // for it.
        m_flash.commitNow();
        reply(ServerPackets::ack(out, PacketType::S2C_FlashCommitNowAck, r.id));
        return true;
    case PacketType::C2S_FlashCreate: {
        reply(ServerPackets::ack(out, PacketType::S2C_FlashCreateAck, r.id));
        // The client sees the ack, then any progress packets, then the result. create() runs to
        // its end within this call, and its callback builds packets in m_scratch, so the ack must
        // be sent before it and the result built after it.
        const uint16_t result = m_flash.create([this](uint16_t progress) {
            const size_t n = ServerPackets::flashCreateProgress(m_scratch, progress);
            send(m_scratch, n);
        });
        reply(ServerPackets::flashCreateResult(out, r.id, result));
        return true;
    }
    default:
        return false;
    }
}

bool Firmware::answerMode(const Request &r)
{
    uint8_t *out = m_scratch;
    switch (r.type) {
    case PacketType::C2S_Restart:
        reply(ServerPackets::ack(out, PacketType::S2C_RestartAck, r.id));
        debugMessage("Restarting\n");
        // From now on packets are ignored and sampling stops, until advance() reaches m_restartAt
        // and boots.
        m_halted = true;
        m_restartAt = r.now + RestartDelayNanos;
        return true;
    case PacketType::C2S_EnterBootloader:
        reply(ServerPackets::ack(out, PacketType::S2C_EnterBootloaderAck, r.id));
        debugMessage("Entering bootloader\n");
        m_halted = true;
        // Sets no restart time: the firmware stays halted until the caller collects the request
        // with takeBootloaderRequest() and later calls boot().
        m_bootloaderRequested = true;
        return true;
    default:
        return false;
    }
}
