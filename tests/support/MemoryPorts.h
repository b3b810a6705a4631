#pragma once

// A resource window whose eight slots are in-memory ports, for tests of anything that talks to
// the controller. Construct one per test (it becomes frmResource::Instance()), then script the
// port of the COM number in use:
//
//   MemoryPorts ports;
//   MemorySerialPort* com1 = ports.Port(1);
//   com1->SetResponder(MemorySerialPort::LineResponder([](const QByteArray& line) {
//       return line == "!:" ? QByteArray("R\r\n") : QByteArray();
//   }));
//
// Receive events of the ports reach the registered handlers only when events run
// (QCoreApplication::processEvents / Sys::DoEvents), as with real ports.

#include "platform/AppError.h"
#include "platform/MemorySerialPort.h"
#include "serial/frmResource.h"

class MemoryPorts {
public:
    MemoryPorts() : mResource([](int comPort) { return new MemorySerialPort(comPort); }) {}

    frmResource& Resource() { return mResource; }
    // The port of COM1..COM8.
    MemorySerialPort* Port(int comPort) { return static_cast<MemorySerialPort*>(mResource.PortSlot(comPort - 1)); }

private:
    frmResource mResource;
};
