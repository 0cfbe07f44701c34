/*
 * Plays the STM32 bootloader on a paced serial line, with flash contents that can be kept in a
 * file. receive() stamps host bytes with the time they are complete on the line and queues them;
 * process() feeds the due ones to the protocol model one by one, then sends the answer or holds it
 * while flash work runs. Queued bytes and held answers move only inside process(), so the caller
 * has to come back through advance() at nextDeadline(). After Go, advance() saves the flash and
 * returns false.
 */
#include "BootloaderMode.h"

#include "Options.h"
#include "SafeSave.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// 10 bits a byte on the line: start, eight data bits, stop.
int64_t byteNanos(uint32_t baud)
{
    // At 115200 baud this gives 86805 ns, rounded down. 0 stands for no pacing, and also keeps the
    // division away from a zero rate.
    return baud ? int64_t(10000000000LL / baud) : 0;
}

} // namespace

BootloaderMode::BootloaderMode(const BootloaderConfig &config, std::function<uint32_t()> lineBaud)
    : m_config(config)
    , m_lineBaud(std::move(lineBaud))
{
    m_model.setProductId(config.productId);
    m_model.setRecording(true);
    QString error;
    if (!load(&error)) {
        std::fprintf(stderr, "virtual-logger: %s; the bootloader starts erased and will not save\n",
            qPrintable(error));
        // With the path empty, save() returns early, so a file that could not be loaded is never
        // overwritten with an erased flash.
        m_config.flashPath.clear();
    }
}

BootloaderMode::~BootloaderMode()
{
    QString error;
    if (!save(&error))
        std::fprintf(stderr, "virtual-logger: %s\n", qPrintable(error));
}

bool BootloaderMode::load(QString *error)
{
    // A path whose file does not exist yet is no error: the first save() creates it.
    if (m_config.flashPath.isEmpty() || !QFileInfo::exists(m_config.flashPath))
        return true;
    QFile file(m_config.flashPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("--bootloader-flash %1: %2").arg(m_config.flashPath, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != int(Stm32BootloaderModel::FlashSize)) {
        *error = QStringLiteral("--bootloader-flash %1: expected %2 bytes, found %3")
                     .arg(m_config.flashPath)
                     .arg(Stm32BootloaderModel::FlashSize)
                     .arg(bytes.size());
        return false;
    }
    m_model.setFlashContents(0, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    return true;
}

bool BootloaderMode::save(QString *error)
{
    // m_dirty falls only after a successful commit, so a failed save is tried again at the next Go
    // or in the destructor.
    if (m_config.flashPath.isEmpty() || !m_dirty)
        return true;
    SafeSave file(m_config.flashPath);
    const std::vector<uint8_t> &flash = m_model.flash();
    if (!file.open() || !file.write(reinterpret_cast<const char *>(flash.data()), qint64(flash.size()))
        || !file.commit()) {
        *error = QStringLiteral("--bootloader-flash %1: %2").arg(m_config.flashPath, file.errorString());
        return false;
    }
    m_dirty = false;
    return true;
}

void BootloaderMode::enter(int64_t now)
{
    m_model.reset();
    m_inbox.clear();
    m_held.clear();
    m_busyUntil = 0;
    m_lineFreeAt = now;
}

void BootloaderMode::receive(const uint8_t *data, size_t size, int64_t now, ByteOutput &out)
{
    const int64_t perByte = byteNanos(m_lineBaud ? m_lineBaud() : 0);
    // A burst starts when the previous one has left the line. Three bytes at time 0 and 115200
    // baud arrive at 86805, 173610 and 260415 ns; without pacing they all arrive at `now`.
    int64_t t = std::max(now, m_lineFreeAt);
    for (size_t i = 0; i < size; ++i) {
        // Bytes that reached the pseudo-terminal together would have followed each other on a
        // real line.
        t += perByte;
        m_inbox.push_back({data[i], perByte ? t : now});
    }
    if (perByte)
        m_lineFreeAt = t;
    process(now, out);
}

int64_t BootloaderMode::flashWorkNanos(const Stm32BootloaderModel::Transaction &t) const
{
    if (!t.accepted)
        return 0;
    switch (t.command) {
    case Stm32BootloaderModel::ExtendedErase:
        // A count of 0xFFFF takes the mass-erase time instead of being multiplied as a number of
        // pages.
        return t.count == 0xFFFF ? m_config.massEraseNanos : int64_t(t.count) * m_config.pageEraseNanos;
    case Stm32BootloaderModel::WriteMemory:
        // Rounded up to whole 8-byte words: 256 bytes are 32 words, or 2624000 ns at the default
        // 82000, and 9 bytes already cost two.
        return int64_t((t.count + 7) / 8) * m_config.doubleWordProgramNanos;
    default:
        return 0;
    }
}

void BootloaderMode::process(int64_t now, ByteOutput &out)
{
    for (;;) {
        // The held answer goes out before another byte is read, which keeps the answers in command
        // order.
        if (!m_held.empty()) {
            if (now < m_busyUntil)
                return; // the chip is erasing or programming and reads nothing
            out.send(m_held.data(), m_held.size());
            m_held.clear();
        }
        // After Go the program runs; what follows on the line is the firmware's business.
        if (m_inbox.empty() || m_model.started() || m_inbox.front().arrival > now)
            return;
        const Incoming in = m_inbox.front();
        m_inbox.pop_front();
        m_reply.clear();
        m_model.receive(&in.byte, 1, m_reply);
        int64_t work = 0;
        for (const Stm32BootloaderModel::Transaction &t : m_model.transactions()) {
            const int64_t w = flashWorkNanos(t);
            m_dirty = m_dirty || w > 0;
            work += w;
        }
        m_model.clearTransactions();
        if (work > 0) {
            // The ACK comes when the flash is done; the work began when the last byte arrived.
            m_held = m_reply;
            // Counted from the byte's arrival and not from `now`, so a late wake-up does not
            // lengthen the erase or programming time.
            m_busyUntil = in.arrival + work;
        } else if (!m_reply.empty()) {
            out.send(m_reply.data(), m_reply.size());
        }
    }
}

bool BootloaderMode::advance(int64_t now, ByteOutput &out)
{
    process(now, out);
    if (!m_model.started())
        return true;
    QString error;
    // A failed save is only reported; the firmware boots all the same.
    if (!save(&error))
        std::fprintf(stderr, "virtual-logger: %s\n", qPrintable(error));
    return false;
}

int64_t BootloaderMode::nextDeadline() const
{
    // Same order as in process(): while an answer is held, queued bytes cannot be taken, so their
    // arrival times do not matter yet.
    if (!m_held.empty())
        return m_busyUntil;
    if (m_model.started())
        return 0; // hand back to the firmware now
    if (!m_inbox.empty())
        return m_inbox.front().arrival;
    return Never;
}

std::unique_ptr<BootloaderDevice> makeBootloader(const Options &options, std::function<uint32_t()> lineBaud)
{
    // A negative time-out selects the STM32 bootloader. 0 or more selects the silent one, where
    // 2.5 s becomes 2500000000 ns.
    if (options.bootloaderTimeoutSeconds >= 0)
        return std::make_unique<SilentBootloader>(int64_t(options.bootloaderTimeoutSeconds * 1e9));
    return std::make_unique<BootloaderMode>(options.bootloader, std::move(lineBaud));
}
