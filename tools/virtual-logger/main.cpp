// vantrel-virtual-logger: a Vantrel logger on a pseudo-terminal.

#include "Options.h"
#include "VirtualLogger.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Must exist before arguments() is called below, and outlives the logger, which is declared
    // later and so destroyed first.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantrel-virtual-logger"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.9.63"));

    Options options;
    QString message;
    switch (parseOptions(QCoreApplication::arguments(), &options, &message)) {
    case ParseOutcome::Help:
        std::fputs(qPrintable(message), stdout);
        return 0;
    case ParseOutcome::UsageError:
        // Errors go to stderr with exit code 2, help to stdout with 0, so a calling script can
        // tell them apart.
        std::fprintf(stderr, "vantrel-virtual-logger: %s\nTry --help.\n", qPrintable(message));
        return 2;
    case ParseOutcome::Run:
        break;
    }
    VirtualLogger logger(options);
    return logger.run();
}
