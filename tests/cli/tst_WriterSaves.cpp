// Every file the programs write, by each of its writers: saved while the disk is full (a file-size
// limit stands for it), where outputs smaller than the file buffer reach the disk only at the last
// flush, which is where a failure used to pass for a success and leave an empty or short file; and
// the mode a new file gets.

#include "DownloadLedger.h"
#include "FileRecording.h"
#include "FirmwareMeta.h"
#include "PulseLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Nanos = TimeTypes::Epoch1970::NanosI64;

constexpr rlim_t kLimit = 100; // bytes: below every output of the table
constexpr qint64 kFileBuffer = 16384; // QFile's write buffer

const QDateTime kEarliest = QDateTime::fromMSecsSinceEpoch(-8640000000000000LL);
const QDateTime kLatest = QDateTime::fromMSecsSinceEpoch(8640000000000000LL);

void fillLog(PulseLog &log)
{
    const int64_t t0 = 1709283600000000000LL; // 2024-03-01 09:00 UTC
    for (int i = 0; i < 40; ++i) {
        log.addPulsesNoSignal(Nanos(t0 + i * 1700000000LL), 1 + i % 3);
        log.addEnvironmentReadingNoSignal(Nanos(t0 + i * 60000000000LL), {3.3f, 21.5f});
    }
    log.appendRawDataNoSignal(QByteArray(520, '\x5a'));
    log.setMetaData({{QStringLiteral("Logger Serial"), QStringLiteral("A12")},
        {QStringLiteral("Customer Name"), QStringLiteral("Harbour Street Laundry")}});
}

// One writer: saves into folder and says where the file went.
struct Save {
    bool ok = false;
    QString target;
};
using Writer = std::function<Save(const QString &folder)>;

Save exportTo(const QString &folder, const QString &name, const std::function<bool(PulseLog &, const QString &)> &fn)
{
    PulseLog log;
    fillLog(log);
    const QString path = QDir(folder).filePath(name);
    return {fn(log, path), path};
}

struct Row {
    const char *name;
    Writer writer;
    const char *warning; // the log line a failed save writes, or null
};

