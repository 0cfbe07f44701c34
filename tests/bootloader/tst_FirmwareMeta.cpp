/*
 * Exercises FirmwareMeta, which loads, edits and saves an image made of a payload followed by a
 * 210-byte block. The helpers at the top assemble such images from plain byte offsets, so that an
 * offset error in the class is not repeated in the expected data. Load tests feed these images in
 * as files or through loadData() and compare status, fields, payload and signal counts; save tests
 * look at the raw bytes on disk before loading them back. The tests share one temporary folder,
 * and each one creates its own FirmwareMeta objects and the files it needs.
 */
#include "BootloaderMetaTypes.h"
#include "FirmwareMeta.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Builds an image the way the logger's build tools lay it out, independently of FirmwareMeta.
struct ImageFields {
    QByteArray payload;
    // The defaults for magic and format version pass the header check, so a row that changes one
    // of them is refused for that field alone.
    uint32_t magic = 0xdcc811c2u;
    uint16_t formatVersion = 1;
    uint16_t major = 0;
    uint16_t minor = 0;
    // Takes four bytes in the block although patchlevel() returns 16 bits: a stored 0x00050007
    // reads back as 7.
    uint32_t patchLevel = 0;
    uint32_t flags = 0;
    QByteArray strings; // up to 128 bytes
    // Must stay 32 bytes long; another length would resize the block and move the digest away from
    // offset 178.
    QByteArray reserved = QByteArray(32, '\0');
};

// Stores the lowest byte first and leaves the size of the array alone. With value 0xdcc811c2 and
// size 4 the bytes become c2 11 c8 dc. The range offset to offset + size - 1 must already exist in
// b, and size may be at most 4, because shifting a 32-bit value by 32 or more is undefined.
void putLe(QByteArray &b, int offset, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        b[offset + i] = char(value >> (8 * i));
}

// Lays the fields at fixed offsets and appends the block to the payload. The digest has to be
// computed last, since it covers the payload and the first 178 bytes of the block, which means
// every field except the digest itself.
QByteArray buildImage(const ImageFields &s)
{
    QByteArray block(210, '\0');
    putLe(block, 0, s.magic, 4);
    putLe(block, 4, s.formatVersion, 2);
    putLe(block, 6, s.major, 2);
    putLe(block, 8, s.minor, 2);
    putLe(block, 10, s.patchLevel, 4);
    putLe(block, 14, s.flags, 4);
    // Replaces as many bytes as it inserts, so the block stays 210 bytes long and the rest of the
    // text field remains zero.
    block.replace(18, s.strings.size(), s.strings);
    block.replace(146, 32, s.reserved);
    const QByteArray digest
        = QCryptographicHash::hash(s.payload + block.left(178), QCryptographicHash::Sha256);
    block.replace(178, 32, digest);
    return s.payload + block;
}

ImageFields withPayload(const QByteArray &payload)
{
    ImageFields s;
    s.payload = payload;
    return s;
}

// Because 37 is odd, each run of 256 bytes holds every byte value once, which exposes lost or
// shifted bytes. A shorter pattern is the beginning of a longer one.
QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 37 + 11) & 0xFF);
    return b;
}

// Works on a copy, so the caller's image stays intact. XOR with 0x40 changes one bit and therefore
// always yields a different byte: a 9 becomes 73.
QByteArray flipped(QByteArray b, int index)
{
    b[index] = char(b[index] ^ 0x40);
    return b;
}

} // namespace

