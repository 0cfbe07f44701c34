// The file-name rules the tool and the screens share: first free names, suffix replacement, and the
// names of downloaded sessions.

#include "FileNames.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the pure naming rules against literal expected names and the free-name search against
// real files in a temporary folder. The session-name cases are table driven: sessionFileName_data
// fills the rows and sessionFileName runs once for each of them.
class TestFileNames : public QObject {
    Q_OBJECT

private slots:
    void findUnusedFileName_skipsExistingNames()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath(QStringLiteral("a.csv"));
        QCOMPARE(FileNames::findUnusedFileName(a), a);
        // Each file is created empty and closed as its QFile leaves scope. With the plain name and
        // number 2 both taken, the search must go on to 3.
        for (const char *name : {"a.csv", "a (2).csv"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(FileNames::findUnusedFileName(a), dir.filePath(QStringLiteral("a (3).csv")));

        // Without a suffix the candidate ends in a bracket and a dot.
        const QString plain = dir.filePath(QStringLiteral("plain"));
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(FileNames::findUnusedFileName(plain), dir.filePath(QStringLiteral("plain (2).")));
    }

    void replaceDotExt_replacesFromTheLastDot()
    {
        // The last dot goes too, so the replacement brings its own dot or, as here, text that
        // comes before it.
        QCOMPARE(FileNames::replaceDotExt(QStringLiteral("/logs/x.rlog"), QStringLiteral("_metadata.csv")),
            QStringLiteral("/logs/x_metadata.csv"));
        QCOMPARE(FileNames::replaceDotExt(QStringLiteral("/logs/x.tar.gz"), QStringLiteral(".csv")),
            QStringLiteral("/logs/x.tar.csv"));
    }

    void sessionFileName_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<uint>("index");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QString>("expected");
        // The index is padded to four digits, so 7 becomes 0007, while 12345 below keeps all five.
        // Dots turn into underscores in the device part but stay in the slot part, as the
        // separators row shows.
        QTest::newRow("named") << "Pump 3.A" << 7u << "site" << 1u << "Pump_3_A_0007_site.rlog";
        QTest::newRow("unnamed") << "" << 7u << "" << 1u << "0007_unnamed.rlog";
        QTest::newRow("other type") << "L:1" << 12345u << "x" << 2u << "L_1_12345_x.unknown";
        QTest::newRow("tab in name") << "a\tb" << 0u << "s" << 1u << "a_b_0000_s.rlog";
        // A name from the logger never leaves the chosen folder.
        QTest::newRow("separators") << "../up" << 1u << "../../etc/x" << 1u << "___up_0001_.._.._etc_x.rlog";
        // Names from the logger may hold anything; the file must still be copyable to any disk or share.
        QTest::newRow("control characters") << "A\x1b]0;x\x07" "B" << 2u << "s\x1b[2J\r\nt\x7f\u0085" << 1u
                                            << "A_]0;x_B_0002_s_[2J__t__.rlog";
        // Each refused character gives one underscore and runs are not merged: the five after z
        // become five underscores.
        QTest::newRow("characters other systems refuse")
            << "a*b?c\"d<e>f|g" << 3u << "x:y*z?\"<>|" << 1u << "a_b_c_d_e_f_g_0003_x_y_z_____.rlog";
    }
    void sessionFileName()
    {
        QFETCH(QString, device);
        QFETCH(uint, index);
        QFETCH(QString, slot);
        QFETCH(uint, type);
        QFETCH(QString, expected);
        QCOMPARE(FileNames::sessionFileName(device, index, slot, type), expected);
    }

    void withoutControlCharacters_keepsEverythingElse()
    {
        // Without a second argument each control character, tab and newline included, becomes
        // U+FFFD. The asterisk stays, though sessionFileName replaces it.
        QCOMPARE(FileNames::withoutControlCharacters(QStringLiteral("Pump\x1b]0;x\x07\n\tOk \u00e9*")),
            QStringLiteral("Pump\ufffd]0;x\ufffd\ufffd\ufffdOk \u00e9*"));
        QCOMPARE(FileNames::withoutControlCharacters(QStringLiteral("a\u009bb"), QLatin1Char('_')),
            QStringLiteral("a_b"));
    }

    // The bidirectional format characters count as control characters, their neighbours do not.
    void bidirectionalFormats_areControlCharacters()
    {
        QString formats;
        for (char16_t u :
            {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069})
            formats += QChar(u);
        // The replacement is one for one, so eleven format characters give eleven underscores.
        QCOMPARE(
            FileNames::withoutControlCharacters(formats, QLatin1Char('_')), QString(formats.size(), '_'));
        // Most of these sit just outside the ranges above, such as U+200D before U+200E and U+202F
        // after U+202E; U+05D0 is an ordinary right-to-left letter.
        const QString neighbours = QStringLiteral("\u200D\u2010\u2029\u202F\u2065\u206A\u05D0");
        QCOMPARE(FileNames::withoutControlCharacters(neighbours, QLatin1Char('_')), neighbours);
        QCOMPARE(FileNames::sessionFileName(
                     QStringLiteral("Pump\u202Egpj.exe"), 1, QStringLiteral("\u2066x\u2069"), 1),
            QStringLiteral("Pump_gpj_exe_0001__x_.rlog"));
    }
};

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_FileNames.moc"
