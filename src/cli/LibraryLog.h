#pragma once

// The log lines of the program's objects (every response the logger sends, retries, port events).
// The tool keeps them off its output unless --verbose asks for them on standard error.
namespace Cli::LibraryLog {

void install();
void setVisible(bool visible);

} // namespace Cli::LibraryLog
