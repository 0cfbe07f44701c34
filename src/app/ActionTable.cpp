/*
 * Keeps every trigger as one row of a constant table, built by chained setters that fill in only
 * what differs from the defaults, and hands it out in two forms. C++ callers read the rows, or
 * search them by screen name, through static functions that need no instance. For the UI the
 * constructor turns each row into a map once, and the lookups by trigger id read those maps. Table
 * order carries through to the entries and the screen names, so moving a row changes what users
 * see.
 */
#include "ActionTable.h"

#include <QFileInfo>

namespace {

using A = ActionTable;

// Rows in the order of the menus; the --screen names follow the same order in the help text.
// No two entries of one menu share a mnemonic (a test holds the table to it).
const std::vector<A::Action> rows = {
    A::Action("screen.home", "Home").opens(A::Opening_Home).screen("home"),
    A::Action("settings.general", "&Settings").withIcon("cog.svg").inMenus(A::Menu_File)
        .dialog("device/GeneralConfigScreen.qml", "Software Settings").screen("settings"),
    A::Action("file.openlog", "&Open Log File").withIcon("folder-open.svg").inDesktopMenu(A::Menu_File)
        .only(A::Layouts_Desktop),
    A::Action("file.exit", "E&xit").withIcon("exit-to-app.svg").inDesktopMenu(A::Menu_File).only(A::Layouts_Desktop),
    A::Action("logger.initdevice", "&Init Device").withIcon("chip.svg")
        .inMenus(A::Menu_Logger, A::Shown_Factory, A::Shown_Factory).shown("factory/InitDeviceScreen.qml"),
    A::Action("logger.factoryadmin", "Factory Ad&min").withIcon("factory.svg")
        .inMenus(A::Menu_Logger, A::Shown_Factory, A::Shown_Factory)
        .dialog("factory/FactoryAdminScreen.qml", "Factory Admin"),
    A::Action("logger.variables", "&Variables").withIcon("tune.svg").inMenus(A::Menu_Logger).whileReady()
        .dialog("device/VariablesScreen.qml", "Logger Variables").screen("variables"),
    A::Action("logger.stats", "S&tats").withIcon("chart-box-outline.svg")
        .inMenus(A::Menu_Logger, A::Shown_Advanced, A::Shown_Always).whileReady()
        .dialog("device/StatsListView.qml", "Logger Stats").screen("stats"),
    // Flash Utility puts the logger into its bootloader: it is reached only by choosing it.
    A::Action("logger.flashutility", "&Flash Utility").withIcon("chip.svg").inMenus(A::Menu_Logger)
        .shown("firmware/FlashUtilityScreen.qml").screen("flash"),
    A::Action("screen.round", "Today's &Round").withIcon("file-document-multiple.svg").inMenus(A::Menu_Logger)
        .pushed("round/RoundScreen.qml").screen("round"),
    A::Action("capture.startstop", "Sta&rt").withIcon("record.svg")
        .inMenus(A::Menu_Capture, A::Shown_Advanced, A::Shown_Advanced).whenCapturing("Sto&p and Save", "stop.svg")
        .staysPut().keys("Ctrl+R"),
    A::Action("capture.abort", "A&bort").withIcon("cancel.svg")
        .inMenus(A::Menu_Capture, A::Shown_Advanced, A::Shown_Advanced).whileCapturing().staysPut(),
    A::Action("settings.configure", "Configure").pushed("device/HardwareConfigScreen.qml").only(A::Layouts_Phone),
    A::Action("screen.pop", "Back").opens(A::Opening_Pop).keys("Esc;Back"),
    A::Action("screen.logs", "Device Logs").pushed("logs/LogIndexScreen.qml").screen("logs"),
    A::Action("screen.visualization", "Visualization").pushed("signal/EllipticalScreen.qml").screen("visualization"),
    A::Action("action.asksync", "Synchronize Clock").staysPut(),
};

QString text(const char *s)
{
    return QString::fromUtf8(s);
}

// The rows mark "no value" with an empty string, not a null pointer, so testing the first
// character is enough; a null here would crash. "cog.svg" becomes "qrc:/mdi-icons/cog.svg", while
// no icon gives an empty string instead of the bare folder's address.
QString iconUrl(const char *file)
{
    return *file ? QStringLiteral("qrc:/mdi-icons/") + text(file) : QString();
}

QString documentUrl(const char *document)
{
    return *document ? QStringLiteral("qrc:/") + text(document) : QString();
}

// The keys are plain strings looked up by name at run time, so renaming one here breaks its
// readers without a compile error. Enums are stored as int.
QVariantMap toMap(const A::Action &a)
{
    // Some values are derived. "device/VariablesScreen.qml" gives the screen "VariablesScreen",
    // the same key documents() uses. "Esc;Back" splits into two shortcuts, and a row without any
    // gives an empty list. A row with no capturing text or icon repeats its normal ones, so
    // "capture.abort" keeps "A&bort" and cancel.svg during a capture.
    return {
        {QStringLiteral("triggerId"), text(a.triggerId)},
        {QStringLiteral("text"), text(a.text)},
        {QStringLiteral("iconSource"), iconUrl(a.icon)},
        {QStringLiteral("desktopMenu"), int(a.desktopMenu)},
        {QStringLiteral("desktopShown"), int(a.desktopShown)},
        {QStringLiteral("drawerMenu"), int(a.drawerMenu)},
        {QStringLiteral("drawerShown"), int(a.drawerShown)},
        {QStringLiteral("opening"), int(a.opening)},
        {QStringLiteral("document"), documentUrl(a.document)},
        {QStringLiteral("screen"), *a.document ? QFileInfo(text(a.document)).baseName() : QString()},
        {QStringLiteral("dialogTitle"), text(a.dialogTitle)},
        {QStringLiteral("navigates"), a.navigates},
        {QStringLiteral("needsReady"), a.needsReady},
        {QStringLiteral("needsCapturing"), a.needsCapturing},
        {QStringLiteral("capturingText"), *a.capturingText ? text(a.capturingText) : text(a.text)},
        {QStringLiteral("capturingIconSource"), iconUrl(*a.capturingIcon ? a.capturingIcon : a.icon)},
        {QStringLiteral("screenName"), text(a.screenName)},
        {QStringLiteral("shortcuts"), text(a.shortcuts).split(QLatin1Char(';'), Qt::SkipEmptyParts)},
        {QStringLiteral("layouts"), int(a.layouts)},
    };
}

} // namespace

