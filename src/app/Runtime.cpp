/*
 * Gives the UI documents platform services, mostly as thin calls to Qt or to FileNames. The only
 * state is the process-wide build variant and a clock in each instance. Two paths are longer.
 * prepareLocalDatabase() finds the file through localDatabaseFile(), has isSoundDatabase() check
 * it and renames it when the check fails, so it must run before the UI opens that database.
 * executeSystemCommand() hands over to runCommand(), which blocks its caller until the program
 * ends or the time runs out.
 */
#include "Runtime.h"

#include "AppCategory.h"
#include "FileNames.h"

#include <QClipboard>
#include <QDebug>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QCryptographicHash>
#include <QProcess>
#include <QQmlEngine>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {
Runtime::BuildVariant g_variant;

// A fixed locale keeps numbers the same on every system: 1234567 becomes "1,234,567" whatever the
// user's regional settings.
const QLocale &usEnglish()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
} // namespace

// Both flags are false until this runs. The QML properties over them are CONSTANT, so bindings do
// not follow a later change.
void Runtime::setBuildVariant(BuildVariant variant)
{
    g_variant = variant;
}

Runtime::BuildVariant Runtime::buildVariant()
{
    return g_variant;
}

Runtime::Runtime(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

bool Runtime::isMobile() const
{
    return g_variant.isMobile;
}

bool Runtime::isFactoryBuild() const
{
    return g_variant.isFactoryBuild;
}

QString Runtime::findUnusedFileName(QString originalName) const
{
    return FileNames::findUnusedFileName(originalName);
}

QString Runtime::deviceNamePrefix(QString deviceName) const
{
    return FileNames::deviceNamePrefix(deviceName);
}

QStringList Runtime::enumerateSerialPorts() const
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names.append(port.portName());
    return names;
}

QString Runtime::replaceDotExt(QString file, QString replacement) const
{
    return FileNames::replaceDotExt(file, replacement);
}

// Keeps a relative path relative: "logs/a.log" gives "logs" and "a.log" gives ".". parentFolder()
// resolves against the current directory instead.
QString Runtime::pathFromFile(QString file) const
{
    return QFileInfo(file).path();
}

QString Runtime::filenameFromFile(QString fullFilePath) const
{
    return QDir::toNativeSeparators(QFileInfo(fullFilePath).fileName());
}

QString Runtime::urlFromLocalFile(QString file) const
{
    return QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded(QUrl::FullyEncoded));
}

QString Runtime::urlToLocalFile(QString url) const
{
    // A URL that is not a file URL gives an empty string.
    return QUrl(url, QUrl::TolerantMode).toLocalFile();
}

QString Runtime::parentFolder(QString file) const
{
    return QFileInfo(file).absolutePath();
}

QString Runtime::parentFolderIfFile(QString file) const
{
    const QFileInfo info(file);
    // A folder, or a path that does not exist, comes back as it was given.
    return info.isFile() ? info.absolutePath() : info.filePath();
}

double Runtime::secondsSinceStart() const
{
    return double(m_clock.nsecsElapsed()) / 1e9;
}

QString Runtime::localeFormatInteger(qlonglong value) const
{
    return usEnglish().toString(value);
}

QString Runtime::localeFormatDouble(double value, int precision) const
{
    return usEnglish().toString(value, 'f', precision);
}

QString Runtime::defaultLogFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/VantrelUtility");
}

QString Runtime::defaultFlashFolder() const
{
    return QCoreApplication::applicationDirPath();
}

QString Runtime::loadFileAsString(QString url) const
{
    // The argument goes to QFile unchanged, so it has to be a file path or a resource path
    // starting with ":/", not a "file:" URL. An empty result can mean an empty file or one that
    // did not open.
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcApp).noquote() << "Could not open file" << url;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

QString Runtime::localDatabaseFile(const QString &name) const
{
    // Only an object that belongs to a QML engine has one here; an instance created directly in
    // C++ gets an empty path.
    const QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return QString();
    // The file name the local storage gives a database: the MD5 of its name.
    const QByteArray id = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex();
    return engine->offlineStoragePath() + QStringLiteral("/Databases/") + QString::fromLatin1(id)
        + QStringLiteral(".sqlite");
}

QString Runtime::localDataFile(const QString &name) const
{
    const QQmlEngine *engine = qmlEngine(this);
    return engine ? engine->offlineStoragePath() + QLatin1Char('/') + name : QString();
}

namespace {

// True when SQLite can read the file as a database and finds nothing wrong in it.
bool isSoundDatabase(const QString &file)
{
    // A connection name of its own keeps the check apart from other connections in the process.
    const QString connection = QStringLiteral("vantrel-check-") + file;
    bool sound = false;
    {
        // The inner block destroys the query and the database handle before removeDatabase(),
        // which otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        // Read-only mode also keeps SQLite from creating the file when it is missing.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            // SQLite reads the file's content only with the first statement, so a file that is no
            // database can pass open() and fail here. A sound one yields the single row "ok".
            sound = query.exec(QStringLiteral("PRAGMA quick_check")) && query.next()
                && query.value(0).toString() == QLatin1String("ok");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return sound;
}

} // namespace

QVariantMap Runtime::prepareLocalDatabase(const QString &name) const
{
    QVariantMap result {{QStringLiteral("movedTo"), QString()}, {QStringLiteral("problem"), QString()}};
    const QString file = localDatabaseFile(name);
    // Both entries stay empty when there is no engine, no file yet or nothing wrong, so the caller
    // can go on to open the database.
    if (file.isEmpty() || !QFileInfo::exists(file) || isSoundDatabase(file))
        return result;
    const QString aside = file + QStringLiteral(".damaged");
    // QFile::rename() does not overwrite, so an earlier ".damaged" file would make it fail.
    QFile::remove(aside);
    if (!QFile::rename(file, aside)) {
        qCWarning(lcApp).noquote() << "Damaged settings database cannot be moved aside [file:" + file + "]";
        result.insert(QStringLiteral("problem"), QStringLiteral("The settings database is damaged and cannot be moved aside."));
        return result;
    }
    qCInfo(lcApp).noquote() << "Damaged settings database moved aside [file:" + aside + "]";
    result.insert(QStringLiteral("movedTo"), QDir::toNativeSeparators(aside));
    return result;
}

bool Runtime::requestReadPermissions() const
{
    return true;
}

bool Runtime::requestWritePermissions() const
{
    return true;
}

void Runtime::setClipboard(QString string) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(string);
}

int Runtime::executeSystemCommand(QString command) const
{
    return runCommand(command, CommandTimeoutMs);
}

int Runtime::runCommand(const QString &command, int timeoutMs)
{
    // Words are split at white space alone and quotes have no meaning, so "tool a  b" runs tool
    // with "a" and "b", and no argument can contain a space.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QStringList words = command.trimmed().split(whiteSpace, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return -1;
    const QString program = words.takeFirst();

    QProcess process;
    // The program's output goes straight to this process's own output and is not collected.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, words);
    // Waiting for the start has Qt's default limit, which comes on top of timeoutMs.
    if (!process.waitForStarted()) {
        qCDebug(lcApp).noquote() << "Command could not start [program:" + program + "]";
        return -1;
    }
    if (!process.waitForFinished(timeoutMs)) {
        qCDebug(lcApp).noquote() << "Command stopped after" << timeoutMs << "ms [program:" + program + "]";
        process.kill();
        // Waits for the killed program to end, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished();
        return -1;
    }
    // After a crash the exit code means nothing, so it is not passed on.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
