/*
 * Checks small value types and byte helpers against literal bytes and numbers: the packed sample
 * record, nanosecond times that saturate, the 32-byte text value, and the little-endian accessors
 * with their bounds-checked reader and writer. Table-driven cases come in pairs: a slot ending in
 * _data fills the rows, and Qt Test runs the slot of the same name without the suffix once per
 * row. The tests share no state, since each builds its values locally, so their order does not
 * matter.
 */
#include "FloatVec.h"
#include "LittleEndian.h"
#include "SharedTypes.h"
#include "Uint256.h"
#include "XyzSample.h"

#include <QtTest>
#include <cmath>
#include <cstring>
#include <new>

class tst_CoreTypes : public QObject {
    Q_OBJECT
private slots:
    void xyzSampleTimestamped_hasPackedLayout()
    {
        const XyzSampleTimestamped s{{-1, 2, 3}, TimeTypes::Epoch1970::NanosI64(1)};
        QByteArray bytes(sizeof s, '\0');
        std::memcpy(bytes.data(), &s, sizeof s);
        // Three 16-bit axes take 6 bytes and the 64-bit time follows at once, 14 bytes in all;
        // padding before the time would shift it to offset 8. The copy shows the host's own byte
        // order, so these bytes hold on a little-endian machine.
        QCOMPARE(bytes.toHex(' '), QByteArray("ff ff 02 00 03 00 01 00 00 00 00 00 00 00"));
        QCOMPARE(offsetof(XyzSampleTimestamped, time), size_t(6));
    }

