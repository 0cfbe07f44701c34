#pragma once

// The logger's firmware: the protocol handler behind the framer. It answers every request of
// the protocol, keeps the variables, statistics and clock, streams magnetometer samples,
// announces itself and expires its temporaries when the link falls silent.
//
// Life cycle, in the order it happens:
//   boot        uptime 0, counters 0, temporaries at defaults, persistents and permanents loaded
//               from the store, identity announced at once and then about once a second
//   serving     each verified request is answered; any valid packet stops the announcements
//   silence     no valid packet for Network_Keepalive_Seconds: temporaries back to defaults
//               (the stream stops), announcements resume
//   C2S_Restart acknowledged, then a fresh boot 50 ms later
//   C2S_EnterBootloader acknowledged, then halted; the owner switches to the bootloader and
//               boots the firmware again when the bootloader hands back

#include "AlgorithmBlock.h"
#include "ByteOutput.h"
#include "ClientFramer.h"
#include "FlashModel.h"
#include "LoggerClock.h"
#include "MagnetModel.h"
#include "NetworkEnums.h"
#include "ServerPackets.h"
#include "SimRandom.h"
#include "StateStore.h"
#include "VariableClasses.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>

struct FirmwareConfig {
    uint16_t majorVersion = 0;
    uint16_t minorVersion = 1;
    uint32_t patchLevelVersion = 4215;
    QByteArray uniqueId = "0041003C3138510B38363631";
    QByteArray buildType = "release";

    // Factory values of the permanents; a flag that was given explicitly also wins over what
    // the store holds.
    QByteArray serialNumber = "VL000001";
    uint16_t modelRevision = 3;
    bool serialNumberGiven = false;
    bool modelRevisionGiven = false;
    // Boot with the parameters learned from the magnet, as an installed logger has them, when the
    // store holds no calibration of its own.
    bool calibrated = false;

    // Factory values of the persistents.
    QByteArray deviceName = "Virtual logger";
    uint16_t keepAliveSeconds = 5;

    // Every request waits this long before it is handled.
    int64_t stallNanos = 0;

    uint16_t batteryMilliVolts = 3050;
    uint16_t inputMilliVolts = 3600;
    double temperatureCelsius = 21.5;

    uint64_t seed = 1;
    bool verbose = false;
};

class Firmware {
public:
    // Error codes of the results.
    enum Error : uint16_t {
        Error_None = 0,
        Error_UnknownName = 1,
        Error_BadValue = 2,
        Error_Storage = 3,
        Error_UnsupportedAlgorithm = 4,
    };

    static constexpr int64_t AnnounceIntervalNanos = 1000000000;
    static constexpr int64_t RestartDelayNanos = 50000000;
    static constexpr size_t SampleBacklogCapacity = 200;
    static constexpr size_t StreamQueueLimit = 1024;
    static constexpr size_t StallQueueCapacity = 256;

    Firmware(const FirmwareConfig &config, LoggerClock &clock, MagnetModel &magnet, FlashModel &flash,
        StateStore &store, ByteOutput &out);

    void boot(int64_t now);
    void receive(const uint8_t *data, size_t size, int64_t now);
    void advance(int64_t now);
    // The next host instant at which advance() has work; INT64_MAX when none.
    int64_t nextDeadline() const;

    // The utility opened the port: announce at once.
    void portOpened(int64_t now);

    // True once after C2S_EnterBootloader was acknowledged.
    bool takeBootloaderRequest();

    bool streaming() const;
    uint32_t sampleRateHz() const;
    uint16_t keepAliveSeconds() const;

private:
    struct TimedSample {
        XyzSample sample;
        int64_t stamp;
    };
    // The samples waiting for the line: a fixed ring, so the 400 Hz path never allocates.
    class Backlog {
    public:
        size_t size() const { return m_count; }
        void clear() { m_count = 0; }
        // Returns false when the oldest sample had to make room.
        bool push(const TimedSample &s)
        {
            bool kept = true;
            if (m_count == m_ring.size()) {
                drop(1);
                kept = false;
            }
            m_ring[(m_head + m_count++) % m_ring.size()] = s;
            return kept;
        }
        const TimedSample &operator[](size_t i) const { return m_ring[(m_head + i) % m_ring.size()]; }
        void drop(size_t n)
        {
            n = std::min(n, m_count);
            m_head = (m_head + n) % m_ring.size();
            m_count -= n;
        }

