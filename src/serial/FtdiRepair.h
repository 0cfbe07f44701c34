#pragma once

#include <QString>

// Checks the FTDI adapter behind a port once per run and repairs its driver settings when needed.
// Runs on the serial worker thread.
void checkFtdiPort(const QString &portName);

// The elevated copy's job: rewrite the adapter's settings under the given registry key and make the
// driver re-enumerate. Returns true when the value was written.
bool applyFtdiFix(const QString &key);
