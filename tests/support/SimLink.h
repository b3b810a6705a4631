#pragma once

// The simulated controller in-process, at the far end of an in-memory port (tests that drive a
// window or the controller against the real protocol without a pseudo-terminal).

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

#include "SimController.h"
#include "platform/MemorySerialPort.h"

class SimLink : public QObject {
public:
    SimLink(MemorySerialPort* port, qxsim::SimOptions options = {})
        : mPort(port), mSim(mClock, std::move(options)) {
        mPort->SetResponder([this](MemorySerialPort&, const QByteArray& written) {
            mSent += written;
            if (onWrite) onWrite(written);
            mSim.Receive(written.toStdString());
            Pump();
        });
        connect(&mTimer, &QTimer::timeout, this, [this] { Pump(); });
        mTimer.start(5);
    }
    void Pump() {
        mSim.Tick();
        const std::string out = mSim.TakeOutput();
        if (!out.empty()) mPort->PeerWrite(QByteArray::fromStdString(out));
    }
    qxsim::SimController& Sim() { return mSim; }
    QByteArray TakeSent() { return std::exchange(mSent, QByteArray()); }
    std::function<void(const QByteArray&)> onWrite;

private:
    MemorySerialPort* mPort;
    qxsim::SteadyClock mClock;
    qxsim::SimController mSim;
    QTimer mTimer;
    QByteArray mSent;
};
