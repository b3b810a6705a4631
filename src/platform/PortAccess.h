#pragma once

#include <QString>
#include <QStringList>

// What a user who may not open a serial device needs to know: on Linux the device belongs to a
// group (usually "dialout") that the user has to join.
namespace PortAccess {

// The group owning the device, by name, or by number when it has none; empty when the device
// cannot be examined.
QString OwnerGroup(const QString& device);

// The description of a refused open of the device, in the user's language: who may not open it
// and which group to join.
QString DeniedDescription(const QString& device);

// The serial devices of USB adapters plugged in (/dev/ttyUSB*, /dev/ttyACM*), sorted.
QStringList UsbSerialDevices();

// The hint beside a port list: which device port COMn opens on this computer (by the variable
// QX742_COMn or the default), and the USB adapters a port can be pointed at. Empty on Windows,
// where COMn is the device itself.
QString DeviceHint(int comPort, const QStringList& usbDevices);

}  // namespace PortAccess
