#pragma once

// Ctrl+C and termination requests, turned into a flag that the tool's waits look at, so that a
// command can undo what it changed on the logger before it exits. A second request ends the
// process at once.
namespace Cli::Interrupt {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
void install();
bool requested();
// For tests.
void reset();

} // namespace Cli::Interrupt
