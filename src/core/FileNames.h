#pragma once

// File-name rules shared by the desktop screens and the command-line tool, so that both name the
// files they write the same way.

#include <QString>

#include <cstdint>

namespace FileNames {

// originalName when no such file exists; otherwise the first free "folder/base (i).suffix" for
// i = 2, 3, ... (base: the file name before its last dot), in native separators. Never a name
// that exists.
QString findUnusedFileName(const QString &originalName);
// The name findUnusedFileName tries as its number-th: originalName for 1, then
// "folder/base (number).suffix".
QString numberedFileName(const QString &originalName, qint64 number);

// folder + separator + base name (before the last dot) + replacement, in native separators. The
// replacement carries its own dot when one is wanted (".csv", "_metadata.csv").
QString replaceDotExt(const QString &file, const QString &replacement);

// text with every ':', '.' and white-space character turned into '_', for a name part.
QString safeNamePart(const QString &text);

// Texts from the logger may hold anything. True for the C0 and C1 control characters and DEL,
// which must not reach a terminal (escape sequences) or a file name, and for the bidirectional
// format characters (embeddings, overrides, isolates and the two marks), which make a text show in
// another order than it is read ("\u202Eevil" shows as "live").
bool isControlCharacter(QChar c);
// text with every control character (line breaks and tabs too) replaced, for showing it.
QString withoutControlCharacters(const QString &text, QChar replacement = QChar::ReplacementCharacter);
// text as a part of a file name that every common file system takes: control characters, path
// separators and : * ? " < > | become '_' (copying to a USB stick or a Windows share works).
QString portableNamePart(const QString &text);

// The name part of a logger: safeNamePart(deviceName) + "_", or nothing for an empty name.
QString deviceNamePrefix(const QString &deviceName);

// The base name of a downloaded session: device name prefix, the index padded with zeros to four
// digits, then "_" + the slot name or "_unnamed". Both names pass portableNamePart, so that a name
// from the logger stays a file name inside the chosen folder, on any file system.
QString sessionBaseName(const QString &deviceName, uint32_t sessionIndex, const QString &slotName);

// sessionBaseName + ".rlog" for a raw revolution log (file type 1), + ".unknown" otherwise.
QString sessionFileName(
    const QString &deviceName, uint32_t sessionIndex, const QString &slotName, uint32_t filetype);

} // namespace FileNames
