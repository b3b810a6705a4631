#pragma once

// qx742ctl run as a script runs it (a process of its own, no display), against a simulator with
// the tool's settings for it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "device/CQX742.h"
#include "device/ToolSettings.h"
#include "e2e/SimRig.h"

#ifndef QX742_CTL_EXE
#error "QX742_CTL_EXE must name qx742ctl"
#endif


inline constexpr int kRunMs = 30000;        // longest a single qx742ctl may take here
inline constexpr int kConnectPauseMs = 50;  // the simulator needs no pause after the port opens
inline constexpr int kTimeOutSeconds = 1;
inline constexpr int kStopTimeOutSeconds = 2;

struct Result {
    int code = -1;
    QString out;
    QString err;
};

inline QProcessEnvironment CtlEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QX742_CONNECT_PAUSE_MS"), QString::number(kConnectPauseMs));
    return env;
}

inline void StartCtl(QProcess& p, const QStringList& args, const QString& folder) {
    p.setProgram(QStringLiteral(QX742_CTL_EXE));
    p.setArguments(args);
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(CtlEnvironment());
    p.start();
}

inline Result Finish(QProcess& p) {
    Result r;
    if (!p.waitForFinished(kRunMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A simulator with the tool's settings for it: COM1 (the rig's link), short time-outs.
class CtlRig {
public:
    explicit CtlRig(const QStringList& simArgs = {}) : sim(simArgs) {}

    bool Start() {
        if (!sim.Start()) return false;
        sim.dev->SetPortNumber(1);
        sim.dev->SetTimeOut(kTimeOutSeconds);
        sim.dev->SetStopTimeOut(kStopTimeOutSeconds);
        WriteToolSettings(Path("qx742tool.ini"), sim.dev.get());
        return QFile::exists(Path("qx742tool.ini"));
    }

    QString Path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    Result Run(const QStringList& args) {
        QProcess p;
        StartCtl(p, QStringList{QStringLiteral("--settings"), Path("qx742tool.ini")} + args, folder.path());
        return Finish(p);
    }

    QTemporaryDir folder;
    SimRig sim;
};

inline QString Describe(const Result& r) {
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(r.code).arg(r.out, r.err);
}

