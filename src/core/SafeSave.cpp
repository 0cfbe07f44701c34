#include "SafeSave.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// A hidden name beside the target that no other file has: "." + name + "." + six random letters.
QString partialCandidate(const QFileInfo &target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') + suffix;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Data on the disk before the rename: otherwise a crash soon after could leave an empty target.
// By name, after the file was closed (Qt gives no descriptor of a file it opened on Windows).
bool syncToDisk(const QString &path, QString *error)
{
#ifdef Q_OS_WIN
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
        GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = QStringLiteral("cannot sync the file (system error %1)").arg(GetLastError());
        return false;
    }
    const bool flushed = FlushFileBuffers(h) != 0;
    if (!flushed)
        *error = QStringLiteral("cannot sync the file (system error %1)").arg(GetLastError());
    CloseHandle(h);
    return flushed;
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    // EINVAL: a file system without the call.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    if (!synced)
        *error = systemError(errno);
    ::close(fd);
    return synced;
#endif
}

bool renameOver(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        == 0) {
        *error = QStringLiteral("cannot replace the file (system error %1)").arg(GetLastError());
        return false;
    }
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = systemError(errno);
        return false;
    }
#endif
    return true;
}

} // namespace

SafeSave::SafeSave(const QString &target)
    : m_target(target)
{
}

SafeSave::~SafeSave()
{
    cancel();
}

void SafeSave::setFileName(const QString &target)
{
    cancel();
    m_target = target;
}

bool SafeSave::fail(const QString &reason)
{
    m_error = reason;
    cancel();
    return false;
}

bool SafeSave::open()
{
    cancel();
    m_error.clear();
    QFileInfo existing(m_target);
    if (existing.isDir())
        return fail(QStringLiteral("%1 is a folder").arg(m_target));
    // Saving through a symbolic link replaces the file it points to, not the link.
    m_final = existing.isSymLink() && !existing.symLinkTarget().isEmpty() ? existing.symLinkTarget()
                                                                          : existing.absoluteFilePath();
    const QFileInfo final(m_final);
    if (final.exists() && !final.isWritable())
        return fail(QStringLiteral("%1 cannot be written (read-only)").arg(m_final));
    if (final.isDir())
        return fail(QStringLiteral("%1 is a folder").arg(m_final));

    // NewOnly never opens a file that exists; a name taken meanwhile is simply tried again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = partialCandidate(final);
        m_file.setFileName(candidate);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_partial = candidate;
            break;
        }
        if (!QFileInfo::exists(candidate))
            return fail(m_file.errorString());
    }
    if (m_partial.isEmpty())
        return fail(QStringLiteral("no free name for a partial file beside %1").arg(m_final));
    // The kernel gave the new file the mode of every new file; a replaced file keeps its own.
    if (final.exists() && !QFile::setPermissions(m_partial, final.permissions()))
        return fail(QStringLiteral("cannot give the new file the permissions of %1").arg(m_final));
    return true;
}

bool SafeSave::write(const char *data, qint64 size)
{
    if (!m_file.isOpen() || !m_writeError.isEmpty()) // nothing after a failed write: it is lost anyway
        return false;
    qint64 done = m_file.write(data, size);
    // A write the disk takes only in part ends without a reason; trying the rest gives it.
    if (done >= 0 && done < size) {
        const qint64 more = m_file.write(data + done, size - done);
        done = more < 0 ? -1 : done + more;
    }
    if (done == size)
        return true;
    if (m_writeError.isEmpty())
        m_writeError = m_file.errorString();
    return false;
}

bool SafeSave::write(const QByteArray &bytes)
{
    return write(bytes.constData(), bytes.size());
}

QString SafeSave::handOverPartialFile()
{
    if (!m_file.isOpen())
        return QString();
    m_file.close();
    m_handedOver = true;
    return m_partial;
}

bool SafeSave::commit()
{
    if (m_partial.isEmpty() || (!m_file.isOpen() && !m_handedOver))
        return fail(QStringLiteral("%1 was not opened").arg(m_target));
    if (m_file.isOpen()) {
        // The flush is where a full disk shows for everything still in the buffer; any earlier
        // failed write stays recorded in error().
        if (!m_writeError.isEmpty())
            return fail(m_writeError);
        if (!m_file.flush()) {
            m_file.flush(); // as above: a flush taken in part has no reason, the next one does
            return fail(m_file.errorString());
        }
        if (m_file.error() != QFileDevice::NoError)
            return fail(m_file.errorString());
        m_file.close(); // before the rename: Windows cannot rename a file that is open
        if (m_file.error() != QFileDevice::NoError)
            return fail(m_file.errorString());
    }
    QString reason;
    if (!syncToDisk(m_partial, &reason))
        return fail(reason);
    if (!renameOver(m_partial, m_final, &reason))
        return fail(reason);
    m_partial.clear();
    return true;
}

void SafeSave::cancel()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_partial.isEmpty())
        QFile::remove(m_partial);
    m_partial.clear();
    m_writeError.clear();
    m_handedOver = false;
    m_file.unsetError();
}
