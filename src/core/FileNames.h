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

// folder + separator + base name (before the last dot) + replacement, in native separators. The
// replacement carries its own dot when one is wanted (".csv", "_metadata.csv").
QString replaceDotExt(const QString &file, const QString &replacement);

// text with every ':', '.' and white-space character turned into '_', for a name part.
QString safeNamePart(const QString &text);

// The name part of a logger: safeNamePart(deviceName) + "_", or nothing for an empty name.
QString deviceNamePrefix(const QString &deviceName);

// The base name of a downloaded session: device name prefix, the index padded with zeros to four
// digits, then "_" + the slot name or "_unnamed". Path separators in either name become "_", so
// that a name from the logger stays a file name inside the chosen folder.
QString sessionBaseName(const QString &deviceName, uint32_t sessionIndex, const QString &slotName);

// sessionBaseName + ".rlog" for a raw revolution log (file type 1), + ".unknown" otherwise.
QString sessionFileName(
    const QString &deviceName, uint32_t sessionIndex, const QString &slotName, uint32_t filetype);

} // namespace FileNames
