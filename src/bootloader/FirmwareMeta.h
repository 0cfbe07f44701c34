#pragma once

// A firmware image file: the raw program for the logger's flash followed by a 210-byte metadata
// block (little-endian) that names the version and protects everything with a SHA-256 digest.
//   0 u32 magic 0xdcc811c2 | 4 u16 format version 1 | 6 u16 major | 8 u16 minor | 10 u32 patch level
//   14 u32 flags | 18 char[128] UTF-8 description | 146 u8[32] reserved
//   178 u8[32] SHA-256 of the payload followed by block bytes 0..177

#include "StmBootLoader.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

class QIODevice;

class FirmwareMeta : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint16_t major READ major WRITE setMajor NOTIFY majorChanged)
    Q_PROPERTY(uint16_t minor READ minor WRITE setMinor NOTIFY minorChanged)
    Q_PROPERTY(uint16_t patchlevel READ patchlevel WRITE setPatchLevel NOTIFY patchLevelChanged)
    Q_PROPERTY(uint32_t flags READ flags WRITE setFlags NOTIFY flagsChanged)
    Q_PROPERTY(QString strings READ strings WRITE setStrings NOTIFY stringsChanged)
    Q_PROPERTY(QByteArray payload READ payload WRITE setPayload NOTIFY payloadChanged)
    Q_PROPERTY(LoadStatus loadStatus READ loadStatus NOTIFY loadStatusChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)

public:
    // Outcome of the latest load. A file that cannot be opened gives IOError; one that is too
    // short, or has the wrong magic or format version, gives BadMetaHeader; ChecksumFailure is
    // reached only with a good header. NoLoadAttempted is also the state after clear() and at the
    // start of a load.
    enum LoadStatus {
        LoadStatus_Success = 0,
        LoadStatus_IOError = 1,
        LoadStatus_BadMetaHeader = 2,
        LoadStatus_ChecksumFailure = 3,
        LoadStatus_NoLoadAttempted = 4,
    };
    Q_ENUM(LoadStatus)

    enum MetaFlag {
        MetaFlag_Debug = 1,
    };
    Q_ENUM(MetaFlag)

    static constexpr int MetaSize = 210;
    static constexpr uint32_t Magic = 0xdcc811c2u;
    static constexpr uint16_t FormatVersion = 1;
    static constexpr int MagicOffset = 0;
    static constexpr int FormatVersionOffset = 4;
    static constexpr int MajorOffset = 6;
    static constexpr int MinorOffset = 8;
    static constexpr int PatchLevelOffset = 10;
    static constexpr int FlagsOffset = 14;
    static constexpr int StringsOffset = 18;
    static constexpr int StringsSize = 128;
    static constexpr int ReservedOffset = 146;
    static constexpr int DigestOffset = 178;
    static constexpr int DigestSize = 32;
    // No image is larger than the logger's program flash and the block: a larger file is refused
    // before it is read (a file of gigabytes would not even fit in memory).
    static constexpr qint64 MaxPayloadSize = StmBootLoader::MaxProgramSize;
    static constexpr qint64 MaxImageSize = MaxPayloadSize + MetaSize;

    // "<file>: <n> bytes do not fit the logger's program flash (at most <max> bytes, up to address
    // 0x<end>)", for a payload larger than MaxPayloadSize.
    static QString oversizedPayloadMessage(const QString &file, qint64 payloadBytes);

    explicit FirmwareMeta(QObject *parent = nullptr);
    ~FirmwareMeta() override;

    uint16_t major() const;
    uint16_t minor() const;
    uint16_t patchlevel() const;
    uint32_t flags() const;
    QString strings() const;
    QByteArray payload() const { return m_payload; }
    LoadStatus loadStatus() const { return m_loadStatus; }
    // Why the last load was refused without reading the file (too large for the logger, as
    // oversizedPayloadMessage says it; the status is then LoadStatus_IOError); empty otherwise.
    QString loadError() const { return m_loadError; }

    Q_INVOKABLE void load(QString url);
    Q_INVOKABLE void loadData(QByteArray data);
    Q_INVOKABLE void clear(bool dataToo);
    Q_INVOKABLE void generateChecksum();
    Q_INVOKABLE bool save(QString url);

public slots:
    void setMajor(uint16_t major);
    void setMinor(uint16_t minor);
    void setPatchLevel(uint16_t patchLevel);
    void setFlags(uint32_t flags);
    void setStrings(QString strings);
    void setPayload(QByteArray payload);

signals:
    void majorChanged(uint16_t major);
    void minorChanged(uint16_t minor);
    void patchLevelChanged(uint16_t patchLevel);
    void flagsChanged(uint32_t flags);
    void stringsChanged();
    void payloadChanged();
    void loadStatusChanged(FirmwareMeta::LoadStatus status);
    void loadErrorChanged();

private slots:
    void setLoadStatus(LoadStatus status);
    void handleReadyRead();
    LoadStatus extractMeta();

private:
    void clearMeta();
    void dropDevice();
    void resetForLoad();
    bool refuseOversized(const QString &name, qint64 size);
    void setLoadError(const QString &error);
    void attachDevice(QIODevice *device);
    bool setField16(int offset, uint16_t value);
    bool setField32(int offset, uint32_t value);

    QIODevice *m_device = nullptr; // owned
    QByteArray m_payload;
    std::array<uint8_t, MetaSize> m_meta {};
    LoadStatus m_loadStatus = LoadStatus_NoLoadAttempted;
    QString m_loadError;
};
