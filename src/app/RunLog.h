#pragma once

#include <QString>
#include <QtGlobal>

// The run log: one text file per run in the application-local data folder, written by a
// process-wide message handler that also mirrors every line to LogSignaller::instance().
namespace RunLog {

// Messages starting with this text are dropped entirely: the web view's channel warns about it
// on every property read, which would flood the log.
extern const char *const droppedPrefix;

// One log line: "<seconds> [<tag>]: <text>", trimmed. The seconds have two decimals and are
// zero-padded to at least 11 characters.
QString formatLine(QtMsgType severity, qint64 elapsedMs, const QString &text);

bool isDropped(const QString &text);

// The full path for fileName ("/runlog.txt"), or an empty string when the platform has no
// application-local data folder.
QString pathFor(const QString &fileName);

// Creates the folder, truncates the file and installs the handler; starts the run clock in
// every case. Returns false (and installs nothing) when the file cannot be opened.
bool open(const QString &fileName);

// Reinstates the handler that was active before open() and closes the file.
void close();

bool isOpen();

// Milliseconds since the last open() (successful or not).
qint64 elapsedMs();

} // namespace RunLog
