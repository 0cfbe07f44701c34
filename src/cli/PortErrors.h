#pragma once

#include <QString>

namespace Cli {

// The system path a port name stands for: a path as an absolute path; names without a folder live
// in /dev.
QString portLocation(const QString &port);

// One line naming why a port could not be opened, from the framework's error text: the port is
// missing, busy, or not permitted (with the hint to join the 'dialout' group).
QString describePortOpenFailure(const QString &port, const QString &portError);

} // namespace Cli
