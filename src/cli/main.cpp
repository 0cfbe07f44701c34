// vantrel: the command-line tool. All logic lives in the cli library.

#include "CommandLineTool.h"
#include "Console.h"
#include "Interrupt.h"
#include "LibraryLog.h"
#include "MetaTypes.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    // The same identity as the desktop program, so both share the application's data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrune.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel Utility"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.9.63"));
    QCoreApplication app(argc, argv);
    Cli::LibraryLog::install();
    Cli::Interrupt::install();
    Cli::registerMetaTypes();

    Console console;
    Cli::CommandLineTool tool(console);
    int exitCode = Cli::ExitFailure;
    // Commands run inside the application's event loop; the serial worker and the link need it.
    QTimer::singleShot(0, &app, [&] {
        exitCode = tool.run(QCoreApplication::arguments());
        QCoreApplication::exit(exitCode);
    });
    app.exec();
    return exitCode;
}
