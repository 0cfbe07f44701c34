#include "Console.h"

#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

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
    m_out << line << '\n';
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
    m_err << "vantrel: " << text << '\n';
    m_err.flush();
}

void Console::note(const QString &text)
{
    endProgress();
    m_err << text << '\n';
    m_err.flush();
}

void Console::progress(const QString &line)
{
    if (!m_progressEnabled)
        return;
    // Pad over the rest of a longer previous line.
    m_err << '\r' << line.leftJustified(m_progressWidth);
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
