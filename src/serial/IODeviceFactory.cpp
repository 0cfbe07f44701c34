/*
 * Passes the parent to QObject; subclasses supply the device itself.
 */
#include "IODeviceFactory.h"

IODeviceFactory::IODeviceFactory(QObject *parent)
    : QObject(parent)
{
}

IODeviceFactory::~IODeviceFactory() = default;