    void xyzSampleTimestamped_buildsAtEveryAddress()
    {
        // The record is packed, so its time sits at any address; a time type that needed 8-byte
        // alignment would be constructed misaligned there (undefined behaviour).
        QCOMPARE(alignof(TimeTypes::Epoch1970::NanosI64), size_t(1));
        QCOMPARE(alignof(TimeTypes::NanosI64), size_t(1));
        // The 8 spare bytes leave room for the largest offset: 7 + 14 = 21 of the 22 bytes. The
        // aligned start makes each offset a known misalignment.
        alignas(8) unsigned char buffer[8 + sizeof(XyzSampleTimestamped)];
        for (size_t offset = 0; offset < 8; ++offset) {
            // Refilled on each pass, so bytes left by the record at the previous offset cannot
            // pass for a correct write.
            std::memset(buffer, 0xAA, sizeof buffer);
            auto *s = new (buffer + offset)
                XyzSampleTimestamped {{-1, 2, 3}, TimeTypes::Epoch1970::NanosI64(1) + TimeTypes::NanosI64(1)};
            const TimeTypes::Epoch1970::NanosI64 t = s->time;
            QCOMPARE(t.nanos, int64_t(2));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer + offset), 14).toHex(' '),
                QByteArray("ff ff 02 00 03 00 02 00 00 00 00 00 00 00"));
        }
    }

    void timeArithmetic_saturatesInsteadOfOverflowing_data()
    {
        QTest::addColumn<qint64>("result");
        QTest::addColumn<qint64>("expected");
        using E = TimeTypes::Epoch1970::NanosI64;
        using S = TimeTypes::NanosI64;
        // The sums are worked out here, while the table is built; the test slot only compares
        // them. The casts to qint64 match the column type, which Qt Test checks for each value
        // streamed into a row.
        QTest::newRow("point + span past the end") << qint64((E(INT64_MAX - 5) + S(0x7FFFFFFF)).nanos) << qint64(INT64_MAX);
        QTest::newRow("point - span past the start") << qint64((E(INT64_MIN + 5) - S(100)).nanos) << qint64(INT64_MIN);
        QTest::newRow("point - point") << qint64((E(INT64_MAX) - E(-1)).nanos) << qint64(INT64_MAX);
        QTest::newRow("span + span") << qint64((S(INT64_MIN) + S(-1)).nanos) << qint64(INT64_MIN);
        QTest::newRow("span - span") << qint64((S(INT64_MIN) - S(1)).nanos) << qint64(INT64_MIN);
        QTest::newRow("in range") << qint64((E(1000) + S(-300)).nanos) << qint64(700);
        QTest::newRow("milliseconds beyond the range") << qint64(S::fromMillis(INT64_MAX / 100).nanos) << qint64(INT64_MAX);
        // The minus binds first, so this is about -9.2e16 ms; a million nanoseconds to each gives
        // about -9.2e22, far below the 64-bit range.
        QTest::newRow("negative milliseconds beyond the range")
            << qint64(E::fromMSecsSinceEpoch(-INT64_MAX / 100).nanos) << qint64(INT64_MIN);
        QTest::newRow("seconds beyond the range") << qint64(S::fromSeconds(1e300).nanos) << qint64(INT64_MAX);
        QTest::newRow("negative seconds beyond the range") << qint64(S::fromSeconds(-1e19).nanos) << qint64(INT64_MIN);
        // NaN fails every ordered comparison, so range checks alone would let it through to an
        // integer conversion that is undefined; the expected result is zero.
        QTest::newRow("not a number of seconds") << qint64(S::fromSeconds(std::nan("")).nanos) << qint64(0);
        QTest::newRow("seconds in range") << qint64(S::fromSeconds(-1.5).nanos) << qint64(-1500000000);
    }
    void timeArithmetic_saturatesInsteadOfOverflowing()
    {
        QFETCH(qint64, result);
        QFETCH(qint64, expected);
        QCOMPARE(result, expected);
    }

    void uint256_toText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("all zero") << QByteArray(32, '\0') << QString();
        // No terminator is stored when the text fills the value, so decoding has to end at byte 32
        // by itself.
        QTest::newRow("full, no zero") << QByteArray(32, 'a') << QString(32, 'a');
        QTest::newRow("stops at first zero")
            << (QByteArray("ab") + QByteArray(1, '\0') + QByteArray("cd") + QByteArray(27, '\0'))
            << QString("ab");
        QTest::newRow("utf-8") << (QByteArray("\xc3\xa9t\xc3\xa9") + QByteArray(27, '\0'))
                               << QString::fromUtf8("\xc3\xa9t\xc3\xa9");
    }
    void uint256_toText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // Only a pointer is passed, without a length, so each row must supply the full 32 bytes.
        const auto v = Network::uint256_t::fromBytes(reinterpret_cast<const uint8_t *>(bytes.constData()));
        QCOMPARE(v.toText(), text);
    }

    void uint256_fromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray(32, '\0');
        QTest::newRow("short") << QString("Meter 7") << (QByteArray("Meter 7") + QByteArray(25, '\0'));
        QTest::newRow("long is cut at 32 bytes") << QString(40, 'x') << QByteArray(32, 'x');
        // A character that does not fit whole is left out, not split into stray bytes.
        QTest::newRow("31 bytes then a two-byte character")
            << (QString(31, 'y') + QString::fromUtf8("\xc3\xa9")) << (QByteArray(31, 'y') + QByteArray(1, '\0'));
        // A euro sign takes three bytes in UTF-8: ten fill 30, an eleventh would need 33, so the
        // last two bytes stay zero.
        QTest::newRow("32 euro signs store ten")
            << QString(32, QChar(0x20AC)) << (QString(10, QChar(0x20AC)).toUtf8() + QByteArray(2, '\0'));
        QTest::newRow("a four-byte character after 29 bytes")
            << (QString(29, 'z') + QString::fromUcs4(U"\U0001F600")) << (QByteArray(29, 'z') + QByteArray(3, '\0'));
        // 28 + 4 is exactly 32, so the character is kept and no terminator follows.
        QTest::newRow("exactly 32 bytes with a four-byte character")
            << (QString(28, 'z') + QString::fromUcs4(U"\U0001F600")) << (QByteArray(28, 'z') + "\xf0\x9f\x98\x80");
    }
    void uint256_fromText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const auto v = Network::uint256_t::fromText(text);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(v.bytes.data()), 32), bytes);
    }

    void uint256_splitCharacterFromTheLogger_decodesAsReplacement()
    {
        // 0xC3 opens a two-byte character whose second byte would be the 33rd. Raw bytes are kept
        // as they came, so the cut shows up only on decoding.
        const QByteArray bytes = QByteArray(31, 'y') + "\xc3";
        const auto v = Network::uint256_t::fromBytes(reinterpret_cast<const uint8_t *>(bytes.constData()));
        QCOMPARE(v.toText(), QString(31, 'y') + QChar(0xFFFD));
    }

    void uint256_equalityIsBytewise()
    {
        auto a = Network::uint256_t::fromText("abc");
        auto b = a;
        QVERIFY(a == b);
        b.bytes[31] = 1; // beyond the text's terminator, still part of the value
        QVERIFY(a != b);
        // Both texts end at the zero after "abc", so equal text does not imply equal values.
        QCOMPARE(a.toText(), b.toText());
    }

    void littleEndian_roundTripsEveryWidth()
    {
        uint8_t buf[8];
        LittleEndian::writeU16(buf, 0x1234);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 2).toHex(), QByteArray("3412"));
        LittleEndian::writeI32(buf, -2);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 4).toHex(), QByteArray("feffffff"));
        QCOMPARE(LittleEndian::readI32(buf), -2);
        // This value needs more than 32 bits, so a round trip that lost the upper half would show.
        LittleEndian::writeI64(buf, -1234567890123LL);
        QCOMPARE(LittleEndian::readI64(buf), -1234567890123LL);
        LittleEndian::writeF32(buf, 1.5f);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buf), 4).toHex(), QByteArray("0000c03f"));
        QCOMPARE(LittleEndian::readF32(buf), 1.5f);
    }

    void littleEndianReader_neverReadsPastEnd()
    {
        const uint8_t data[3] = {1, 2, 3};
        LittleEndian::Reader r(data, sizeof data);
        QCOMPARE(r.u16(), uint16_t(0x0201));
        QVERIFY(!r.overrun());
        // A read that does not fit returns zero rather than a value built from the one byte left,
        // and it uses that byte up, so nothing remains afterwards.
        QCOMPARE(r.u16(), uint16_t(0)); // only one byte left
        QVERIFY(r.overrun());
        QCOMPARE(r.remaining(), size_t(0));
    }

    void littleEndianWriter_dropsWritesPastEnd()
    {
        uint8_t data[3] = {9, 9, 9};
        LittleEndian::Writer w(data, sizeof data);
        w.u16(0x0102);
        // The first write took bytes 0 and 1. This one needs two and finds one, so it is dropped
        // whole: the 9 survives, where a half write would have left 4.
        w.u16(0x0304);
        QVERIFY(w.overrun());
        QCOMPARE(data[2], uint8_t(9));
    }

    void epochNanos_toMSecsTruncates()
    {
        using T = TimeTypes::Epoch1970::NanosI64;
        QCOMPARE(T(1999999).toMSecsSinceEpoch(), int64_t(1));
        // Rounding is toward zero, not down: flooring would give -1 here and -2 for the next case.
        QCOMPARE(T(-1).toMSecsSinceEpoch(), int64_t(0));
        QCOMPARE(T(-1999999).toMSecsSinceEpoch(), int64_t(-1));
        QCOMPARE(T(INT64_MIN).toMSecsSinceEpoch(), INT64_MIN / 1000000);
        QCOMPARE((T(10) - T(3)).nanos, int64_t(7));
    }
};

QTEST_GUILESS_MAIN(tst_CoreTypes)
#include "tst_CoreTypes.moc"
