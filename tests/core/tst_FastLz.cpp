/*
 * Checks the compressor and decompressor against stored reference sectors, generated input and
 * hand-written broken blocks. Both helpers cut their buffer to the length the codec returns, so a
 * refused block appears as an empty array, and the tests compare with that. Compressed bytes are
 * not compared with the reference, because a different choice of matches is equally valid; what
 * counts is the level, the size and the decoded result.
 */
#include "FastLz.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// The default capacity is 528, the size of the plain sectors in the vector file. Other sizes must
// be passed in.
QByteArray decode(const QByteArray &in, size_t capacity = 528)
{
    QByteArray out(int(capacity), '\0');
    const size_t n = FastLz::decompress(reinterpret_cast<const uint8_t *>(in.constData()), size_t(in.size()),
                                        reinterpret_cast<uint8_t *>(out.data()), capacity);
    out.truncate(int(n));
    return out;
}

// compress() is given no capacity, so the buffer must be sized with maxCompressedSize()
// beforehand.
QByteArray encode(int level, const QByteArray &in)
{
    QByteArray out(int(FastLz::maxCompressedSize(size_t(in.size()))), '\0');
    const size_t n = FastLz::compress(level, reinterpret_cast<const uint8_t *>(in.constData()), size_t(in.size()),
                                      reinterpret_cast<uint8_t *>(out.data()));
    out.truncate(int(n));
    return out;
}

} // namespace

class tst_FastLz : public QObject {
    Q_OBJECT
private slots:
    // Sectors compressed by the reference compressor (shared golden vectors).
    void referenceVectors_decodeToPlainAndRoundTrip_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("compressed");
        // The folder is a string macro joined to the file name at compile time. Each line of the
        // file is one JSON object with the data in hex.
        QFile f(QStringLiteral(VANTREL_VECTORS_DIR "/fastlz-sectors.jsonl"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        int rows = 0;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const int level = o.value("level").toInt();
            QTest::newRow(qPrintable(QString("%1-L%2").arg(o.value("name").toString()).arg(level)))
                << level << QByteArray::fromHex(o.value("plain").toString().toLatin1())
                << QByteArray::fromHex(o.value("compressed").toString().toLatin1());
            ++rows;
        }
        // A shortened vector file would otherwise pass with fewer rows.
        QVERIFY(rows >= 14);
    }
    void referenceVectors_decodeToPlainAndRoundTrip()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, compressed);
        QCOMPARE(plain.size(), 528);
        // The top three bits of the first byte hold the level minus one: 0x20 >> 5 is 1, so level
        // 2.
        QCOMPARE((uint8_t(compressed[0]) >> 5) + 1, level);
        QCOMPARE(decode(compressed), plain);

        // A literal run holds at most 32 bytes behind one control byte. 528 bytes need 17 runs, so
        // the worst size is 528 + 17 = 545.
        const QByteArray ours = encode(level, plain);
        QCOMPARE((uint8_t(ours[0]) >> 5) + 1, level);
        QCOMPARE(decode(ours), plain);
        // Ours never does worse than literal runs, and gains wherever the reference did.
        QVERIFY(ours.size() <= 545);
        if (compressed.size() < 528)
            QVERIFY2(ours.size() < 528, qPrintable(QString::number(ours.size())));
    }

    void compress_roundTripsLongAndFarInput_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("plain");
        QByteArray runs(20000, 'a'); // matches longer than level 1 can express in one go
        QByteArray mixed;
        // The fixed seed gives the same input on each run.
        QRandomGenerator rng(7);
        QByteArray chunk(700, '\0');
        for (auto &c : chunk)
            c = char(rng.bounded(256));
        // The random chunk hardly matches within itself, so the matches lie in its earlier copies,
        // 700 + 13 * i bytes back: 700 at first, 1064 for the last copy.
        for (int i = 0; i < 30; ++i)
            mixed += chunk + QByteArray(i * 13, char(i)); // repeats beyond short distances
        for (int level : {1, 2}) {
            QTest::newRow(qPrintable(QString("runs-L%1").arg(level))) << level << runs;
            QTest::newRow(qPrintable(QString("mixed-L%1").arg(level))) << level << mixed;
            QTest::newRow(qPrintable(QString("one-byte-L%1").arg(level))) << level << QByteArray("x");
        }
    }
    void compress_roundTripsLongAndFarInput()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, plain);
        const QByteArray c = encode(level, plain);
        QVERIFY(!c.isEmpty());
        QCOMPARE(decode(c, size_t(plain.size())), plain);
        QCOMPARE(decode(c, size_t(plain.size()) - 1), QByteArray()); // one byte short: refused whole
    }

    void decompress_rejectsMalformedBlocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        // 0x40 >> 5 is 2, but only 0 and 1 name a level.
        QTest::newRow("level bits 2") << QByteArray::fromHex("4061");
        QTest::newRow("level bits 7") << QByteArray::fromHex("e061");
        // Control byte 0x04 announces five literals, and only one follows.
        QTest::newRow("literal run past input") << QByteArray::fromHex("0461");
        // After the single literal "a", distance byte 1 points two bytes back, where only one byte
        // has been written.
        QTest::newRow("match before start") << QByteArray::fromHex("0061" "2001");
        QTest::newRow("match missing distance, level 2") << QByteArray::fromHex("2061" "20");
        // 0xe0 marks a long match, which takes a length byte and then a distance byte; here the
        // input ends after the length.
        QTest::newRow("long match missing bytes, level 1") << QByteArray::fromHex("0061" "e001");
        // Here even the length byte is missing.
        QTest::newRow("long match missing bytes, level 2") << QByteArray::fromHex("2061" "e0");
        QTest::newRow("empty") << QByteArray();
    }
    void decompress_rejectsMalformedBlocks()
    {
        QFETCH(QByteArray, block);
        QCOMPARE(decode(block), QByteArray());
    }

    // The match overlaps its own output: only one byte exists when it starts, so the copy must go
    // forward byte by byte, reading what it has just written.
    void decompress_distanceZeroRepeatsLastByte()
    {
        // literal 'a', then a match of length 5 (ctrl 3<<5) at distance byte 0: "aaaaaa"
        QCOMPARE(decode(QByteArray::fromHex("0061" "6000")), QByteArray("aaaaaa"));
        // the same at level 2
        QCOMPARE(decode(QByteArray::fromHex("2061" "6000")), QByteArray("aaaaaa"));
    }

    // One byte more than the room given makes the whole block fail; no shortened result is
    // returned.
    void decompress_outputCapacityIsAHardBound()
    {
        const QByteArray c = encode(1, QByteArray(529, 'z'));
        QCOMPARE(decode(c, 528), QByteArray());
        QCOMPARE(decode(c, 529), QByteArray(529, 'z'));
    }
};

QTEST_GUILESS_MAIN(tst_FastLz)
#include "tst_FastLz.moc"
