#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Qt 5.15 cannot fail on a warning, so the self-test and the QML tests watch the messages
// themselves: every warning from a document (console.warn/error, a binding or type error, a
// component that failed) is kept here, and the run fails when there is any.
namespace QmlWarnings {

// Installs a handler in front of the current one (which still receives every message).
void install();
void uninstall();
// True for the handler install() puts in place.
bool isOwnHandler(QtMessageHandler handler);

// True for a warning or worse that comes from the QML engine or a document.
bool isQmlWarning(QtMsgType type, const char *category, const QString &text);

// Keeps a warning that arrived another way (the engine's warnings signal).
void record(const QString &text);

int count();
QStringList messages();
void reset();

} // namespace QmlWarnings
