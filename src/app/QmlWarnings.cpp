/*
 * Collects warnings from QML documents by sitting in the chain of message handlers. Each message
 * is classified, kept if it qualifies, and passed on to the handler installed before. The list is
 * shared between threads under one mutex and survives uninstall() until reset().
 */
#include "QmlWarnings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <cstring>

namespace QmlWarnings {

namespace {

struct State {
    QMutex mutex;
    QStringList messages;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

State &state()
{
    static State s;
    return s;
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    State &s = state();
    if (isQmlWarning(type, context.category, text)) {
        // Released before forwarding, so the previous handler may call count() or messages()
        // without a deadlock.
        QMutexLocker lock(&s.mutex);
        s.messages.append(text);
    }
    if (s.previous)
        s.previous(type, context, text);
}

} // namespace

bool isQmlWarning(QtMsgType type, const char *category, const QString &text)
{
    // Compared by name because QtInfoMsg has the highest number, so an ordering test would
    // misplace it.
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    if (category && (std::strcmp(category, "qml") == 0 || std::strcmp(category, "js") == 0))
        return true;
    // Engine errors name the document and line: "qrc:/shell/Home.qml:12: TypeError: ...".
    static const QRegularExpression location(QStringLiteral("^(qrc|file):[^\\s]*\\.(qml|js)(:\\d+)*:? "));
    return location.match(text).hasMatch();
}

void install()
{
    State &s = state();
    // A second installation would store handler as its own predecessor and recurse without end.
    if (s.installed)
        return;
    s.previous = qInstallMessageHandler(handler);
    s.installed = true;
}

bool isOwnHandler(QtMessageHandler candidate)
{
    return candidate == handler;
}

void uninstall()
{
    State &s = state();
    if (!s.installed)
        return;
    qInstallMessageHandler(s.previous);
    s.installed = false;
}

void record(const QString &text)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.messages.append(text);
}

int count()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.messages.size();
}

QStringList messages()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.messages;
}

void reset()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.messages.clear();
}

} // namespace QmlWarnings
