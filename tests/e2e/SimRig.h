#pragma once

// The tool's real serial stack against the simulated controller: starts qx742-sim on a
// pseudo-terminal linked from a private folder, points COM1 at the link, and builds the resource
// window (real serial port controls) and a controller object on COM1. The benchmarks use it too,
// so it needs nothing of Qt Test.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>

#include <csignal>
#include <sys/types.h>

#include "device/CQX742.h"
#include "serial/frmResource.h"

#ifndef QX742_SIM_EXE
#error "QX742_SIM_EXE must name the simulator executable"
#endif

// The main window's side of a program run: counts the ends reported and keeps the text received.
class PlanEndWatch : public IPlanObserver {
public:
    void FinPlan(const QString& vReceived) override {
        ++calls;
        received = vReceived;
    }
    int calls = 0;
    QString received;
};

class SimRig {
public:
    static constexpr int kStartTimeoutMs = 5000;  // until the simulator has printed its device
    static constexpr int kStopTimeoutMs = 3000;   // after SIGTERM, before it is killed
    static constexpr int kPollMs = 20;

    // extraArgs go to the simulator after --link and --log (fault flags, --baud N).
    explicit SimRig(const QStringList& extraArgs = {}) : mArgs(extraArgs) {}
    ~SimRig() { Stop(); }

    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    // Starts the simulator and builds the tool's side; false with a reason in Error().
    bool Start() {
        if (!mDir.isValid()) return Fail(QStringLiteral("no temporary folder"));
        mLink = mDir.filePath(QStringLiteral("ttyQX742"));
        mLog = mDir.filePath(QStringLiteral("wire.log"));
        if (!StartSimulator()) return false;
        qputenv("QX742_COM1", QFile::encodeName(mLink));
        resource = std::make_unique<frmResource>();
        dev = std::make_unique<CQX742>();
        dev->SetPortNumber(1);
        return true;
    }

    // Pulls the line as an unplugged adapter does: the simulator ends and its device goes away,
    // the tool's side stays. Safe to call from another thread (the tool's may be inside a read).
    void PullLine() {
        const qint64 pid = mPid;
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }

    // Brings the device back at the same place after PullLine.
    bool PlugBack() {
        if (!mSim.waitForFinished(kStopTimeoutMs)) mSim.kill();
        mSim.waitForFinished(kStopTimeoutMs);
        return StartSimulator();
    }

private:
    bool StartSimulator() {
        mSim.setProgram(QStringLiteral(QX742_SIM_EXE));
        mSim.setArguments(QStringList{QStringLiteral("--link"), mLink, QStringLiteral("--log"), mLog} +
                          mArgs);
        mSim.setProcessChannelMode(QProcess::SeparateChannels);
        mSim.start();
        if (!mSim.waitForStarted(kStartTimeoutMs)) return Fail(QStringLiteral("simulator did not start"));
        // It prints the device path once the link is in place.
        QElapsedTimer clock;
        clock.start();
        while (!mSim.canReadLine() && clock.elapsed() < kStartTimeoutMs) {
            if (mSim.state() != QProcess::Running)
                return Fail(QStringLiteral("simulator ended: ") +
                            QString::fromLocal8Bit(mSim.readAllStandardError()));
            mSim.waitForReadyRead(kPollMs);
        }
        mDevice = QString::fromLocal8Bit(mSim.readLine()).trimmed();
        if (mDevice.isEmpty() || !QFileInfo(mLink).isSymLink())
            return Fail(QStringLiteral("simulator printed no device"));
        mPid = mSim.processId();
        return true;
    }

public:

    // Tool side first (closes the port), then the simulator.
    void Stop() {
        dev.reset();
        resource.reset();
        if (mSim.state() != QProcess::NotRunning) {
            mSim.terminate();
            if (!mSim.waitForFinished(kStopTimeoutMs)) {
                mSim.kill();
                mSim.waitForFinished(kStopTimeoutMs);
            }
        }
    }

    // The simulator's transcript so far ("<" received, ">" sent, "#" notes; bytes escaped).
    QString Transcript() const {
        QFile f(mLog);
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromLatin1(f.readAll());
    }

    // Waits until the transcript holds text (the simulator logs as it goes).
    bool WaitTranscript(const QString& text, int ms) const {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (Transcript().contains(text)) return true;
            if (clock.elapsed() >= ms) return false;
            QThread::msleep(kPollMs);
        }
    }

    QString LinkPath() const { return mLink; }
    QString DevicePath() const { return mDevice; }
    QString Error() const { return mError; }

    std::unique_ptr<frmResource> resource;
    std::unique_ptr<CQX742> dev;

private:
    bool Fail(const QString& why) {
        mError = why;
        return false;
    }

    QStringList mArgs;
    QTemporaryDir mDir;
    QProcess mSim;
    QString mLink;
    QString mLog;
    QString mDevice;
    QString mError;
    std::atomic<qint64> mPid{0};
};

// The command lines the simulator received, in order, from its transcript ("<SUB>" stands for an
// end mark, a line of its own).
inline QStringList ReceivedLines(const QString& transcript) {
    QString stream;
    for (const QString& entry : transcript.split('\n')) {
        const int at = entry.indexOf(QStringLiteral(" < "));
        if (at >= 0) stream += entry.mid(at + 3);
    }
    stream.replace(QStringLiteral("<SUB>"), QStringLiteral("<SUB>\n"));
    stream.replace(QStringLiteral("<CR><LF>"), QStringLiteral("\n"));
    QStringList lines;
    for (const QString& l : stream.split('\n', Qt::SkipEmptyParts))
        lines << l.trimmed();
    return lines;
}

// `lines` program lines of `width` bytes that the simulator runs in 5 ms each (2 ms a line and a
// 3 ms wait); the X field only fills the line, as the code is no move.
inline QByteArray TimedProgram(int lines, int width) {
    QByteArray out;
    for (int i = 1; i <= lines; ++i) {
        const QByteArray head = QByteArray::number(i) + ",M00,";
        const QByteArray tail = ",,,,,,3";
        out += head + QByteArray(width - head.size() - tail.size(), '1') + tail + "\r\n";
    }
    return out;
}
