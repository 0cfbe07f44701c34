#include "Console.h"

#include "FileNames.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

namespace {

// Every line written keeps its line breaks and tabs; any other control character (an escape
// sequence from a logger's name could retitle or clear the terminal) is not written as it is.
QString printable(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c != QLatin1Char('\n') && c != QLatin1Char('\t') && FileNames::isControlCharacter(c))
            c = QChar::ReplacementCharacter;
    }
    return result;
}

} // namespace

QString Console::oneLine(const QString &text)
{
    return FileNames::withoutControlCharacters(text);
}

Console::Console()
    : m_out(stdout, QIODevice::WriteOnly)
    , m_err(stderr, QIODevice::WriteOnly)
    , m_progressEnabled(isatty(fileno(stderr)) == 1)
{
    m_out.setCodec("UTF-8");
    m_err.setCodec("UTF-8");
}

Console::Console(QString *out, QString *err)
    : m_out(out, QIODevice::WriteOnly)
    , m_err(err, QIODevice::WriteOnly)
{
}

void Console::print(const QString &line)
{
    endProgress();
    m_out << printable(line) << '\n';
    m_out.flush();
}

void Console::printJson(const QJsonObject &object)
{
    endProgress();
    m_out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    m_out.flush();
}

void Console::printJson(const QJsonArray &array)
{
    endProgress();
    m_out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    m_out.flush();
}

void Console::error(const QString &text)
{
    endProgress();
    m_err << "vantrel: " << printable(text) << '\n';
    m_err.flush();
}

void Console::note(const QString &text)
{
    endProgress();
    m_err << printable(text) << '\n';
    m_err.flush();
}

void Console::progress(const QString &line)
{
    if (!m_progressEnabled)
        return;
    // Pad over the rest of a longer previous line.
    m_err << '\r' << oneLine(line).leftJustified(m_progressWidth);
    m_err.flush();
    m_progressWidth = line.size();
}

void Console::endProgress()
{
    if (m_progressWidth == 0)
        return;
    m_err << '\n';
    m_err.flush();
    m_progressWidth = 0;
}
