// One raster step in a qx742ctl session ("move-by", "wait", "position", JSON answers) against the
// simulator paced at 38400 baud, against the least such a step can take: the bytes it puts on
// the line at that rate plus the simulated move. The figure is the ratio of the two (target 1.5).
//
// Both are taken from the simulator's transcript: the bytes of every command and reply of the
// steps, the moves ("axis n moves a -> b") timed by the simulator's own profile at the axis speed
// last set with "D:". The status queries by which "wait" follows the move run during the move,
// so only one a step is counted as line time.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

#include "SimMotion.h"
#include "device/ToolSettings.h"
#include "line_bench.h"

namespace {
constexpr int kSteps = 10;
constexpr int kStepPulses = 2000;
constexpr int kConnectPauseMs = 100;
constexpr int kAnswerMs = 30000;
constexpr double kLimitRatio = 1.5;
constexpr int kStatusExchangeBytes = 7;  // "!:" CR LF, then a state letter CR LF
const char* const kName = "session_step";

struct Session {
    QProcess ctl;
    QString error;

    // Sends one command line; its answer when it is "ok", else empty with the reason in error.
    QJsonObject Ask(const QByteArray& line) {
        ctl.write(line + '\n');
        QElapsedTimer clock;
        clock.start();
        while (!ctl.canReadLine()) {
            if (ctl.state() != QProcess::Running || clock.elapsed() > kAnswerMs) {
                error = QStringLiteral("no answer to ") + QString::fromLatin1(line) + QStringLiteral(": ") +
                        QString::fromLocal8Bit(ctl.readAllStandardError());
                return {};
            }
            ctl.waitForReadyRead(50);
        }
        const QByteArray answer = ctl.readLine();
        const QJsonObject reply = QJsonDocument::fromJson(answer).object();
        if (reply.value(QStringLiteral("ok")).toBool()) return reply;
        error = QString::fromUtf8(answer).trimmed();
        return {};
    }

    bool Step() {
        return !Ask("move-by X " + QByteArray::number(kStepPulses) + " --pulses").isEmpty() &&
               !Ask("wait").isEmpty() && !Ask("position").isEmpty();
    }
};

// Bytes a transcript entry stands for: each escape ("<CR>", "<x8F>", ...) is one.
qint64 EntryBytes(const QString& text) {
    static const QRegularExpression escape(QStringLiteral("<(CR|LF|SUB|ETX|BS|x[0-9A-F]{2})>"));
    return QString(text).replace(escape, QStringLiteral(".")).size();
}

struct LineWork {
    qint64 bytes = 0;
    int statusQueries = 0;
    double moveMs = 0;
};

// What the transcript holds after its first `from` lines. An entry is "date time dir text".
LineWork Tally(const QString& transcript, int from) {
    static const QRegularExpression speed(QStringLiteral("^D:([123])S(\\d+)F(\\d+)R(\\d+)"));
    static const QRegularExpression move(QStringLiteral("^axis ([123]) moves (-?\\d+) -> (-?\\d+)$"));
    std::map<int, qxsim::AxisSpeed> speeds;
    LineWork work;
    const QStringList lines = transcript.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList parts = lines.at(i).split(QLatin1Char(' '));
        if (parts.size() < 4) continue;
        const QString dir = parts.at(2);
        const QString text = lines.at(i).section(QLatin1Char(' '), 3);
        if (dir == QLatin1String("<")) {
            if (const auto m = speed.match(text); m.hasMatch())
                speeds[m.captured(1).toInt()] = {m.captured(2).toLongLong(), m.captured(3).toLongLong(),
                                                 m.captured(4).toLongLong()};
        }
        if (i < from) continue;
        if (dir == QLatin1String("<") || dir == QLatin1String(">")) work.bytes += EntryBytes(text);
        if (dir == QLatin1String("<") && text.startsWith(QLatin1String("!:"))) ++work.statusQueries;
        if (dir == QLatin1String("#")) {
            if (const auto m = move.match(text); m.hasMatch())
                work.moveMs += qxsim::MoveProfile(speeds[m.captured(1).toInt()],
                                                  m.captured(3).toLongLong() - m.captured(2).toLongLong())
                                   .DurationMs();
        }
    }
    return work;
}

int Fail(const QString& why) {
    std::fprintf(stderr, "%s: %s\n", kName, qPrintable(why));
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    bench::UseOffscreenPlatform();
    QApplication app(argc, argv);
    SimRig rig({QStringLiteral("--baud"), QString::number(bench::kLineBaud)});
    if (!rig.Start()) return Fail(rig.Error());
    QTemporaryDir folder;
    const QString settings = folder.filePath(QStringLiteral("qx742tool.ini"));
    rig.dev->SetTimeOut(1);
    WriteToolSettings(settings, rig.dev.get());

    Session session;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX742_CONNECT_PAUSE_MS"), QString::number(kConnectPauseMs));
    session.ctl.setProcessEnvironment(env);
    session.ctl.start(QStringLiteral(QX742_CTL_EXE),
                      {QStringLiteral("--settings"), settings, QStringLiteral("--json"), QStringLiteral("session")});
    if (!session.ctl.waitForStarted(kAnswerMs)) return Fail(QStringLiteral("qx742ctl did not start"));
    // The connection test's answer, then one step that is not counted.
    QElapsedTimer clock;
    clock.start();
    while (!session.ctl.canReadLine() && clock.elapsed() < kAnswerMs && session.ctl.state() == QProcess::Running)
        session.ctl.waitForReadyRead(50);
    if (!QJsonDocument::fromJson(session.ctl.readLine()).object().value(QStringLiteral("ok")).toBool())
        return Fail(QStringLiteral("the session did not connect: ") +
                    QString::fromLocal8Bit(session.ctl.readAllStandardError()));
    if (!session.Step()) return Fail(session.error);

    const int from = int(rig.Transcript().count(QLatin1Char('\n')));
    clock.restart();
    for (int i = 0; i < kSteps; ++i)
        if (!session.Step()) return Fail(session.error);
    const double stepMs = clock.nsecsElapsed() / 1e6 / kSteps;
    session.ctl.write("quit\n");
    session.ctl.waitForFinished(kAnswerMs);

    const LineWork work = Tally(rig.Transcript(), from);
    const qint64 bytes = work.bytes - qint64(std::max(0, work.statusQueries - kSteps)) * kStatusExchangeBytes;
    const double leastMs = (bytes / bench::kLineBytesPerSecond * 1000.0 + work.moveMs) / kSteps;
    if (leastMs <= 0) return Fail(QStringLiteral("no step in the transcript"));
    std::fprintf(stderr, "%s: %.1f ms a step; its line time %.1f ms (%lld bytes), its move %.1f ms, %d status queries\n",
                 kName, stepMs, bytes / bench::kLineBytesPerSecond * 1000.0 / kSteps, bytes / kSteps,
                 work.moveMs / kSteps, work.statusQueries);
    bench::PrintFigure(kName, stepMs / leastMs, "x", kLimitRatio);
    return 0;
}
