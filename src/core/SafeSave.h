#pragma once

// Saving a file without ever spoiling an earlier one of that name: everything goes to a partial
// file beside the target, which replaces the target in one rename only once every byte has been
// written, flushed and synced. Any failure removes the partial file and leaves the target as it was.
//
// Every writer of the program saves through this class. QSaveFile alone is not enough: its commit()
// reports success when the final flush of what is still in the file's buffer fails (a full disk),
// and then renames a short or empty file over the target.

#include <QFile>
#include <QString>

class SafeSave {
public:
    explicit SafeSave(const QString &target = QString());
    ~SafeSave(); // cancels unless committed
    SafeSave(const SafeSave &) = delete;
    SafeSave &operator=(const SafeSave &) = delete;

    void setFileName(const QString &target);
    QString fileName() const { return m_target; }

    // Creates the partial file, with the permissions of the file it replaces or, for a new file,
    // those every new file gets (the umask's). False (errorString) when the folder cannot be
    // written, or the target is a folder or a file that cannot be written.
    bool open();
    bool isOpen() const { return m_file.isOpen(); }

    // The partial file, for streaming writes; a failed write is remembered and fails commit().
    QIODevice &device() { return m_file; }
    // Writes all of bytes; false when the file took fewer (commit() then fails with the reason).
    bool write(const QByteArray &bytes);
    bool write(const char *data, qint64 size);
    // For a library that writes the file itself by name: closes the partial file here (Windows
    // would refuse a second writer) and returns its name; commit() then puts in place what the
    // library wrote. Empty when not open.
    QString handOverPartialFile();

    // Flushes, checks that no write failed, syncs to disk and renames the partial file over the
    // target. False (errorString) otherwise, with the partial file removed.
    bool commit();
    // Drops the partial file; the target stays as it was.
    void cancel();

    // Why open() or commit() failed, as the system says it ("No space left on device").
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &reason);

    QString m_target;
    QString m_final; // the target, or the file a symbolic link target points to
    QString m_partial;
    QFile m_file;
    QString m_error;
    QString m_writeError; // the first write that failed
    bool m_handedOver = false;
};
