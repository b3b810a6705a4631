#pragma once

// A connected controller on the in-memory COM1 whose far end answers each command line from a
// table that a fuzz target fills with its input.

#include <QHash>
#include <memory>

#include "FuzzSupport.h"
#include "device/CQX742.h"
#include "serial/ModMsComm.h"

namespace fuzz {

class Controller {
public:
    static constexpr int kConnectPauseMs = 1;

    Controller() {
        port = Env::Get().Port(1);
        port->SetResponder(MemorySerialPort::LineResponder([this](const QByteArray& line) {
            // A data block ends with Ctrl-Z and no line end: the next command follows it.
            const int block = line.lastIndexOf('\x1a');
            return replies.value(block >= 0 ? line.mid(block + 1) : line);
        }));
        dev = std::make_unique<CQX742>();
        dev->SetPortNumber(1);
        dev->SetTimeOut(1);
        dev->SetStopTimeOut(1);
        replies.insert("!:", "R\r\n");
        // Once for the run; the in-memory far end needs none of the pause a controller is given
        // after the port opens.
        CQX742::SetConnectTestPauseMs(kConnectPauseMs);
        if (!dev->ConnectTest()) std::abort();
    }

    // Replies for the next commands; the same input answers each command it is set for.
    void Answer(const QByteArray& command, const QByteArray& reply) { replies.insert(command, reply); }
    void Clear() {
        ClearBuffers(port);
        port->TakeWritten();
    }

    MemorySerialPort* port = nullptr;
    std::unique_ptr<CQX742> dev;
    QHash<QByteArray, QByteArray> replies;
};

inline Controller& TheController() {
    static Controller* c = new Controller;
    return *c;
}

}  // namespace fuzz
