#include "ShellInput.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWidget>

void ShellInput::install()
{
    static ShellInput *installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new ShellInput(qApp);
    qApp->installEventFilter(installed);
}

bool ShellInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched))
                return closeOpenMenu(window, key);
            break;
        }
        if (auto *item = qobject_cast<QQuickItem *>(watched))
            return pressFocusedButton(item, key);
        break;
    }
    case QEvent::Hide:
        if (qobject_cast<QFileDialog *>(watched))
            closeCompletionPopups();
        break;
    default:
        break;
    }
    return false;
}

bool ShellInput::pressFocusedButton(QQuickItem *item, QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->type() == QEvent::ShortcutOverride || !enter || modifiers != Qt::NoModifier
        || !item->hasActiveFocus() || !item->isEnabled() || !item->inherits("QQuickAbstractButton"))
        return false;
    // The button's own key handling, as for Space: pressed on the press, clicked on the release.
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), event->isAutoRepeat());
    QCoreApplication::sendEvent(item, &space);
    return true;
}

// A menu closes on Escape through the shortcut map, where the window's own Escape (Back) sits too,
// and there the key was taken with neither activated: the menu stayed open. The menu is closed
// here, before any shortcut is looked for, and the key goes no further: the next Escape closes
// what is below.
bool ShellInput::closeOpenMenu(QQuickWindow *window, QKeyEvent *event)
{
    if (event->modifiers() != Qt::NoModifier)
        return false;
    if (event->type() != QEvent::ShortcutOverride) {
        // The press and release of the Escape that closed a menu.
        if (!m_escapeTaken.contains(window))
            return false;
        if (event->type() == QEvent::KeyRelease)
            m_escapeTaken.removeAll(window);
        return true;
    }
    QObject *menu = nullptr;
    const QList<QObject *> objects = window->findChildren<QObject *>();
    for (QObject *object : objects) {
        if (!object->inherits("QQuickMenu") || !object->property("visible").toBool())
            continue;
        auto *parent = qobject_cast<QQuickItem *>(object->property("parent").value<QObject *>());
        if (parent && parent->window() != window)
            continue;
        // The submenu with the focus before the menu it came from.
        if (!menu || object->property("activeFocus").toBool())
            menu = object;
    }
    if (!menu)
        return false;
    QMetaObject::invokeMethod(menu, "close");
    event->accept();
    if (!m_escapeTaken.contains(window))
        m_escapeTaken.append(window);
    return true;
}

// The completion list of the file-name field is a popup of its own, which the dialog leaves open.
void ShellInput::closeCompletionPopups()
{
    while (QWidget *popup = QApplication::activePopupWidget()) {
        if (!popup->close())
            break;
    }
}
