#pragma once

// Memory figures of this process from /proc/self/status (Linux), in MB; -1 where unavailable.
#include <QByteArray>
#include <QFile>
#include <QString>

inline double StatusMb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The peak resident size over a stretch of work that lets events run: sampled by a timer, and
// taken from VmHWM too where the high-water mark can be reset at the start.
#include <QTimer>
#include <algorithm>

class ResidentPeak {
public:
    explicit ResidentPeak(int sampleMs) {
        QObject::connect(&mSampler, &QTimer::timeout, [this] { mPeak = std::max(mPeak, StatusMb("VmRSS:")); });
        mIdle = StatusMb("VmRSS:");
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        mHwmReset = f.open(QIODevice::WriteOnly) && f.write("5") == 1;
        mSampler.start(sampleMs);
    }
    // Resident size at the start, and the peak up to now (-1 where unavailable).
    double Idle() const { return mIdle; }
    // Whether VmHWM could be reset (else the peak is only sampled).
    bool HighWaterMarkReset() const { return mHwmReset; }
    double Peak() {
        mSampler.stop();
        const double hwm = mHwmReset ? StatusMb("VmHWM:") : -1;
        return std::max({mPeak, hwm, StatusMb("VmRSS:")});
    }

private:
    QTimer mSampler;
    double mIdle = -1;
    double mPeak = 0;
    bool mHwmReset = false;
};
