#pragma once

#include "Runtime.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QQmlApplicationEngine;
class QQmlEngine;

// The process entry: identity, the one-shot adapter repair mode and the interactive run.
namespace AppEntry {

// Organization, domain, application name and version, and high-DPI scaling. Works before any
// application object exists (the standard paths read these statics).
void setApplicationIdentity();

// True for "fixftdi <request>" (at least two arguments, the first exactly "fixftdi").
bool isRepairInvocation(int argc, const char *const *argv);

// The repair request as handed over on the command line: Base64 (decoded leniently) of UTF-8.
QString decodeRepairRequest(const QByteArray &base64);

// Runs the adapter repair with its own log file; returns the process exit code (0 or 1).
int runRepair(const QByteArray &base64Request);

// Makes the UI resources (documents, fonts, the log page) available; safe to call repeatedly.
void initResources();

// Registers the bundled fonts; each one that fails is logged and skipped.
void addApplicationFonts();

// Lets engine find the UI's modules (shell, device, controls ...) by name in the resources.
void addUiImportPath(QQmlEngine &engine);

// Loads url into engine: 0 when a root object exists afterwards, -1 otherwise.
int loadRootDocument(QQmlApplicationEngine &engine, const QUrl &url);

// The root document in the application resources.
QUrl rootDocumentUrl();

// Called once the root document has loaded, before the event loop runs (measurement programs
// use it to watch the window); none by default.
void setEngineHook(std::function<void(QQmlApplicationEngine &)> hook);

// The whole program; each executable's main() only calls this, with its build constants.
int run(int argc, char *argv[], Runtime::BuildVariant variant = {});

} // namespace AppEntry
