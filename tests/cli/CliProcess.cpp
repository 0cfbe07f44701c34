#include "CliProcess.h"

#include "Crc32.h"
#include "LittleEndian.h"
#include "VirtualFlash.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QElapsedTimer>
#include <QJsonDocument>

CliResult runVantrel(const QStringList &arguments, int timeoutMs, const QProcessEnvironment &environment)
{
    CliResult r;
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral(VANTREL_CLI_PATH), arguments);
    if (!p.waitForStarted(10000))
        return r;
    p.closeWriteChannel();
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QJsonObject CliResult::json() const
{
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QByteArray CliResult::describe() const
{
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(code).arg(out, err).toUtf8();
}

VirtualLoggerProcess::~VirtualLoggerProcess()
{
    stop();
}

bool VirtualLoggerProcess::start(const QStringList &flags)
{
    m_process.start(
        QStringLiteral(VANTREL_VLOGGER_PATH), QStringList {QStringLiteral("--exit-on-stdin-eof")} + flags);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("the virtual logger did not start");
        return false;
    }
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
        const int at = out.indexOf("VIRTUAL-LOGGER READY ");
        const int end = out.indexOf('\n', at);
        if (at >= 0 && end > at) {
            m_port = QString::fromUtf8(out.mid(at + 21, end - at - 21)).trimmed();
            return true;
        }
        if (m_process.state() != QProcess::Running)
            break;
    }
    m_error = QStringLiteral("no READY line: %1 %2")
                  .arg(QString::fromUtf8(out), QString::fromUtf8(m_process.readAllStandardError()));
    return false;
}

void VirtualLoggerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Damages a flash image by hand: the state record that closed `session` gets a head sector in
// reserved block 1, as a corrupted record would, so the session's end can never be reached. The
// record's checksum is made right again, so that only the address is wrong.
bool putSessionEndInReservedBlock(const QString &image, uint32_t session)
{
    VirtualFlash flash;
    if (!flash.loadImage(image))
        return false;
    struct Record {
        uint32_t sector;
        uint64_t sequence;
        std::array<uint8_t, 528> bytes;
        bool inUse(uint32_t index) const
        {
            for (int k = 0; k < 4; ++k) {
                const uint8_t *slot = bytes.data() + 54 + 48 * k;
                if (LittleEndian::readU32(slot) == index && (slot[44] & 1) != 0)
                    return true;
            }
            return false;
        }
    };
    std::vector<Record> records;
    for (uint32_t block : flash.programmedBlocks())
        for (uint32_t k = 0; k < VirtualFlash::SectorsPerBlock; ++k) {
            Record r {block * VirtualFlash::SectorsPerBlock + k, 0, {}};
            flash.readSector(r.sector, r.bytes.data());
            if (LittleEndian::readU32(r.bytes.data() + 520) == 0xFFFFFFFFu
                && LittleEndian::readU32(r.bytes.data()) == 0xDA8B9265u) {
                r.sequence = LittleEndian::readU64(r.bytes.data() + 6);
                records.push_back(r);
            }
        }
    std::sort(records.begin(), records.end(), [](const Record &a, const Record &b) { return a.sequence < b.sequence; });
    for (size_t i = 1; i < records.size(); ++i) {
        if (!records[i - 1].inUse(session) || records[i].inUse(session))
            continue;
        Record &closing = records[i];
        LittleEndian::writeU32(closing.bytes.data() + 18, 1 * VirtualFlash::SectorsPerBlock + 17);
        LittleEndian::writeU32(closing.bytes.data() + 524,
            Crc32::update(Crc32::compute(closing.bytes.data(), 522), closing.bytes.data() + 520, 4));
        // Programming only clears bits: rewrite the record's whole block.
        const uint32_t block = closing.sector / VirtualFlash::SectorsPerBlock;
        std::vector<std::array<uint8_t, 528>> sectors(VirtualFlash::SectorsPerBlock);
        for (uint32_t k = 0; k < VirtualFlash::SectorsPerBlock; ++k)
            flash.readSector(block * VirtualFlash::SectorsPerBlock + k, sectors[k].data());
        sectors[closing.sector % VirtualFlash::SectorsPerBlock] = closing.bytes;
        flash.eraseBlock(block);
        for (uint32_t k = 0; k < VirtualFlash::SectorsPerBlock; ++k)
            flash.programSector(block * VirtualFlash::SectorsPerBlock + k, sectors[k].data());
        return flash.saveImage(image);
    }
    return false;
}

