#pragma once

// A session download's progress as a person reads it, shared by the log screens and the tool.

#include <QString>

namespace TransferProgress {

// Sectors done of total, rate and time left: "Sector 10 of 40 (25%), 5.0 sectors/s (2.5 KiB/s),
// about 6 s left". total is the session's extent in sectors (an estimate: the end may come sooner).
QString text(qint64 sectorsDone, qint64 sectorsTotal, double elapsedSeconds);
// The sectors a session of this size spans.
qint64 sessionSectorCount(double filesize);
// A size as a person reads it: bytes below 1 KiB, KiB with one decimal below 1 MiB, else MiB
// with one decimal ("512 B", "1.0 KiB", "1.5 MiB").
QString sizeText(double bytes);

} // namespace TransferProgress
