#include "ActionTable.h"

#include <QFileInfo>

namespace {

using A = ActionTable;

// Rows in the order of the menus; the --screen names follow the same order in the help text.
// No two entries of one menu share a mnemonic (a test holds the table to it).
const std::vector<A::Action> rows = {
    {"screen.home", "Home", "", A::Menu_None, A::Shown_Always, A::Menu_None, A::Shown_Always, A::Opening_Home,
        "", "", true, false, false, "", "", "home", "", A::Layouts_Both},
    {"settings.general", "&Settings", "cog.svg", A::Menu_File, A::Shown_Always, A::Menu_File, A::Shown_Always,
        A::Opening_Dialog, "device/GeneralConfigScreen.qml", "Software Settings", true, false, false, "", "",
        "settings", "", A::Layouts_Both},
    {"file.openlog", "&Open Log File", "folder-open.svg", A::Menu_File, A::Shown_Always, A::Menu_None,
        A::Shown_Always, A::Opening_Action, "", "", true, false, false, "", "", "", "", A::Layouts_Desktop},
    {"file.exit", "E&xit", "exit-to-app.svg", A::Menu_File, A::Shown_Always, A::Menu_None, A::Shown_Always,
        A::Opening_Action, "", "", true, false, false, "", "", "", "", A::Layouts_Desktop},
    {"logger.initdevice", "&Init Device", "chip.svg", A::Menu_Logger, A::Shown_Factory, A::Menu_Logger,
        A::Shown_Factory, A::Opening_Show, "factory/InitDeviceScreen.qml", "", true, false, false, "", "", "", "",
        A::Layouts_Both},
    {"logger.factoryadmin", "Factory Ad&min", "factory.svg", A::Menu_Logger, A::Shown_Factory, A::Menu_Logger,
        A::Shown_Factory, A::Opening_Dialog, "factory/FactoryAdminScreen.qml", "Factory Admin", true, false, false,
        "", "", "", "", A::Layouts_Both},
    {"logger.variables", "&Variables", "tune.svg", A::Menu_Logger, A::Shown_Always, A::Menu_Logger, A::Shown_Always,
        A::Opening_Dialog, "device/VariablesScreen.qml", "Logger Variables", true, true, false, "", "", "variables",
        "", A::Layouts_Both},
    {"logger.stats", "S&tats", "chart-box-outline.svg", A::Menu_Logger, A::Shown_Advanced, A::Menu_Logger,
        A::Shown_Always, A::Opening_Dialog, "device/StatsListView.qml", "Logger Stats", true, true, false, "", "",
        "stats", "", A::Layouts_Both},
    // Flash Utility puts the logger into its bootloader: it is reached only by choosing it.
    {"logger.flashutility", "&Flash Utility", "chip.svg", A::Menu_Logger, A::Shown_Always, A::Menu_Logger,
        A::Shown_Always, A::Opening_Show, "firmware/FlashUtilityScreen.qml", "", true, false, false, "", "", "flash",
        "", A::Layouts_Both},
    {"capture.startstop", "Sta&rt", "record.svg", A::Menu_Capture, A::Shown_Advanced, A::Menu_Capture,
        A::Shown_Advanced, A::Opening_Action, "", "", false, false, false, "Sto&p and Save", "stop.svg", "", "Ctrl+R",
        A::Layouts_Both},
    {"capture.abort", "A&bort", "cancel.svg", A::Menu_Capture, A::Shown_Advanced, A::Menu_Capture, A::Shown_Advanced,
        A::Opening_Action, "", "", false, false, true, "", "", "", "", A::Layouts_Both},
    {"settings.configure", "Configure", "", A::Menu_None, A::Shown_Always, A::Menu_None, A::Shown_Always,
        A::Opening_Push, "device/HardwareConfigScreen.qml", "", true, false, false, "", "", "", "", A::Layouts_Phone},
    {"screen.pop", "Back", "", A::Menu_None, A::Shown_Always, A::Menu_None, A::Shown_Always, A::Opening_Pop, "", "",
        true, false, false, "", "", "", "Esc;Back", A::Layouts_Both},
    {"screen.logs", "Device Logs", "", A::Menu_None, A::Shown_Always, A::Menu_None, A::Shown_Always,
        A::Opening_Push, "logs/LogIndexScreen.qml", "", true, false, false, "", "", "logs", "", A::Layouts_Both},
    {"screen.visualization", "Visualization", "", A::Menu_None, A::Shown_Always, A::Menu_None, A::Shown_Always,
        A::Opening_Push, "signal/EllipticalScreen.qml", "", true, false, false, "", "", "visualization", "",
        A::Layouts_Both},
    {"action.asksync", "Synchronize Clock", "", A::Menu_None, A::Shown_Always, A::Menu_None, A::Shown_Always,
        A::Opening_Action, "", "", false, false, false, "", "", "", "", A::Layouts_Both},
};

QString text(const char *s)
{
    return QString::fromUtf8(s);
}

QString iconUrl(const char *file)
{
    return *file ? QStringLiteral("qrc:/mdi-icons/") + text(file) : QString();
}

QString documentUrl(const char *document)
{
    return *document ? QStringLiteral("qrc:/") + text(document) : QString();
}

QVariantMap toMap(const A::Action &a)
{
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
        m_byTrigger.insert(text(a.triggerId), map);
    }
}

const std::vector<ActionTable::Action> &ActionTable::table()
{
    return rows;
}

QStringList ActionTable::screenNames()
{
    QStringList names;
    for (const Action &a : rows) {
        if (*a.screenName)
            names << text(a.screenName);
    }
    return names;
}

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

QVariantMap ActionTable::entry(const QString &triggerId) const
{
    return m_byTrigger.value(triggerId).toMap();
}

bool ActionTable::navigates(const QString &triggerId) const
{
    return m_byTrigger.value(triggerId).toMap().value(QStringLiteral("navigates")).toBool();
}

QString ActionTable::screenTrigger(const QString &screenName) const
{
    return triggerForScreen(screenName);
}

QVariantMap ActionTable::documents() const
{
    QVariantMap result;
    for (const Action &a : rows) {
        if (*a.document)
            result.insert(QFileInfo(text(a.document)).baseName(), documentUrl(a.document));
    }
    return result;
}
