#pragma once

// A controller object on an in-memory COM1 with a scripted far end: status queries take their
// replies from a queue (then a default), "Q:" answers the position line, "V:" the version.

#include <QByteArray>
#include <QStringList>
#include <deque>
#include <memory>

#include "device/CQX742.h"
#include "platform/MemorySerialPort.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"

class ControllerRig {
public:
    ControllerRig() {
        port = ports.Port(1);
        port->SetResponder([this](MemorySerialPort& p, const QByteArray& written) { Answer(p, written); });
        dev = std::make_unique<CQX742>();
    }

    // One reply line per status query, in order; an empty entry is no reply at all.
    void QueueStatus(const QList<QByteArray>& replies) {
        for (const auto& r : replies)
            statusReplies.push_back(r);
    }

    // Runs the connection test against a ready controller and forgets what it wrote.
    bool Connect() {
        statusReplies.clear();
        const bool ok = dev->ConnectTest();
        port->TakeWritten();
        statusQueries = 0;
        return ok;
    }

    // Back to a connected controller with default axes and a ready far end, nothing written yet.
    void Reset() {
        for (int n = 1; n <= 3; ++n) {
            dev->Axes(n)->SetReverseOrigin(false);
            dev->Axes(n)->SetStepPerPulse(0.001);
            dev->Axes(n)->SetBlockMoveSize(1.0);
        }
        dev->SetStopTimeOut(60);
        defaultStatus = "R";
        statusReplies.clear();
        positionReply.clear();
        port->TakeWritten();
        statusQueries = 0;
        replyDelayMs = 0;
    }

    // Opens the port without the connection test (the controller stays not Enabled).
    void OpenOnly() { OpenPort(port, 38400, QStringLiteral("N"), 8, 1, 2); }

    MemoryPorts ports;
    MemorySerialPort* port = nullptr;
    std::unique_ptr<CQX742> dev;

    std::deque<QByteArray> statusReplies;
    QByteArray defaultStatus = "R";
    QByteArray positionReply;  // without CR LF; empty: no reply
    int statusQueries = 0;
    int replyDelayMs = 0;  // replies come this late

private:
    void Answer(MemorySerialPort& p, const QByteArray& written) {
        mPending += written;
        for (int end = mPending.indexOf("\r\n"); end >= 0; end = mPending.indexOf("\r\n")) {
            QByteArray line = mPending.left(end);
            mPending.remove(0, end + 2);
            // A data block ends with Ctrl-Z and no delimiter: the next command follows it.
            const int block = line.lastIndexOf('\x1a');
            if (block >= 0) line = line.mid(block + 1);
            QByteArray reply;
            if (line == "!:") {
                ++statusQueries;
                if (!statusReplies.empty()) {
                    reply = statusReplies.front();
                    statusReplies.pop_front();
                } else {
                    reply = defaultStatus;
                }
            } else if (line == "Q:") {
                reply = positionReply;
            } else if (line == "V:") {
                reply = "QX-742 Ver1.00";
            }
            if (reply.isEmpty()) continue;
            if (replyDelayMs > 0)
                p.PeerWriteAfter(replyDelayMs, reply + "\r\n");
            else
                p.PeerWrite(reply + "\r\n");
        }
    }

    QByteArray mPending;
};

// A 38-character position reply: three right-aligned 10-character fields, blanks between.
inline QByteArray PositionReply(qint64 p1, qint64 p2, qint64 p3) {
    QByteArray r = QByteArray::number(p1).rightJustified(10, ' ') + ' ' +
                   QByteArray::number(p2).rightJustified(10, ' ') + ' ' +
                   QByteArray::number(p3).rightJustified(10, ' ') + " K K K";
    return r;
}
