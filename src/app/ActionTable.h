#pragma once

// Every trigger of the program in one table: menu entries, drawer entries, shortcuts, --screen
// names and how each layout opens them. The desktop menu bar, the phone drawer, the shortcuts,
// both layouts' trigger handling and the command line are derived from it, so a new screen with
// a menu entry is one row here and its document. The UI reaches it as the singleton Actions.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <vector>

class ActionTable : public QObject {
    Q_OBJECT
    // One map per row, in table order (which is the order within each menu); keys as in Action.
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)
    // One map per menu, in menu-bar order: menu, desktopText, drawerText.
    Q_PROPERTY(QVariantList menus READ menus CONSTANT)

public:
    // How a trigger opens its screen. A phone pushes every screen; the desktop shows a dialog,
    // shows the screen alone on the stack, or pushes it.
    enum Opening {
        Opening_Dialog,
        Opening_Show,
        Opening_Push,
        Opening_Pop,
        Opening_Home,
        Opening_Action, // handled by name: by the layout or by Globals
    };
    Q_ENUM(Opening)

    enum Menu {
        Menu_None,
        Menu_File,
        Menu_Logger,
        Menu_Capture,
    };
    Q_ENUM(Menu)

    // When an entry appears in its menu.
    enum Shown {
        Shown_Always,
        Shown_Advanced, // with the advanced setting on
        Shown_Factory,  // in a factory build
    };
    Q_ENUM(Shown)

    enum Layouts {
        Layouts_Both,
        Layouts_Desktop,
        Layouts_Phone,
    };
    Q_ENUM(Layouts)

    // One row. A row is written as its trigger and text followed by what differs from the
    // defaults: Action("logger.stats", "S&tats").inMenus(Menu_Logger).dialog(...).
    struct Action {
        const char *triggerId;
        const char *text;                   // with "&" before the mnemonic
        const char *icon = "";              // a file of mdi-icons/
        Menu desktopMenu = Menu_None;
        Shown desktopShown = Shown_Always;
        Menu drawerMenu = Menu_None;
        Shown drawerShown = Shown_Always;
        Opening opening = Opening_Action;
        const char *document = "";          // the screen's document below the UI folder
        const char *dialogTitle = "";       // the desktop dialog's title
        bool navigates = true;              // changes what the stack or an open dialog shows
        bool needsReady = false;            // the drawer offers it only while the logger is ready
        bool needsCapturing = false;        // enabled only while a capture runs
        const char *capturingText = "";     // text and icon while a capture runs, where they change
        const char *capturingIcon = "";
        const char *screenName = "";        // --screen NAME
        const char *shortcuts = "";         // key sequences separated by ";"
        Layouts layouts = Layouts_Both;     // the layouts that handle it

        Action(const char *trigger, const char *label) : triggerId(trigger), text(label) {}
        Action &withIcon(const char *file) { icon = file; return *this; }
        // The same menu on both layouts, shown as given on each.
        Action &inMenus(Menu menu, Shown desktop = Shown_Always, Shown drawer = Shown_Always)
        {
            desktopMenu = drawerMenu = menu;
            desktopShown = desktop;
            drawerShown = drawer;
            return *this;
        }
        Action &inDesktopMenu(Menu menu) { desktopMenu = menu; return *this; }
        Action &dialog(const char *screenDocument, const char *title)
        {
            opening = Opening_Dialog;
            document = screenDocument;
            dialogTitle = title;
            return *this;
        }
        Action &shown(const char *screenDocument) { opening = Opening_Show; document = screenDocument; return *this; }
        Action &pushed(const char *screenDocument) { opening = Opening_Push; document = screenDocument; return *this; }
        Action &opens(Opening how) { opening = how; return *this; }
        Action &staysPut() { navigates = false; return *this; }
        Action &whileReady() { needsReady = true; return *this; }
        Action &whileCapturing() { needsCapturing = true; return *this; }
        Action &whenCapturing(const char *label, const char *file) { capturingText = label; capturingIcon = file; return *this; }
        Action &screen(const char *name) { screenName = name; return *this; }
        Action &keys(const char *sequences) { shortcuts = sequences; return *this; }
        Action &only(Layouts which) { layouts = which; return *this; }
    };

    explicit ActionTable(QObject *parent = nullptr);

    static const std::vector<Action> &table();
    // The --screen names, in table order.
    static QStringList screenNames();
    // The trigger a --screen name raises; empty for an unknown name.
    static QString triggerForScreen(const QString &screenName);

    QVariantList entries() const;
    QVariantList menus() const;

    // The row of a trigger id as a map (empty for an unknown id).
    Q_INVOKABLE QVariantMap entry(const QString &triggerId) const;
    Q_INVOKABLE bool navigates(const QString &triggerId) const;
    Q_INVOKABLE QString screenTrigger(const QString &screenName) const;
    // The screen's name of a row's document ("VariablesScreen"), for every row that has one.
    Q_INVOKABLE QVariantMap documents() const;

private:
    QVariantList m_entries;
    QVariantMap m_byTrigger;
};
