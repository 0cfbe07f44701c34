#include "FirmwareMeta.h"

#include "BootloaderCategory.h"
#include "LittleEndian.h"
#include "SafeSave.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QUrl>

#include <cstring>

FirmwareMeta::FirmwareMeta(QObject *parent)
    : QObject(parent)
{
    clearMeta();
}

FirmwareMeta::~FirmwareMeta() = default;

uint16_t FirmwareMeta::major() const
{
    return LittleEndian::readU16(m_meta.data() + MajorOffset);
}

uint16_t FirmwareMeta::minor() const
{
    return LittleEndian::readU16(m_meta.data() + MinorOffset);
}

// Returns the low half of the 32-bit field: a stored 0x00010002 reads as 2.
uint16_t FirmwareMeta::patchlevel() const
{
    return uint16_t(LittleEndian::readU32(m_meta.data() + PatchLevelOffset));
}

uint32_t FirmwareMeta::flags() const
{
    return LittleEndian::readU32(m_meta.data() + FlagsOffset);
}

// A description that fills all 128 bytes has no terminating zero, so the length is bounded by the
// field size.
QString FirmwareMeta::strings() const
{
    const char *text = reinterpret_cast<const char *>(m_meta.data() + StringsOffset);
    return QString::fromUtf8(text, int(qstrnlen(text, StringsSize)));
}

// An empty block is not all zeros: it carries the magic and the format version, so that an image
// built from scratch passes the header check when it is loaded again.
void FirmwareMeta::clearMeta()
{
    m_meta.fill(0);
    LittleEndian::writeU32(m_meta.data() + MagicOffset, Magic);
    LittleEndian::writeU16(m_meta.data() + FormatVersionOffset, FormatVersion);
}

void FirmwareMeta::dropDevice()
{
    if (!m_device)
        return;
    m_device->disconnect(this);
    delete m_device;
    m_device = nullptr;
}

// Reads at once after connecting, because data already present in a file or buffer is not
// announced by readyRead().
void FirmwareMeta::attachDevice(QIODevice *device)
{
    m_device = device;
    connect(m_device, &QIODevice::readyRead, this, &FirmwareMeta::handleReadyRead);
    handleReadyRead();
}

// A new image replaces the previous one, from a file or from memory: nothing of an earlier load
// may stay (appending to it would fail the new image's digest).
void FirmwareMeta::resetForLoad()
{
    dropDevice();
    clearMeta();
    m_payload.clear();
    setLoadError(QString());
    setLoadStatus(LoadStatus_NoLoadAttempted);
}

QString FirmwareMeta::oversizedPayloadMessage(const QString &file, qint64 payloadBytes)
{
    return QStringLiteral("%1: %2 bytes do not fit the logger's program flash (at most %3 bytes, up to "
                          "address 0x%4)")
        .arg(file)
        .arg(payloadBytes)
        .arg(MaxPayloadSize)
        .arg(StmBootLoader::FlashProgramEnd, 8, 16, QLatin1Char('0'));
}

// An image whose payload (all but the block) cannot fit the flash is refused unread.
bool FirmwareMeta::refuseOversized(const QString &name, qint64 size)
{
    if (size <= MaxImageSize)
        return false;
    const QString message = oversizedPayloadMessage(name, size - MetaSize);
    qCWarning(lcBootloader).noquote() << message;
    setLoadError(message);
    setLoadStatus(LoadStatus_IOError);
    return true;
}

void FirmwareMeta::setLoadError(const QString &error)
{
    if (error == m_loadError)
        return;
    m_loadError = error;
    emit loadErrorChanged();
}

void FirmwareMeta::load(QString url)
{
    qCDebug(lcBootloader).noquote() << QStringLiteral("FirmwareMeta::load(\"%1\")").arg(url);
    resetForLoad();

    const QUrl asUrl(url);
    const QString path = asUrl.isLocalFile() ? asUrl.toLocalFile() : url;
    auto *file = new QFile(path, this);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(lcBootloader) << "Failed to open firmware" << path << file->errorString();
        delete file;
        setLoadStatus(LoadStatus_IOError);
        return;
    }
    if (refuseOversized(path, file->size())) {
        delete file;
        return;
    }
    attachDevice(file);
}

void FirmwareMeta::loadData(QByteArray data)
{
    resetForLoad();
    if (refuseOversized(QStringLiteral("the image"), data.size()))
        return;
    auto *buffer = new QBuffer(this);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    attachDevice(buffer);
}

// With dataToo false the payload survives and only the version fields, flags, description and
// digest are reset.
void FirmwareMeta::clear(bool dataToo)
{
    dropDevice();
    clearMeta();
    if (dataToo)
        m_payload.clear();
    setLoadStatus(LoadStatus_NoLoadAttempted);
}

