#pragma once

// Where the command-line tool writes: results on standard output, errors and progress on standard
// error. Progress is shown only when standard error is a terminal, so scripts and pipes see clean
// output. Tests give it strings instead of the process streams.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTextStream>

class Console {
public:
    // Over the process's standard output and standard error.
    Console();
    // Over two strings (for tests); progress is never shown.
    Console(QString *out, QString *err);

    // A text from outside the program (the logger, a file) for one line of output: its control
    // characters, line breaks included, are shown as replacement characters.
    static QString oneLine(const QString &text);

    bool progressEnabled() const { return m_progressEnabled; }
    void setProgressEnabled(bool enabled) { m_progressEnabled = enabled; }

    // One line on standard output.
    void print(const QString &line);
    // A JSON document on standard output.
    void printJson(const QJsonObject &object);
    void printJson(const QJsonArray &array);
    // One line "vantrel: " + text on standard error.
    void error(const QString &text);
    // A note on standard error (warnings that are not failures).
    void note(const QString &text);
    // Replaces the progress line on standard error (only when progress is enabled).
    void progress(const QString &line);
    // Ends the progress line, if one is shown.
    void endProgress();

private:
    QTextStream m_out;
    QTextStream m_err;
    bool m_progressEnabled = false;
    int m_progressWidth = 0;
};
