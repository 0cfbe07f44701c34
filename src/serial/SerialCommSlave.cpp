/*
 * Gives the worker-side job object ordinary QObject parenting and default destruction.
 */
#include "SerialCommSlave.h"

SerialCommSlave::SerialCommSlave(QObject *parent)
    : QObject(parent)
{
}

SerialCommSlave::~SerialCommSlave() = default;
