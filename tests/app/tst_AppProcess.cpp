/*
 * Starts the built program as a child process and judges it by its exit state and by the log files
 * it leaves behind. init() makes a new temporary home for every test slot, and prepare() points
 * the child's environment at it, so the paths from runLogPath() and repairLogPath() belong to that
 * run alone. An ordinary start is expected to write only the run log, a repair start only the
 * repair log.
 */
#include "AppEntry.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The real vantrel-utility, each run with its own home and data folders.
class tst_AppProcess : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    // Follows the XDG_DATA_HOME value set in prepare(); the two must name the same data folder.
    QString appFolder() const { return m_home->filePath(QStringLiteral("data/Kestrune/Vantrel Utility")); }
    QString runLogPath() const { return appFolder() + QStringLiteral("/runlog.txt"); }
    QString repairLogPath() const { return appFolder() + QStringLiteral("/ftdi-fix.txt"); }

    void prepare(QProcess &process, const QStringList &arguments)
    {
        const QString runtimeDir = m_home->filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtimeDir);
        // XDG_RUNTIME_DIR must be accessible to its owner alone; Qt complains about other
        // permissions.
        QFile::setPermissions(
            runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home->path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home->filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        // Lets the program run without a display or a graphics driver.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_home->path());
        process.setProgram(QStringLiteral(VANTREL_UTILITY));
        process.setArguments(arguments);
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void seed(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // About 6 KB (200 lines of 31 bytes), so a log that overwrites without truncating is
        // likely to leave stale text at the end.
        for (int i = 0; i < 200; ++i)
            file.write("stale line from an earlier run\n");
    }

private slots:
    // The font lookup in the self-test slot reads this process's own resources.
    void initTestCase() { AppEntry::initResources(); }

    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
    }

    void selfTest_loadsRootDocumentIntoFreshLog()
    {
        seed(runLogPath());
        QProcess process;
        prepare(process, {QStringLiteral("--self-test")});
        process.start();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        const QString log = QString::fromLocal8Bit(readAll(runLogPath()));
        QVERIFY2(!log.contains(QLatin1String("stale")), qPrintable(log));
        // A missing font is reported once each; nothing in loading the UI warns.
        int missingFonts = 0;
        for (const char *font : {":/SourceCodePro-Regular.otf", ":/Pixeled.ttf"})
            missingFonts += QFile::exists(QString::fromLatin1(font)) ? 0 : 1;
        QCOMPARE(log.count(QStringLiteral("[Debug]: failure registering font\n")), missingFonts);
        // Matches the severity tag of a warning, critical or fatal line; debug lines are allowed.
        QVERIFY2(
            !log.contains(QRegularExpression(QStringLiteral("\\[(Warn |Crit |Fatal)\\]"))), qPrintable(log));
        QVERIFY(!QFileInfo::exists(repairLogPath()));
    }

    void fixftdiWithoutRequest_runsTheInteractiveProgram()
    {
        QProcess process;
        prepare(process, {QStringLiteral("fixftdi")});
        process.start();
        QVERIFY(process.waitForStarted());
        // The log appearing shows that start-up got as far as opening it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runLogPath()), 30000);
        // The repair mode would have exited at once; the window keeps this one running.
        QTest::qWait(500);
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(repairLogPath()));
        // The window would stay open for good, so the child is ended by force and its exit status
        // is not checked.
        process.kill();
        QVERIFY(process.waitForFinished());
    }

    void fixftdiWithRequest_runsOnlyTheRepair()
    {
        seed(repairLogPath());
        QProcess process;
        // The request is passed as Base64 text, which keeps the backslashes of the key path out of
        // the argument.
        prepare(process,
            {QStringLiteral("fixftdi"),
                QString::fromLatin1(QByteArray("SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS").toBase64())});
        process.start();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // No adapter can be repaired on this machine.
        QCOMPARE(process.exitCode(), 1);

        QVERIFY(QFileInfo::exists(repairLogPath()));
        const QByteArray log = readAll(repairLogPath());
        QVERIFY2(!log.contains("stale"), log.constData());
        QVERIFY2(!log.contains("failure registering font"), log.constData());
        // No run log means the ordinary start-up path was not taken.
        QVERIFY(!QFileInfo::exists(runLogPath()));
    }
};

QTEST_GUILESS_MAIN(tst_AppProcess)
#include "tst_AppProcess.moc"