ActionTable::ActionTable(QObject *parent)
    : QObject(parent)
{
    for (const Action &a : rows) {
        const QVariantMap map = toMap(a);
        m_entries.append(map);
        // Trigger ids must be unique: with a duplicate, the later row would replace the earlier
        // one here while both stayed in m_entries.
        m_byTrigger.insert(text(a.triggerId), map);
    }
}

const std::vector<ActionTable::Action> &ActionTable::table()
{
    return rows;
}

// Rows without a screen name are skipped, so the list starts "home", "settings", "variables".
QStringList ActionTable::screenNames()
{
    QStringList names;
    for (const Action &a : rows) {
        if (*a.screenName)
            names << text(a.screenName);
    }
    return names;
}

// The first match in table order wins and case counts: "stats" gives "logger.stats". Without the
// test for an empty name, an empty argument would match the first unnamed row, "file.openlog".
QString ActionTable::triggerForScreen(const QString &screenName)
{
    for (const Action &a : rows) {
        if (*a.screenName && screenName == text(a.screenName))
            return text(a.triggerId);
    }
    return QString();
}

QVariantList ActionTable::entries() const
{
    return m_entries;
}

// The order of the returned list is the order of the menu bar. A new value in Menu needs its own
// line here as well, since this list isn't derived from the rows.
QVariantList ActionTable::menus() const
{
    auto menu = [](Menu m, const char *desktopText, const char *drawerText) {
        return QVariantMap {{QStringLiteral("menu"), int(m)}, {QStringLiteral("desktopText"), text(desktopText)},
            {QStringLiteral("drawerText"), text(drawerText)}};
    };
    // The phone offers only the settings of the File menu, under their own name.
    return {menu(Menu_File, "&File", "Settings"), menu(Menu_Logger, "&Logger", "Logger"),
        menu(Menu_Capture, "&Capture", "Capture")};
}

// An unknown id yields an invalid QVariant, which toMap() turns into an empty map.
QVariantMap ActionTable::entry(const QString &triggerId) const
{
    return m_byTrigger.value(triggerId).toMap();
}

// False has two meanings: the row was marked staysPut(), as "capture.abort" is, or the id is
// unknown.
bool ActionTable::navigates(const QString &triggerId) const
{
    return m_byTrigger.value(triggerId).toMap().value(QStringLiteral("navigates")).toBool();
}

QString ActionTable::screenTrigger(const QString &screenName) const
{
    return triggerForScreen(screenName);
}

// Keyed by file name without folder or extension, so two documents of the same name in different
// folders would collide and the later row would win. Rows that share one document simply write the
// same pair twice.
QVariantMap ActionTable::documents() const
{
    QVariantMap result;
    for (const Action &a : rows) {
        if (*a.document)
            result.insert(QFileInfo(text(a.document)).baseName(), documentUrl(a.document));
    }
    return result;
}
