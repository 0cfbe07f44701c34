#include "FtdiRepair.h"

#include <QDebug>

// Placeholder until the adapter repair lands: nothing is checked and the repair reports failure.
void checkFtdiPort(const QString &) {}

bool applyFtdiFix(const QString &key)
{
    qDebug() << "Failed to open reg key for writing" << key;
    return false;
}