// Collects what the device has and returns to wait for more until its end is reached. Only then is
// the image judged. The status is set last, so a listener to loadStatusChanged() finds the fields
// and the payload already in place.
void FirmwareMeta::handleReadyRead()
{
    if (!m_device)
        return;
    char chunk[512];
    while (m_device->bytesAvailable() > 0) {
        const qint64 n = m_device->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        m_payload.append(chunk, int(n));
    }
    if (!m_device->atEnd())
        return;

    m_device->seek(0);
    const LoadStatus status = extractMeta();
    emit majorChanged(major());
    emit minorChanged(minor());
    emit patchLevelChanged(patchlevel());
    emit flagsChanged(flags());
    emit stringsChanged();
    emit payloadChanged();
    setLoadStatus(status);
}

// Splits the payload into program and block. On failure the block stays at its defaults and the
// payload keeps every byte that was read, the trailing block included.
FirmwareMeta::LoadStatus FirmwareMeta::extractMeta()
{
    clearMeta();
    const int n = m_payload.size();
    if (n < MetaSize)
        return LoadStatus_BadMetaHeader;
    // The block is found from the end, since the program's length is stored nowhere. In a file of
    // 1234 bytes it starts at 1024.
    const auto *block = reinterpret_cast<const uint8_t *>(m_payload.constData()) + (n - MetaSize);
    if (LittleEndian::readU32(block + MagicOffset) != Magic
        || LittleEndian::readU16(block + FormatVersionOffset) != FormatVersion)
        return LoadStatus_BadMetaHeader;

    // Covers all but the last 32 bytes: for 1234 bytes, the first 1202, which are 1024 of program
    // and 178 of block. The raw-data wrapper avoids copying the image.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(m_payload.constData(), n - DigestSize), QCryptographicHash::Sha256);
    if (std::memcmp(digest.constData(), block + DigestOffset, DigestSize) != 0)
        return LoadStatus_ChecksumFailure;

    // The copy must come before the truncation, because block points into the payload.
    std::memcpy(m_meta.data(), block, MetaSize);
    m_payload.truncate(n - MetaSize);
    return LoadStatus_Success;
}

// Must run after the last change to a field or the payload, or loading the saved file ends in
// LoadStatus_ChecksumFailure. The digest's own 32 bytes are left out of the hash.
void FirmwareMeta::generateChecksum()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_payload);
    hash.addData(reinterpret_cast<const char *>(m_meta.data()), DigestOffset);
    const QByteArray digest = hash.result();
    std::memcpy(m_meta.data() + DigestOffset, digest.constData(), DigestSize);
}

bool FirmwareMeta::save(QString url)
{
    const QUrl asUrl(url);
    if (!asUrl.isLocalFile())
        return false;
    // Written beside the target and renamed over it at the end, so a failed save leaves any
    // earlier file of that name intact.
    SafeSave file(asUrl.toLocalFile());
    if (!file.open())
        return false;
    if (file.write(m_payload))
        file.write(reinterpret_cast<const char *>(m_meta.data()), MetaSize);
    return file.commit(); // false as well when a write failed
}

// Returns whether the stored value changed, which lets the setters stay silent when it did not.
bool FirmwareMeta::setField16(int offset, uint16_t value)
{
    if (LittleEndian::readU16(m_meta.data() + offset) == value)
        return false;
    LittleEndian::writeU16(m_meta.data() + offset, value);
    return true;
}

bool FirmwareMeta::setField32(int offset, uint32_t value)
{
    if (LittleEndian::readU32(m_meta.data() + offset) == value)
        return false;
    LittleEndian::writeU32(m_meta.data() + offset, value);
    return true;
}

void FirmwareMeta::setMajor(uint16_t major)
{
    if (setField16(MajorOffset, major))
        emit majorChanged(major);
}

void FirmwareMeta::setMinor(uint16_t minor)
{
    if (setField16(MinorOffset, minor))
        emit minorChanged(minor);
}

void FirmwareMeta::setPatchLevel(uint16_t patchLevel)
{
    // The field is 32 bits wide; a value with an upper half is replaced by the zero-extended one.
    if (setField32(PatchLevelOffset, patchLevel))
        emit patchLevelChanged(patchLevel);
}

void FirmwareMeta::setFlags(uint32_t flags)
{
    if (setField32(FlagsOffset, flags))
        emit flagsChanged(flags);
}

void FirmwareMeta::setStrings(QString strings)
{
    QByteArray utf8 = strings.toUtf8();
    if (utf8.size() > StringsSize) {
        // Cut at a character boundary: half a character would read back as a replacement mark.
        int cut = StringsSize;
        // Byte 128 is the first one dropped. If it continues a character, the cut moves back to
        // that character's first byte: 127 ASCII letters followed by a two-byte character are cut
        // to 127 bytes.
        while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    // Zero padding to the full field wipes whatever a longer earlier description left behind.
    utf8.append(QByteArray(StringsSize - utf8.size(), '\0'));
    std::memcpy(m_meta.data() + StringsOffset, utf8.constData(), StringsSize);
    emit stringsChanged();
}

void FirmwareMeta::setPayload(QByteArray payload)
{
    if (payload != m_payload)
        m_payload = payload;
    emit payloadChanged();
}

void FirmwareMeta::setLoadStatus(LoadStatus status)
{
    if (status == m_loadStatus)
        return;
    m_loadStatus = status;
    emit loadStatusChanged(status);
}
