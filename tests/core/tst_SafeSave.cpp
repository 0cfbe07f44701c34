#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// A file-size limit stands for a full disk: writes past it fail with EFBIG (SIGXFSZ ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
        : m_signal(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    bool active() const { return m_active; }

private:
    void (*m_signal)(int);
    rlimit m_saved {};
    bool m_active = false;
};

} // namespace

class tst_SafeSave : public QObject {
    Q_OBJECT

private slots:
    // Whatever goes wrong before the rename, the earlier file stays whole and nothing is left beside
    // it. The small write sits in the file's buffer until the last flush: the case that a plain
    // QSaveFile commit reports as a success with an empty or short target.
    void failure_keepsTheEarlierFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<bool>("commits");
        QTest::newRow("small write, disk full at the last flush") << 1000 << true << true;
        QTest::newRow("large write, disk full while writing") << 200000 << true << true;
        QTest::newRow("dropped without commit") << 1000 << false << false;
    }
    void failure_keepsTheEarlierFile()
    {
        QFETCH(int, size);
        QFETCH(bool, limited);
        QFETCH(bool, commits);
        QTemporaryDir dir;
        const QString path = dir.filePath("out.csv");
        writeFile(path, "earlier content");
        {
            SafeSave save(path);
            QVERIFY(save.open());
            bool written = true;
            bool committed = false;
            {
                std::unique_ptr<FileSizeLimit> limit;
                if (limited) {
                    limit = std::make_unique<FileSizeLimit>(64);
                    QVERIFY(limit->active());
                }
                written = save.write(QByteArray(size, 'x'));
                if (commits)
                    committed = save.commit();
            }
            QVERIFY(!committed);
            if (limited) {
                QCOMPARE(written, size < 16384); // only a write past the buffer fails at once
                QCOMPARE(save.errorString(), QString::fromLocal8Bit(std::strerror(EFBIG)));
            }
        }
        QCOMPARE(readAll(path), QByteArray("earlier content"));
        QCOMPARE(filesIn(dir.path()), QStringList {"out.csv"});
    }

    // A new file gets the mode of every new file (the umask's), so a colleague on a shared folder
    // can read it; a replaced file keeps its own mode.
    void mode_isTheUmasksOrTheReplacedFilesOwn_data()
    {
        QTest::addColumn<int>("umaskBits");
        QTest::addColumn<int>("earlierMode"); // -1: no earlier file
        QTest::addColumn<int>("expected");
        QTest::newRow("new, umask 022") << 022 << -1 << 0644;
        QTest::newRow("new, umask 027") << 027 << -1 << 0640;
        QTest::newRow("new, umask 077") << 077 << -1 << 0600;
        QTest::newRow("replacing a 0600 file, umask 022") << 022 << 0600 << 0600;
        QTest::newRow("replacing a 0664 file, umask 077") << 077 << 0664 << 0664;
    }
    void mode_isTheUmasksOrTheReplacedFilesOwn()
    {
        QFETCH(int, umaskBits);
        QFETCH(int, earlierMode);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xlsx");
        if (earlierMode >= 0) {
            writeFile(path, "earlier");
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(earlierMode)), 0);
        }
        const mode_t previous = ::umask(mode_t(umaskBits));
        SafeSave save(path);
        const bool opened = save.open();
        ::umask(previous);
        QVERIFY(opened);
        QVERIFY(save.write("new content"));
        QVERIFY2(save.commit(), qPrintable(save.errorString()));
        QCOMPARE(readAll(path), QByteArray("new content"));
        QCOMPARE(int(modeOf(path)), expected);
    }

    // A library that writes the file itself by name writes the partial file; the commit then puts
    // its bytes in place.
    void writtenByName_isCommitted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.bin");
        writeFile(path, "earlier");
        SafeSave save(path);
        QVERIFY(save.open());
        const QString partial = save.handOverPartialFile();
        QVERIFY(!partial.isEmpty() && partial != path);
        QCOMPARE(QFileInfo(partial).absolutePath(), QFileInfo(path).absolutePath());
        writeFile(partial, "by name");
        QVERIFY(save.commit());
        QCOMPARE(readAll(path), QByteArray("by name"));
        QCOMPARE(filesIn(dir.path()), QStringList {"out.bin"});
    }

    // Saving through a symbolic link replaces the file it points to; the link stays a link.
    void symbolicLink_replacesTheFileItPointsTo()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath("real.csv");
        const QString link = dir.filePath("link.csv");
        writeFile(real, "earlier");
        QVERIFY(QFile::link(real, link));
        SafeSave save(link);
        QVERIFY(save.open());
        QVERIFY(save.write("new"));
        QVERIFY(save.commit());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(real), QByteArray("new"));
    }

    void refusedTargets_failToOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("in a missing folder") << "missing/out.csv";
    }
    void refusedTargets_failToOpen()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        SafeSave save(dir.filePath(name));
        QVERIFY(!save.open());
        QVERIFY(!save.errorString().isEmpty());
        QVERIFY(!save.write("x"));
        QVERIFY(!save.commit());
        QCOMPARE(filesIn(dir.path()), QStringList {});
    }
};

QTEST_GUILESS_MAIN(tst_SafeSave)
#include "tst_SafeSave.moc"
