#include "FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace FileNames {

namespace {

// Folder, base name and suffix as the naming rules split them: at the last dot of the file name.
struct NameParts {
    QString folder;
    QString base;
    QString suffix; // without the dot; empty and hasDot false when the name has none
    bool hasDot = false;
};

NameParts split(const QString &file)
{
    const QFileInfo info(file);
    NameParts parts;
    parts.folder = info.path();
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        parts.base = name;
    } else {
        parts.base = name.left(dot);
        parts.suffix = name.mid(dot + 1);
        parts.hasDot = true;
    }
    return parts;
}

} // namespace

QString numberedFileName(const QString &originalName, qint64 number)
{
    if (number < 2)
        return originalName;
    const NameParts parts = split(originalName);
    return QDir::toNativeSeparators(
        parts.folder + QLatin1Char('/') + parts.base + QStringLiteral(" (%1).").arg(number) + parts.suffix);
}

QString findUnusedFileName(const QString &originalName)
{
    // Counting on past any limit: handing back a name that exists would let a save overwrite it.
    for (qint64 i = 1;; ++i) {
        const QString candidate = numberedFileName(originalName, i);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString replaceDotExt(const QString &file, const QString &replacement)
{
    const NameParts parts = split(file);
    return QDir::toNativeSeparators(parts.folder + QLatin1Char('/') + parts.base + replacement);
}

QString safeNamePart(const QString &text)
{
    static const QRegularExpression unsafe(QStringLiteral("[:.\\s]"));
    QString result = text;
    result.replace(unsafe, QStringLiteral("_"));
    return result;
}

bool isControlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

QString withoutControlCharacters(const QString &text, QChar replacement)
{
    QString result = text;
    for (QChar &c : result) {
        if (isControlCharacter(c))
            c = replacement;
    }
    return result;
}

QString portableNamePart(const QString &text)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString result = text;
    for (QChar &c : result) {
        // Separators keep a name from the logger inside the chosen folder; the rest are refused
        // by Windows file systems and shares.
        if (isControlCharacter(c) || refused.contains(c))
            c = QLatin1Char('_');
    }
    return result;
}

QString deviceNamePrefix(const QString &deviceName)
{
    return deviceName.isEmpty() ? QString() : portableNamePart(safeNamePart(deviceName)) + QLatin1Char('_');
}

QString sessionBaseName(const QString &deviceName, uint32_t sessionIndex, const QString &slotName)
{
    return deviceNamePrefix(deviceName) + QStringLiteral("%1").arg(sessionIndex, 4, 10, QLatin1Char('0'))
        + QLatin1Char('_') + (slotName.isEmpty() ? QStringLiteral("unnamed") : portableNamePart(slotName));
}

QString sessionFileName(
    const QString &deviceName, uint32_t sessionIndex, const QString &slotName, uint32_t filetype)
{
    return sessionBaseName(deviceName, sessionIndex, slotName)
        + (filetype == 1 ? QStringLiteral(".rlog") : QStringLiteral(".unknown"));
}

} // namespace FileNames
