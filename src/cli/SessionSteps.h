#pragma once

// The steps of reading a logger's sessions that `sessions download` and `round` share: open and
// list through the session transfer, download the chosen sessions one after the other (a session
// cut by a lost port is continued once the logger is back; one bad session never costs the
// others), and give the logger back on every way out.

#include "CommandLineTool.h"
#include "Console.h"
#include "DeviceConnection.h"
#include "Listening.h"
#include "LoggerQuiet.h"
#include "RemoteFilesystemSession.h"
#include "SessionTransfer.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Cli {

// Gives the logger back its flash writes and sample stream when the command ends, whichever way
// (a failure, Ctrl+C), and waits for its answer.
class GiveBack {
public:
    GiveBack(Console &console, DeviceConnection &connection, LoggerQuiet &quiet,
        SessionTransfer *transfer = nullptr)
        : m_console(console)
        , m_connection(connection)
        , m_quiet(quiet)
        , m_transfer(transfer)
    {
    }
    ~GiveBack() { now(); }

    void now()
    {
        if (m_done)
            return;
        m_done = true;
        const bool held = m_quiet.holdsLogger();
        if (m_transfer)
            m_transfer->release();
        else if (held)
            m_quiet.restore();
        // With the port gone the failure has been named already; the logger clears both
        // temporaries when its keep-alive runs out (flash writes resume), and the next connection
        // turns the stream on.
        if (!held || !m_connection.portOpen())
            return;
        bool done = false;
        bool ok = false;
        Listening listening;
        listening.on(&m_quiet, &LoggerQuiet::restoreFinished, [&](bool result) {
            done = true;
            ok = result;
        });
        // Not interruptible: this is what Ctrl+C waits for.
        if (m_quiet.state() == LoggerQuiet::State_Restoring)
            m_connection.waitUntil([&done] { return done; }, DeviceConnection::DefaultTimeoutMs, false);
        if (!ok)
            m_console.note(
                QStringLiteral("vantrel: could not turn the logger's flash writes and sample stream back "
                               "on; its flash writes resume when its keep-alive runs out"));
    }

private:
    Console &m_console;
    DeviceConnection &m_connection;
    LoggerQuiet &m_quiet;
    SessionTransfer *m_transfer;
    bool m_done = false;
};

// Connects, quiets the logger, mounts its filesystem and lists its sessions through the
// transfer; reports the cause on failure.
bool openAndScan(CommandContext &ctx, DeviceConnection &c, SessionTransfer &t);

// What a download run did: the saved files and the failures (for --json and the last lines), and
// whether it ended before the last session.
struct DownloadRun {
    QJsonArray saved;
    QJsonArray failed;
    QStringList failures;
    bool stopped = false;
    // With --new, a ledger that could not be written: the next --new would fetch the saved
    // sessions again.
    QString ledgerError;
};

// Downloads the chosen sessions one after the other into `folder`; the transfer records each saved
// one in its ledger. A ledger that cannot be written fails the run when `ledgerRequired`.
void downloadChosen(CommandContext &ctx, DeviceConnection &c, SessionTransfer &t,
    const QList<RemoteFilesystemSessionPtr> &chosen, const QString &folder, bool ledgerRequired, DownloadRun *run);

} // namespace Cli