class tst_FirmwareMeta : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns an empty string when the file cannot be opened or is written short, so callers check
    // the path before using it. An existing file of the same name is replaced.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }
    // A file that cannot be opened gives the same empty array as an empty file; comparisons with
    // expected contents fail in both cases unless nothing was expected.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // As the application does at start-up.
        registerBootloaderMetaTypes();
    }

    void load_validImage_data()
    {
        QTest::addColumn<int>("payloadSize");
        QTest::addColumn<bool>("asUrl");
        // With no payload the block starts at offset 0 and is the whole file, the smallest size
        // that can load.
        QTest::newRow("210-byte file: empty payload") << 0 << false;
        QTest::newRow("payload not a multiple of the read size") << 1000 << false;
        QTest::newRow("file URL") << 4096 << true;
    }
    void load_validImage()
    {
        QFETCH(int, payloadSize);
        QFETCH(bool, asUrl);
        ImageFields fields;
        fields.payload = pattern(payloadSize);
        fields.major = 3;
        fields.minor = 14;
        fields.patchLevel = 159;
        fields.flags = FirmwareMeta::MetaFlag_Debug;
        fields.strings = "Field build";
        const QString path = writeFile(QStringLiteral("valid.fw"), buildImage(fields));
        QVERIFY(!path.isEmpty());
        // load() has to accept both forms, a plain path and a file URL.
        const QString url = asUrl ? QUrl::fromLocalFile(path).toString() : path;

        FirmwareMeta meta;
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_NoLoadAttempted);
        QSignalSpy status(&meta, &FirmwareMeta::loadStatusChanged);
        QSignalSpy payloadSpy(&meta, &FirmwareMeta::payloadChanged);
        QSignalSpy majorSpy(&meta, &FirmwareMeta::majorChanged);
        // Must be set before load(): the message is matched as it is printed, and the test fails
        // if it never comes.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("FirmwareMeta::load(\"%1\")").arg(url)));
        meta.load(url);

        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_Success);
        // A new object already stands at NoLoadAttempted, so resetting the status at the start of
        // load() changes nothing and only the final Success is signalled.
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).value<FirmwareMeta::LoadStatus>(), FirmwareMeta::LoadStatus_Success);
        QCOMPARE(payloadSpy.count(), 1);
        QCOMPARE(majorSpy.count(), 1);
        QCOMPARE(majorSpy.at(0).at(0).value<uint16_t>(), uint16_t(3));
        QCOMPARE(meta.payload(), fields.payload);
        QCOMPARE(meta.major(), uint16_t(3));
        QCOMPARE(meta.minor(), uint16_t(14));
        QCOMPARE(meta.patchlevel(), uint16_t(159));
        QCOMPARE(meta.flags(), uint32_t(FirmwareMeta::MetaFlag_Debug));
        // The text takes 11 of the 128 bytes; the zeros behind it must not show up in the string.
        QCOMPARE(meta.strings(), QStringLiteral("Field build"));
    }

    void load_damagedImage_keepsWholeFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<FirmwareMeta::LoadStatus>("expected");
        ImageFields fields;
        fields.payload = pattern(700);
        fields.major = 9;
        const QByteArray good = buildImage(fields);

        ImageFields empty;
        // Dropping the first byte of a bare block leaves 209 bytes, one too few to hold a block at
        // all.
        QTest::newRow("209 bytes") << buildImage(empty).mid(1) << FirmwareMeta::LoadStatus_BadMetaHeader;
        QTest::newRow("empty file") << QByteArray() << FirmwareMeta::LoadStatus_BadMetaHeader;
        ImageFields badMagic = fields;
        // buildImage() computes the digest over the altered field, so the checksum matches here
        // and the header check alone must refuse the image. The format version row works the same
        // way.
        badMagic.magic = 0xdcc811c3u;
        QTest::newRow("wrong magic") << buildImage(badMagic) << FirmwareMeta::LoadStatus_BadMetaHeader;
        ImageFields badVersion = fields;
        badVersion.formatVersion = 2;
        QTest::newRow("format version 2") << buildImage(badVersion) << FirmwareMeta::LoadStatus_BadMetaHeader;
        QTest::newRow("payload byte changed")
            << flipped(good, 350) << FirmwareMeta::LoadStatus_ChecksumFailure;
        // The block starts at 700, behind the payload, and major lies 6 bytes into it. Magic and
        // version are still right, so only the digest can reveal the change.
        QTest::newRow("major changed") << flipped(good, 700 + 6) << FirmwareMeta::LoadStatus_ChecksumFailure;
        // Index 877 is the last byte the digest covers, which guards the end of the hashed range.
        QTest::newRow("reserved byte changed")
            << flipped(good, 700 + 146 + 31) << FirmwareMeta::LoadStatus_ChecksumFailure;
        QTest::newRow("digest byte changed")
            << flipped(good, good.size() - 1) << FirmwareMeta::LoadStatus_ChecksumFailure;
    }
    void load_damagedImage_keepsWholeFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(FirmwareMeta::LoadStatus, expected);
        const QString path = writeFile(QStringLiteral("damaged.fw"), file);
        QVERIFY(!path.isEmpty());

        FirmwareMeta meta;
        QSignalSpy status(&meta, &FirmwareMeta::loadStatusChanged);
        meta.load(path);
        QCOMPARE(meta.loadStatus(), expected);
        QCOMPARE(status.count(), 1);
        // After a refusal payload() holds the complete file, block included, while the fields read
        // as zero or empty. Code that uses the payload has to look at loadStatus() first.
        QCOMPARE(meta.payload(), file);
        QCOMPARE(meta.major(), uint16_t(0));
        QCOMPARE(meta.strings(), QString());
    }

    void load_unreadablePath_givesIOError_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("missing.fw"));
        // A folder exists but cannot be opened for reading as a file, so it has to end in the same
        // status as a missing file.
        QTest::newRow("a folder") << m_dir.path();
    }
    void load_unreadablePath_givesIOError()
    {
        QFETCH(QString, path);
        FirmwareMeta meta;
        // A previous successful load must not leave its payload behind.
        meta.loadData(buildImage(withPayload(pattern(300))));
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_Success);
        QSignalSpy status(&meta, &FirmwareMeta::loadStatusChanged);
        // Only the start of the warning is matched, because the path differs from row to row.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to open firmware ")));
        meta.load(path);
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_IOError);
        QCOMPARE(status.count(), 2); // NoLoadAttempted, then IOError
        QCOMPARE(meta.payload(), QByteArray());
    }

    // No image can be larger than the program flash (258048 bytes) and its 210-byte block: a larger
    // file is refused before it is read, so a file of gigabytes costs no memory. Files beyond the
    // largest image are sparse.
    void load_fileLargerThanAnyImage_isRefusedUnread_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the largest image") << qint64(258048 + 210) << false;
        // This file of 258259 bytes would leave a payload of 258049, one more than fits.
        QTest::newRow("one byte more") << qint64(258048 + 211) << true;
        QTest::newRow("300 MB") << qint64(300) * 1000 * 1000 << true;
        // 2^31 does not fit a signed 32-bit int; cut down to one it would turn negative and slip
        // under an upper limit. The size must be handled in 64 bits.
        QTest::newRow("2 GiB") << (qint64(1) << 31) << true;
        QTest::newRow("5 GiB") << qint64(5) * (qint64(1) << 30) << true;
    }
    void load_fileLargerThanAnyImage_isRefusedUnread()
    {
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        const QString path = m_dir.filePath(QStringLiteral("big.fw"));
        // Each row uses the same file name, so the previous row's file goes first.
        QFile::remove(path);
        if (refused) {
            QFile f(path);
            // resize() sets the length without writing data, and f closes at the end of this
            // scope, before the load.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(size));
        } else {
            QVERIFY(!writeFile(QStringLiteral("big.fw"), buildImage(withPayload(pattern(int(size) - 210)))).isEmpty());
        }
        FirmwareMeta meta;
        QSignalSpy errorChanged(&meta, &FirmwareMeta::loadErrorChanged);
        // The number reported is the size without the 210-byte block: for the file of 258259 bytes
        // the text says 258049. The address is 0x08000000 + 258048 = 0x0803f000.
        const QString message = QStringLiteral("%1: %2 bytes do not fit the logger's program flash (at most "
                                               "258048 bytes, up to address 0x0803f000)")
                                    .arg(path)
                                    .arg(size - 210);
        // Expected only for refused rows, since a message that is announced but never printed
        // fails the test.
        if (refused)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        meta.load(QUrl::fromLocalFile(path).toString());
        if (!refused) {
            QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_Success);
            QCOMPARE(meta.payload().size(), 258048);
            QCOMPARE(meta.loadError(), QString());
            return;
        }
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_IOError);
        QCOMPARE(meta.loadError(), message);
        QCOMPARE(errorChanged.count(), 1);
        QCOMPARE(meta.payload(), QByteArray());
        // The next image loads as usual and clears the refusal.
        meta.loadData(buildImage(withPayload(pattern(300))));
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_Success);
        QCOMPARE(meta.loadError(), QString());
    }

    void loadData_secondImage_replacesTheFirst()
    {
        // Picking another file after a first one: nothing of the first load may remain.
        ImageFields first = withPayload(pattern(1000));
        first.major = 3;
        first.strings = QByteArray("first");
        // Shorter than the first payload, so 290 leftover bytes would show if the old buffer were
        // reused without being cut.
        ImageFields second = withPayload(pattern(710));
        second.major = 4;
        second.strings = QByteArray("second");
        FirmwareMeta meta;
        meta.loadData(buildImage(first));
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_Success);
        QCOMPARE(meta.payload(), pattern(1000));

        meta.loadData(buildImage(second));
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_Success);
        QCOMPARE(meta.payload(), pattern(710));
        QCOMPARE(meta.major(), uint16_t(4));
        QCOMPARE(meta.strings(), QStringLiteral("second"));

        // A damaged second image leaves only its own bytes and a cleared block.
        meta.loadData(flipped(buildImage(first), 5));
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_ChecksumFailure);
        QCOMPARE(meta.payload(), flipped(buildImage(first), 5));
        QCOMPARE(meta.major(), uint16_t(0));
    }

    // The argument of clear() decides about the payload: false keeps it, true empties it too. The
    // block's fields return to zero either way, but no field or payload signal is sent, so
    // anything bound to those signals does not hear about the reset.
    void clear_resetsBlockAndStatus_withoutOtherSignals()
    {
        ImageFields fields = withPayload(pattern(256));
        fields.major = 4;
        FirmwareMeta meta;
        meta.loadData(buildImage(fields));
        // The spies are created after loadData(), so its signals are not counted.
        QSignalSpy status(&meta, &FirmwareMeta::loadStatusChanged);
        QSignalSpy majorSpy(&meta, &FirmwareMeta::majorChanged);
        QSignalSpy payloadSpy(&meta, &FirmwareMeta::payloadChanged);

        meta.clear(false);
        QCOMPARE(meta.major(), uint16_t(0));
        QCOMPARE(meta.payload(), pattern(256));
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_NoLoadAttempted);
        meta.clear(true);
        QCOMPARE(meta.payload(), QByteArray());
        // The first clear() moves the status from Success to NoLoadAttempted; the second finds it
        // there already and sends nothing.
        QCOMPARE(status.count(), 1);
        QCOMPARE(majorSpy.count(), 0);
        QCOMPARE(payloadSpy.count(), 0);
    }

    void setters_notifyOnlyOnChange_exceptStringsAndPayload()
    {
        FirmwareMeta meta;
        QSignalSpy majorSpy(&meta, &FirmwareMeta::majorChanged);
        QSignalSpy minorSpy(&meta, &FirmwareMeta::minorChanged);
        QSignalSpy flagsSpy(&meta, &FirmwareMeta::flagsChanged);
        QSignalSpy stringsSpy(&meta, &FirmwareMeta::stringsChanged);
        QSignalSpy payloadSpy(&meta, &FirmwareMeta::payloadChanged);
        // The second pass repeats the same values. Major, minor and flags stay quiet then, while
        // strings and payload notify on each call, which gives counts of 1 and 2.
        for (int i = 0; i < 2; ++i) {
            meta.setMajor(2);
            meta.setMinor(5);
            meta.setFlags(0x80000001u);
            meta.setStrings(QStringLiteral("same"));
            meta.setPayload(QByteArray("abc"));
        }
        // A real change back to 0 adds the second major signal.
        meta.setMajor(0);
        QCOMPARE(majorSpy.count(), 2);
        QCOMPARE(majorSpy.at(1).at(0).value<uint16_t>(), uint16_t(0));
        QCOMPARE(minorSpy.count(), 1);
        QCOMPARE(flagsSpy.count(), 1);
        QCOMPARE(flagsSpy.at(0).at(0).value<uint32_t>(), 0x80000001u);
        QCOMPARE(stringsSpy.count(), 2);
        QCOMPARE(payloadSpy.count(), 2);
    }

    void setPatchLevel_clearsUpperHalf_andNotifies()
    {
        ImageFields fields = withPayload(pattern(64));
        fields.patchLevel = 0x00050007u;
        FirmwareMeta meta;
        meta.loadData(buildImage(fields));
        QCOMPARE(meta.loadStatus(), FirmwareMeta::LoadStatus_Success);
        QCOMPARE(meta.patchlevel(), uint16_t(7));

        QSignalSpy spy(&meta, &FirmwareMeta::patchLevelChanged);
        meta.setPatchLevel(7);
        // patchlevel() was 7 before and after, yet a signal is due, because the stored 32-bit
        // field went from 0x00050007 to 0x00000007. The repeated call below changes nothing and
        // stays silent.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<uint16_t>(), uint16_t(7));
        meta.setPatchLevel(7);
        QCOMPARE(spy.count(), 1);

        const QString url = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("patch.fw"))).toString();
        QVERIFY(meta.save(url));
        const QByteArray saved = readFile(QUrl(url).toLocalFile());
        // Read from the raw file, behind the 64 payload bytes, because patchlevel() cannot show
        // the upper half.
        QCOMPARE(saved.mid(64 + 10, 4).toHex(' '), QByteArray("07 00 00 00"));
    }

    void setStrings_longText_keepsWholeCharactersOfFirst128Bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QString ascii;
        for (int i = 0; i < 200; ++i)
            ascii.append(QChar('A' + i % 26));
        // Exactly 128 bytes fill the field and leave no room for a closing zero, so reading must
        // stop at the end of the field.
        QTest::newRow("200 ASCII bytes") << ascii << ascii.left(128);
        // 127 ASCII bytes, then a two-byte character that would straddle the end of the field.
        const QString straddling = QString(127, QLatin1Char('x')) + QString::fromUtf8("\xc3\xa9") + QStringLiteral("tail");
        // The two-byte character would take bytes 127 and 128 of a field that ends at 127. It is
        // dropped whole, and the text after it goes too, although one byte is still free.
        QTest::newRow("character across the end") << straddling << QString(127, QLatin1Char('x'));
        // Three-byte characters: 42 of them fill 126 bytes, the 43rd does not fit.
        QString euros;
        for (int i = 0; i < 50; ++i)
            euros += QString::fromUtf8("\xe2\x82\xac");
        // left(42) counts characters, which here make 126 bytes; a 43rd would end at byte 129.
        QTest::newRow("three-byte characters") << euros << euros.left(42);
    }

    void setStrings_longText_keepsWholeCharactersOfFirst128Bytes()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        FirmwareMeta meta;
        meta.setStrings(text);
        QCOMPARE(meta.strings(), kept);

        // Comes after the last setter, because the digest covers the text; a stale one would make
        // the load below end in a checksum failure.
        meta.generateChecksum();
        const QString path = m_dir.filePath(QStringLiteral("strings.fw"));
        QVERIFY(meta.save(QUrl::fromLocalFile(path).toString()));
        const QByteArray block = readFile(path);
        // No payload was set, so the saved file is the block alone and offsets count from 0.
        QCOMPARE(block.size(), 210);
        const QByteArray utf8 = kept.toUtf8();
        QCOMPARE(block.mid(18, utf8.size()), utf8);
        // The unused end of the field must be zero: no bytes in the first row, one in the second,
        // two in the third.
        QCOMPARE(block.mid(18 + utf8.size(), 128 - utf8.size()), QByteArray(128 - utf8.size(), '\0'));
        QCOMPARE(block.mid(146, 32), QByteArray(32, '\0'));

        FirmwareMeta back;
        back.load(path);
        QCOMPARE(back.loadStatus(), FirmwareMeta::LoadStatus_Success);
        QCOMPARE(back.strings(), kept);
    }

    void buildSaveLoad_roundTrip()
    {
        FirmwareMeta built;
        built.setPayload(pattern(3000));
        built.setMajor(2);
        built.setMinor(7);
        built.setPatchLevel(0x1234);
        built.setFlags(FirmwareMeta::MetaFlag_Debug);
        built.setStrings(QString::fromUtf8("R\xc3\xa9lease 2"));
        built.generateChecksum();
        const QString path = m_dir.filePath(QStringLiteral("built.fw"));
        QVERIFY(built.save(QUrl::fromLocalFile(path).toString()));

        // The block's layout, byte for byte.
        const QByteArray file = readFile(path);
        QCOMPARE(file.size(), 3000 + 210);
        QCOMPARE(file.mid(3000, 18).toHex(' '),
            QByteArray("c2 11 c8 dc 01 00 02 00 07 00 34 12 00 00 01 00 00 00"));
        // The length is given explicitly so that the comparison includes the first zero after the
        // 10 bytes of text.
        QCOMPARE(file.mid(3018, 11), QByteArray("R\xc3\xa9lease 2\0", 11));
        QCOMPARE(file.right(32), QCryptographicHash::hash(file.left(3000 + 178), QCryptographicHash::Sha256));

        FirmwareMeta loaded;
        loaded.load(QUrl::fromLocalFile(path).toString());
        QCOMPARE(loaded.loadStatus(), FirmwareMeta::LoadStatus_Success);
        QCOMPARE(loaded.payload(), pattern(3000));
        QCOMPARE(loaded.major(), uint16_t(2));
        QCOMPARE(loaded.minor(), uint16_t(7));
        QCOMPARE(loaded.patchlevel(), uint16_t(0x1234));
        QCOMPARE(loaded.flags(), uint32_t(FirmwareMeta::MetaFlag_Debug));
        QCOMPARE(loaded.strings(), QString::fromUtf8("R\xc3\xa9lease 2"));
    }

    // save() takes file URLs only and must return false before it touches anything. The plain path
    // is the telling case, as it names a file that does exist and whose contents are compared at
    // the end.
    void save_refusesOtherUrls_andKeepsExistingFile()
    {
        FirmwareMeta meta;
        meta.setPayload(QByteArray("new"));
        const QString path = writeFile(QStringLiteral("keep.fw"), QByteArray("old contents"));
        QVERIFY(!meta.save(path)); // a plain path is not a file URL
        QVERIFY(!meta.save(QStringLiteral("http://example.invalid/x.fw")));
        QVERIFY(
            !meta.save(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("no/such/dir/x.fw"))).toString()));
        QCOMPARE(readFile(path), QByteArray("old contents"));
    }
};

// Needs no display, as only a core application is created. The moc include must follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_FirmwareMeta)
#include "tst_FirmwareMeta.moc"