    private:
        std::array<TimedSample, SampleBacklogCapacity> m_ring {};
        size_t m_head = 0;
        size_t m_count = 0;
    };
    struct StalledPacket {
        int64_t release;
        size_t size;
        std::array<uint8_t, 138> bytes;
    };

    // One request as the handlers see it: its type, id, payload and arrival.
    struct Request {
        Network::PacketType type;
        uint16_t id;
        const uint8_t *payload;
        int64_t now;
    };

    void handlePacket(const uint8_t *packet, size_t size, int64_t now);
    // The request families; each returns false for a type that is not its own.
    bool answerIdentity(const Request &r); // identity, keep-alive, statistics, debug
    bool answerClock(const Request &r); // date and time, RTC calibration
    bool answerVariables(const Request &r); // temporaries, persistents, permanents
    bool answerStorage(const Request &r); // saving and clearing the stored classes
    bool answerAlgorithm(const Request &r); // algorithm parameters: push, pull, learn
    bool answerFlash(const Request &r); // sector reads, state, commit, create
    bool answerMode(const Request &r); // restart, bootloader
    void reply(size_t size); // sends the packet built in m_scratch
    uint16_t storeResult(bool ok, const QString &error);
    void send(const uint8_t *packet, size_t size);
    void debugMessage(const QByteArray &text);
    void log(const QByteArray &text) const;
    void announce(int64_t now, uint16_t requestId);

    void catchUpSamples(int64_t now);
    void sendStream();
    void regridSamples(int64_t now);
    void resetTemporaries(int64_t now);
    void applyRtcCalibration(int64_t now);
    void applyCommitMinutes();
    void expireIfSilent(int64_t now);

    // The values of a class, 16-bit or 256-bit (nullptr for the other width).
    uint16_t *values16(Network::VariableClass cls);
    StateStore::Value256 *values256(Network::VariableClass cls);
    // A 16-bit write, checked as its class wants.
    uint16_t writeValue16(Network::VariableClass cls, uint16_t name, uint16_t value, int64_t now);
    uint16_t writeTemporary(uint16_t name, uint16_t value, int64_t now);
    uint16_t writePersistent16(uint16_t name, uint16_t value);
    uint16_t writePermanent16(uint16_t name, uint16_t value, int64_t now);

    ServerPackets::Identity identity() const;
    ServerPackets::Stats stats(int64_t now);
    StateStore::Persistents factoryPersistents() const;
    StateStore::Permanents factoryPermanents() const;
    bool announcing(int64_t now) const;
    int64_t keepAliveNanos() const;

    FirmwareConfig m_config;
    LoggerClock &m_clock;
    MagnetModel &m_magnet;
    FlashModel &m_flash;
    StateStore &m_store;
    ByteOutput &m_out;
    ClientFramer m_framer;
    SimRandom m_environment;

    std::array<uint16_t, Network::TemporaryName16Count> m_temporaries {};
    StateStore::Persistents m_persistents;
    StateStore::Permanents m_permanents;
    AlgorithmBlock::Bytes m_algorithm {};

    // Life cycle.
    int64_t m_bootElapsed = 0;
    bool m_halted = false;
    bool m_bootloaderRequested = false;
    int64_t m_restartAt = INT64_MAX;

    // Link liveness.
    bool m_heardSinceOpen = false;
    int64_t m_lastValidPacket = 0;
    bool m_temporariesExpired = true;
    int64_t m_nextAnnounce = 0;
    uint32_t m_portOpens = 0;

    // Sampling and the stream.
    int64_t m_nextSampleElapsed = 0;
    int64_t m_samplePeriod = 2500000;
    Backlog m_backlog;
    uint32_t m_largestBacklog = 0;
    uint32_t m_samplesDropped = 0;
    uint32_t m_magSamples = 0;
    uint32_t m_pulseCount = 0;
    int64_t m_lastClockSync = 0;

    // Environment: how far the board has warmed up from streaming.
    double m_warmth = 0.0;
    int64_t m_warmthAt = 0;

    std::deque<StalledPacket> m_stalled;
    int64_t m_framerNow = 0;
    uint8_t m_scratch[ServerPackets::MaxPacketSize];
};
