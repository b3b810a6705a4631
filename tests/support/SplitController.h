#pragma once

// A scripted far end for split runs on an in-memory port: it stores the data blocks written to
// the holders, starts the selected holder on "P:S" (recording what it held) and reports "COMP" a
// while later unless the run was stopped, answers "!:" and "P:E", and logs every command in
// order, a data block as "<block>".

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <functional>

#include "platform/MemorySerialPort.h"

class SplitController {
public:
    explicit SplitController(MemorySerialPort* port) : mPort(port) {
        port->SetResponder([this](MemorySerialPort&, const QByteArray& written) { Take(written); });
    }
    // A test may end while a "COMP" is still due or the port lives on: neither reaches a dead far end.
    ~SplitController() { mPort->SetResponder({}); }
    SplitController(const SplitController&) = delete;
    SplitController& operator=(const SplitController&) = delete;

    // How "COMP" follows "P:S": -1 at once (in the same write), else after this many milliseconds.
    int compDelayMs = 50;
    int stopReplyDelayMs = 300;  // "STOP" answers "P:E" this late
    QByteArray status = "R";
    // Called with each command line after the controller's own answer; count: its occurrence so far.
    std::function<void(const QByteArray& command, int count)> onCommand;

    QList<QByteArray> commands;
    QMap<int, QByteArray> holders;
    QList<int> startedHolders;
    QList<QByteArray> startedTexts;

    int Count(const QByteArray& command) const { return static_cast<int>(commands.count(command)); }

private:
    void Take(const QByteArray& written) {
        mPending += written;
        for (;;) {
            if (mHolder > 0) {
                const int end = mPending.indexOf('\x1a');
                if (end < 0) return;
                holders[mHolder] = mPending.left(end);
                mPending.remove(0, end + 1);
                mHolder = 0;
                commands << "<block>";
                continue;
            }
            const int end = mPending.indexOf("\r\n");
            if (end < 0) return;
            const QByteArray line = mPending.left(end);
            mPending.remove(0, end + 2);
            commands << line;
            Answer(line);
            if (onCommand) onCommand(line, Count(line));
        }
    }

    void Answer(const QByteArray& line) {
        if (line.startsWith("F:P") && line.endsWith("D")) {
            mHolder = line.mid(3, line.size() - 4).toInt();
        } else if (line == "!:") {
            mPort->PeerWrite(status + "\r\n");
        } else if (line.startsWith("P:P")) {
            mSelected = line.mid(3).toInt();
        } else if (line == "P:S") {
            startedHolders << mSelected;
            startedTexts << holders.value(mSelected);
            const int run = ++mRun;
            if (compDelayMs < 0)
                mPort->PeerWrite("COMP\r\n");
            else
                QTimer::singleShot(compDelayMs, &mTimers, [this, run] {
                    if (run == mRun && mPort->PortOpen()) mPort->PeerWrite("COMP\r\n");
                });
        } else if (line == "P:E") {
            ++mRun;  // the stopped piece reports no end
            mPort->PeerWriteAfter(stopReplyDelayMs, "STOP\r\n");
        }
    }

    MemorySerialPort* mPort;
    QObject mTimers;  // owns the pending "COMP" timers
    QByteArray mPending;
    int mHolder = 0;
    int mSelected = 0;
    int mRun = 0;
};
