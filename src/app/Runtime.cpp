/*
 * Wraps Qt services and the FileNames helpers in calls that take and return plain strings and
 * numbers. The build constants sit in one process-wide variable shared by all instances, while an
 * instance itself holds just the clock started in its constructor. Failures come back as values,
 * an empty string or -1, so a caller has to test the result.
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
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {
Runtime::BuildVariant g_variant;

// Fixed to US English so that numbers do not follow the system's language settings: 1234567
// becomes "1,234,567" everywhere.
const QLocale &usEnglish()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
} // namespace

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

// Keeps a relative path relative, "logs/a.csv" giving "logs", where parentFolder() resolves it
// against the working directory.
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
    return QUrl(url, QUrl::TolerantMode).toLocalFile();
}

QString Runtime::parentFolder(QString file) const
{
    return QFileInfo(file).absolutePath();
}

// A file must exist to count as one; a folder, or a path that names nothing yet, comes back as
// given.
QString Runtime::parentFolderIfFile(QString file) const
{
    const QFileInfo info(file);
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

// The argument goes to QFile as it is. An empty file and a failed open both give an empty string;
// only the log tells them apart.
QString Runtime::loadFileAsString(QString url) const
{
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcApp).noquote() << "Could not open file" << url;
        return QString();
    }
    return QString::fromUtf8(file.readAll());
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

// Splits on white space alone. Quotes do not group words, so an argument cannot contain a space.
int Runtime::runCommand(const QString &command, int timeoutMs)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QStringList words = command.trimmed().split(whiteSpace, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return -1;
    const QString program = words.takeFirst();

    QProcess process;
    // The program's output goes straight to this process's own streams; nothing is captured here.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, words);
    if (!process.waitForStarted()) {
        qCDebug(lcApp).noquote() << "Command could not start [program:" + program + "]";
        return -1;
    }
    if (!process.waitForFinished(timeoutMs)) {
        qCDebug(lcApp).noquote() << "Command stopped after" << timeoutMs << "ms [program:" + program + "]";
        process.kill();
        // Gives the killed process time to end before the QProcess is destroyed.
        process.waitForFinished();
        return -1;
    }
    // The exit code means nothing after a crash, so the exit status is tested first.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}