const std::vector<Row> &rows()
{
    static const std::vector<Row> table {
        {"metadata CSV",
            [](const QString &f) {
                return exportTo(f, "meta.csv", [](PulseLog &l, const QString &p) { return l.exportMetaDataCsv(p); });
            },
            "^Failed to write .*meta\\.csv File too large$"},
        {"revolutions CSV",
            [](const QString &f) {
                return exportTo(f, "revs.csv",
                    [](PulseLog &l, const QString &p) { return l.exportPulsesCsv(p, kEarliest, kLatest); });
            },
            "^Failed to write .*revs\\.csv File too large$"},
        {"environment CSV",
            [](const QString &f) {
                return exportTo(f, "env.csv",
                    [](PulseLog &l, const QString &p) { return l.exportEnvironmentCsv(p, kEarliest, kLatest); });
            },
            "^Failed to write .*env\\.csv File too large$"},
        {"grouped CSV",
            [](const QString &f) {
                return exportTo(f, "grouped.csv", [](PulseLog &l, const QString &p) {
                    return l.exportGroupedCsv(p, 10000, "G", 0.1, 0, 10, kEarliest, kLatest);
                });
            },
            "^Failed to write .*grouped\\.csv File too large$"},
        {"RK210",
            [](const QString &f) {
                return exportTo(f, "rk210.csv", [](PulseLog &l, const QString &p) {
                    return l.exportRK210(p, 60000, "G", 0.1, 0, 10, kEarliest, kLatest);
                });
            },
            "^Failed to write .*rk210\\.csv File too large$"},
        {"workbook",
            [](const QString &f) {
                return exportTo(f, "book.xlsx", [](PulseLog &l, const QString &p) {
                    return l.exportXLSX(p, 60000, "G", 0.1, 0, 10, kEarliest, kLatest);
                });
            },
            "^XLSX error [1-9][0-9]*$"},
        {"raw save",
            [](const QString &f) {
                return exportTo(f, "log.rlog", [](PulseLog &l, const QString &p) { return l.saveRaw(p); });
            },
            "^Failed to write .*log\\.rlog File too large$"},
        {"download ledger",
            [](const QString &f) {
                DownloadLedger ledger(QStringLiteral("A12"), f);
                for (uint32_t i = 0; i < 3; ++i)
                    ledger.record(DownloadLedger::sessionKey(i, 4096 * i, 1709283600000LL + i),
                        QStringLiteral("/home/tech/sessions/%1.rlog").arg(i));
                return Save {ledger.save(), ledger.filePath()};
            },
            nullptr},
        {"firmware image",
            [](const QString &f) {
                FirmwareMeta meta;
                meta.setPayload(QByteArray(1024, '\x11'));
                meta.setMajor(2);
                meta.generateChecksum();
                const QString path = QDir(f).filePath("image.fw");
                return Save {meta.save(QUrl::fromLocalFile(path).toString()), path};
            },
            nullptr},
        {"capture",
            [](const QString &f) {
                FileRecording recording;
                for (int i = 0; i < 50; ++i)
                    recording.addSample({{int16_t(i), int16_t(-i), 7}, Nanos(i * 2500000LL)});
                const QString path = QDir(f).filePath("capture.csv");
                return Save {recording.save(path), path};
            },
            nullptr},
    };
    return table;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class tst_WriterSaves : public QObject {
    Q_OBJECT

private slots:
    void smallSave_onFullDisk_failsAndKeepsTheEarlierFile_data()
    {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < rows().size(); ++i)
            QTest::newRow(rows()[i].name) << int(i);
    }
    void smallSave_onFullDisk_failsAndKeepsTheEarlierFile()
    {
        QFETCH(int, row);
        const Row &r = rows()[size_t(row)];

        // Without the limit the save works, and its output lies between the limit and the buffer.
        QTemporaryDir free;
        const Save done = r.writer(free.path());
        QVERIFY(done.ok);
        const qint64 size = QFileInfo(done.target).size();
        QVERIFY2(size > qint64(kLimit) && size < kFileBuffer, qPrintable(QString::number(size)));

        QTemporaryDir full;
        const Save earlier = r.writer(full.path()); // the same name, written before the disk filled
        QVERIFY(earlier.ok);
        QFile old(earlier.target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("earlier content") > 0);
        old.close();
        const QStringList before = filesIn(QFileInfo(earlier.target).absolutePath());

        if (r.warning)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString::fromLatin1(r.warning)));
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN); // writes fail with EFBIG instead
        rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit limited = saved;
        limited.rlim_cur = kLimit;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        const Save failed = r.writer(full.path());
        QVERIFY(setrlimit(RLIMIT_FSIZE, &saved) == 0);
        std::signal(SIGXFSZ, previousSignal);

        QVERIFY(!failed.ok);
        QCOMPARE(failed.target, earlier.target);
        QCOMPARE(readAll(failed.target), QByteArray("earlier content"));
        QCOMPARE(filesIn(QFileInfo(failed.target).absolutePath()), before);
    }

    // A new file gets the mode the umask gives every new file (the workbook too, whose library
    // writes it under another name first), so a colleague on a shared folder can open it.
    void newFile_getsTheUmasksMode_data() { smallSave_onFullDisk_failsAndKeepsTheEarlierFile_data(); }
    void newFile_getsTheUmasksMode()
    {
        QFETCH(int, row);
        QTemporaryDir dir;
        const mode_t previous = ::umask(027);
        const Save done = rows()[size_t(row)].writer(dir.path());
        ::umask(previous);
        QVERIFY(done.ok);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(done.target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0640);
    }
};

QTEST_GUILESS_MAIN(tst_WriterSaves)
#include "tst_WriterSaves.moc"
