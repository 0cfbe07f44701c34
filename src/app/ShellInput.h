#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QQuickItem;
class QQuickWindow;

// Keyboard and popup behaviour the controls leave to the application, installed once on it:
// - Return and Enter press the focused button, as Space does (the controls take only Space);
// - Escape closes the open menu first, one opened with the mouse too, and only then what is
//   below it (a dialog, the screen);
// - a file dialog that closes takes its file-name completion with it, which would otherwise stay
//   open and swallow the next click.
class ShellInput : public QObject {
    Q_OBJECT

public:
    static void install();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    bool pressFocusedButton(QQuickItem *item, QKeyEvent *event);
    bool closeOpenMenu(QQuickWindow *window, QKeyEvent *event);
    void closeCompletionPopups();

    // Windows whose Escape closed a menu: its press and release go no further.
    QList<QPointer<QQuickWindow>> m_escapeTaken;
};
