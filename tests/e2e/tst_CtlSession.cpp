// qx742ctl as a measurement script drives it: a session's raster over one connection, the axis
// commands, the faults a lab meets (each with its exit code and reason) and signals in every phase
// (the connection pause, a transfer, a move, a wait).

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>

#include "e2e/CtlRig.h"

namespace {

constexpr int kRasterSteps = 20;
constexpr int kStepPulses = 20;
constexpr qint64 kSignalEndMs = 2000;  // a signal ends any wait within this, also on a busy machine

QJsonObject JsonLine(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

QJsonObject LastJson(const Result& r) {
    return JsonLine(r.out.trimmed().split(QLatin1Char('\n')).last());
}

QList<int> Pulses(const QJsonObject& answer) {
    QList<int> pulses;
    for (const QJsonValue& v : answer.value(QStringLiteral("pulses")).toArray())
        pulses << v.toInt();
    return pulses;
}

// A process of qx742ctl that the test signals at a chosen moment.
struct Running {
    QProcess p;
    QElapsedTimer clock;

    void Start(CtlRig& rig, const QStringList& args, const QProcessEnvironment& env = CtlEnvironment()) {
        p.setProgram(QStringLiteral(QX742_CTL_EXE));
        p.setArguments(QStringList{QStringLiteral("--settings"), rig.Path("qx742tool.ini")} + args);
        p.setWorkingDirectory(rig.folder.path());
        p.setProcessEnvironment(env);
        p.start();
    }
    // Signals it; the result, with the time from the signal to the end in ms.
    Result Signal(int signalNumber, qint64* endedMs) {
        ::kill(static_cast<pid_t>(p.processId()), signalNumber);
        clock.start();
        Result r = Finish(p);
        *endedMs = clock.elapsed();
        return r;
    }
};

// The transcript after its first line holding from.
QString After(const QString& transcript, const QString& from) {
    const qsizetype at = transcript.indexOf(from);
    return at < 0 ? QString() : transcript.mid(at);
}

}  // namespace

class tst_CtlSession : public QObject {
    Q_OBJECT

private slots:
    // A raster of move-by, wait and position steps in one session: one answer a line, one
    // connection test and one parameter read for all of it.
    void session() {
        CtlRig rig;
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        QProcess p;
        StartCtl(p, {"--settings", rig.Path("qx742tool.ini"), "--json", "session"}, rig.folder.path());
        QString script;
        for (int i = 0; i < kRasterSteps; ++i)
            script += QStringLiteral("move-by x %1 --pulses\n\nwait\nposition\n").arg(kStepPulses);
        script += QStringLiteral("status\nmove-by w 1\nquit\nstatus\n");
        p.write(script.toUtf8());
        p.closeWriteChannel();
        const Result r = Finish(p);
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The start, three answers a step, the status and the refused line; nothing after "quit".
        QCOMPARE(lines.size(), 1 + 3 * kRasterSteps + 2);
        QCOMPARE(lines.first(), QStringLiteral(R"({"command":"session","ok":true,"reason":"ok","message":""})"));
        for (int i = 0; i < kRasterSteps; ++i) {
            const QJsonObject move = JsonLine(lines.at(1 + 3 * i));
            const QJsonObject position = JsonLine(lines.at(3 + 3 * i));
            QVERIFY2(move.value("ok").toBool() && JsonLine(lines.at(2 + 3 * i)).value("ok").toBool(),
                     qPrintable(lines.at(1 + 3 * i)));
            QCOMPARE(position.value("command").toString(), QStringLiteral("position"));
            QCOMPARE(Pulses(position), (QList<int>{kStepPulses * (i + 1), 0, 0}));
            QCOMPARE(position.value("position").toArray().size(), 3);
        }
        const QJsonObject status = JsonLine(lines.at(1 + 3 * kRasterSteps));
        QCOMPARE(status.value("state").toString(), QStringLiteral("ready"));
        QCOMPARE(status.value("moving").toBool(true), false);
        const QJsonObject refused = JsonLine(lines.last());
        QCOMPARE(refused.value("reason").toString(), QStringLiteral("usage"));
        QVERIFY(refused.value("message").toString().contains(QStringLiteral("w")));

        const QString transcript = rig.sim.Transcript();
        QCOMPARE(transcript.count(QStringLiteral("link opened")), 1);
        QCOMPARE(transcript.count(QStringLiteral("< F:M1D")), 1);
        QCOMPARE(transcript.count(QStringLiteral("< F:MU")), 1);
        QCOMPARE(transcript.count(QStringLiteral("< M:W+P20+P0+P0<CR><LF>")), kRasterSteps);
    }

    // A session whose input ends while a move it started runs (the script driving it was killed)
    // stops the axes; "quit" leaves the move running as asked.
    void sessionInputEndingStopsItsMove_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("input ends") << QString() << true;
        QTest::newRow("quit") << QStringLiteral("quit\n") << false;
    }
    void sessionInputEndingStopsItsMove() {
        QFETCH(QString, end);
        QFETCH(bool, stopped);
        CtlRig rig;
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        QProcess p;
        StartCtl(p, {"--settings", rig.Path("qx742tool.ini"), "--json", "session"}, rig.folder.path());
        p.write((QStringLiteral("move-by x 100000 --pulses\n") + end).toUtf8());
        p.closeWriteChannel();
        const Result r = Finish(p);
        QCOMPARE(r.code, 0);
        const QString transcript = After(rig.sim.Transcript(), QStringLiteral("< G:"));
        QVERIFY2(!transcript.isEmpty(), qPrintable(rig.sim.Transcript()));
        QCOMPARE(transcript.contains(QStringLiteral("< L:W")), stopped);
    }

    // The axis commands one at a time: absolute with the other axes kept, relative in display
    // units, home, speed, answers while the axes move, stop and the cancel of a run.
    void axisCommands() {
        CtlRig rig;
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        Result r = rig.Run({"--json", "move-by", "y", "-7", "--pulses", "--wait"});
        QCOMPARE(Pulses(LastJson(r)), (QList<int>{0, -7, 0}));
        r = rig.Run({"--json", "move-to", "X", "1000", "3", "-500", "--pulses", "--wait"});
        QVERIFY2(r.code == 0, qPrintable(Describe(r)));
        QCOMPARE(Pulses(LastJson(r)), (QList<int>{1000, -7, -500}));
        QVERIFY(rig.sim.Transcript().contains(QStringLiteral("< A:W+P1000-P7-P500<CR><LF>")));

        // Display units as the remote window shows them; the command returns once started.
        r = rig.Run({"position"});
        const QStringList before = r.out.trimmed().split(QLatin1Char('\t'));
        QCOMPARE(before.size(), 3);
        const double unitsPerPulse = before.at(0).toDouble() / 1000;
        QVERIFY(unitsPerPulse > 0);
        r = rig.Run({"move-by", "2", QString::number(unitsPerPulse * 40)});
        QVERIFY2(r.code == 0 && r.out.isEmpty(), qPrintable(Describe(r)));
        r = rig.Run({"--json", "wait", "--timeout", "10"});
        QCOMPARE(Pulses(LastJson(r)), (QList<int>{1000, 33, -500}));

        QVERIFY(rig.Run({"home", "all", "--wait"}).code == 0);
        QVERIFY(rig.Run({"home", "y", "--direction", "-", "--wait"}).code == 0);
        QVERIFY(rig.Run({"speed", "x", "2"}).code == 0);
        QVERIFY(rig.Run({"speed", "z", "100,1000,50"}).code == 0);
        QCOMPARE(rig.Run({"speed", "z", "900,100,50"}).code, 1);  // S above F
        const QString transcript = rig.sim.Transcript();
        for (const char* line : {"< H:W<CR><LF>", "< H:2-<CR><LF>", "< D:1S200F200R0<CR><LF>", "< D:3S100F1000R50<CR><LF>"})
            QVERIFY2(transcript.contains(QLatin1String(line)), line);
        QVERIFY(!transcript.contains(QStringLiteral("< D:3S900")));

        // While a long move runs: position and status answer, stop ends it.
        QVERIFY(rig.Run({"move-by", "x", "5000000", "--pulses"}).code == 0);
        r = rig.Run({"--json", "status"});
        QCOMPARE(r.code, 3);
        QCOMPARE(LastJson(r).value("moving").toBool(), true);
        QCOMPARE(LastJson(r).value("ok").toBool(), true);
        r = rig.Run({"--json", "position"});
        QVERIFY2(r.code == 0 && Pulses(LastJson(r)).value(0) > 0, qPrintable(Describe(r)));
        QCOMPARE(rig.Run({"stop"}).code, 0);

        QCOMPARE(rig.Run({"cancel"}).code, 0);
        QVERIFY(After(rig.sim.Transcript(), QStringLiteral("< P:E<CR><LF>")).contains(QStringLiteral("< P:H")));
    }

    // Every fault as the script sees it: the exit code, the reason, and nothing sent that the
    // fault should have stopped.
    void faults_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("notSent");
        const QStringList none;
        const QByteArray parameters = "[MEMSW]\r\n" + QByteArray("OFF\r\nHI\r\n10\r\n") +
                                      QByteArray("1\r\n").repeated(6) + "SIDEWAYS\r\n" +
                                      QByteArray("1\r\n").repeated(57);
        const QByteArray program = "[Plan]\r\n" + QByteArray("1,G04,,,,,,,1000\r\n").repeated(3) + "4,END,,,,,,,\r\n";
        QTest::newRow("refused start") << QStringList{"--fault-interlock", "--after", "2"} << program
                                       << QStringList{"run", "0", "--wait"} << 4 << "interlock" << "< L:W";
        QTest::newRow("run past its time-out")
            << none << program << QStringList{"run", "0", "--wait", "--timeout", "0.3"} << 7 << "timeout" << "";
        QTest::newRow("move past its time-out") << none << QByteArray()
                                                << QStringList{"move-by", "x", "5000000", "--pulses", "--wait",
                                                               "--timeout", "0.3"}
                                                << 7 << "timeout" << "";
        QTest::newRow("value outside its list") << none << parameters << QStringList{"write-parameters", "f.csv"}
                                                << 1 << "bad-file" << "< F:MD";
        QTest::newRow("settings file is a program")
            << none << program << QStringList{"--settings", "f.csv", "status"} << 1 << "bad-file" << "link opened";
        QTest::newRow("garbage parameters") << QStringList{"--fault-garbage", "--after", "2"} << QByteArray()
                                            << QStringList{"read-parameters", "p.csv"} << 1 << "failed" << "";
        QTest::newRow("busy") << QStringList{"--fault-busy"} << QByteArray()
                              << QStringList{"move-to", "x", "1"} << 3 << "busy" << "< A:";
        QTest::newRow("no reply") << QStringList{"--fault-silent"} << QByteArray() << QStringList{"position"} << 5
                                  << "no-reply" << "";
        QTest::newRow("missing port") << none << QByteArray() << QStringList{"--port", "COM7", "status"} << 8
                                      << "no-port" << "";
        QTest::newRow("not a serial port") << none << QByteArray() << QStringList{"--port", "COM6", "status"} << 8
                                           << "no-port" << "";
        QTest::newRow("port in use") << none << QByteArray() << QStringList{"status"} << 6 << "port-in-use" << "";
        QTest::newRow("port in use by its own name")
            << none << QByteArray() << QStringList{"--port", "COM5", "status"} << 6 << "port-in-use" << "";
        QTest::newRow("usage") << none << QByteArray() << QStringList{"move-by", "x"} << 2 << "usage" << "link opened";
    }
    void faults() {
        QFETCH(QStringList, simArgs);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, reason);
        QFETCH(QString, notSent);
        CtlRig rig(simArgs);
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        if (!file.isEmpty()) QVERIFY(WriteBytes(rig.Path("f.csv"), file));
        // (A controller in interlock refuses the start whatever the holder holds.)
        if (args.first() == QLatin1String("run") && simArgs.isEmpty())
            QCOMPARE(rig.Run({"write-program", "f.csv", "0"}).code, 0);
        qputenv("QX742_COM7", QFile::encodeName(rig.Path("no-such-device")));
        qputenv("QX742_COM6", "/dev/null");
        qputenv("QX742_COM5", QFile::encodeName(rig.sim.DevicePath()));
        const bool holdPort = QTest::currentDataTag() == QLatin1String("port in use") ||
                              QTest::currentDataTag() == QLatin1String("port in use by its own name");
        if (holdPort) QVERIFY2(rig.sim.dev->ConnectTest(), qPrintable(rig.sim.dev->ErrMsg()));
        QElapsedTimer clock;
        clock.start();
        const Result r = rig.Run(QStringList{"--json"} + args);
        const qint64 took = clock.elapsed();
        if (holdPort) rig.sim.dev->Disconnect();
        for (const char* name : {"QX742_COM5", "QX742_COM6", "QX742_COM7"})
            qunsetenv(name);
        QCOMPARE(r.code, code);
        const QJsonObject answer = LastJson(r);
        QVERIFY2(answer.value("reason").toString() == reason && !answer.value("ok").toBool(true),
                 qPrintable(Describe(r)));
        QVERIFY2(r.out.count(QLatin1Char('\n')) == 1 && r.err.isEmpty(), qPrintable(Describe(r)));
        if (code == 8 || code == 6)
            QVERIFY2(answer.value("message").toString().contains(QStringLiteral("COMポートのOPENに失敗しました。COM")),
                     qPrintable(Describe(r)));
        // Nothing waits for an end that cannot come, and a stop after a time-out waits its own time.
        QVERIFY2(took < kRunMs / 3, qPrintable(QString::number(took)));
        const QString transcript = rig.sim.Transcript();
        if (!notSent.isEmpty()) QVERIFY2(!transcript.contains(notSent), qPrintable(transcript));
        if (code == 7) QVERIFY2(transcript.contains(QStringLiteral("< L:W")), qPrintable(transcript));
        if (reason == QLatin1String("failed")) QVERIFY(!QFile::exists(rig.Path("p.csv")));
    }

    // A signal in the connection pause, in a program transfer, in a move and in a wait: each ends
    // the command at once with 128 + its number, after the stops the phase needs.
    void signalPhases_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("pause, Ctrl+C") << "pause" << int(SIGINT);
        QTest::newRow("pause, hang-up") << "pause" << int(SIGHUP);
        QTest::newRow("transfer, Ctrl+C") << "transfer" << int(SIGINT);
        QTest::newRow("move, SIGTERM") << "move" << int(SIGTERM);
        QTest::newRow("move, hang-up") << "move" << int(SIGHUP);
        QTest::newRow("session wait, Ctrl+C") << "wait" << int(SIGINT);
    }
    void signalPhases() {
        QFETCH(QString, phase);
        QFETCH(int, signalNumber);
        CtlRig rig(phase == QLatin1String("transfer") ? QStringList{"--baud", "38400"} : QStringList{});
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        Running run;
        QString signalAfter;
        if (phase == QLatin1String("pause")) {
            QProcessEnvironment env = CtlEnvironment();
            env.insert(QStringLiteral("QX742_CONNECT_PAUSE_MS"), QStringLiteral("20000"));
            run.Start(rig, {"stop"}, env);
            signalAfter = QStringLiteral("link opened");
        } else if (phase == QLatin1String("transfer")) {
            QByteArray program = "[Plan]\r\n";
            for (int i = 1; i < 3000; ++i)
                program += QByteArray::number(i) + ",G04,,,,,,,1\r\n";
            QVERIFY(WriteBytes(rig.Path("big.csv"), program));
            run.Start(rig, {"write-program", "big.csv", "1"});
            signalAfter = QStringLiteral("< F:P2D");
        } else if (phase == QLatin1String("move")) {
            run.Start(rig, {"move-by", "x", "5000000", "--pulses", "--wait"});
            signalAfter = QStringLiteral("< G:");
        } else {
            run.Start(rig, {"--json", "session"});
            run.p.write("move-by z -5000000 --pulses\nwait\n");
            QVERIFY(run.p.waitForBytesWritten(kRunMs));
            signalAfter = QStringLiteral("< G:");
        }
        QVERIFY2(rig.sim.WaitTranscript(signalAfter, kRunMs), qPrintable(rig.sim.Transcript()));
        QTest::qWait(200);
        qint64 endedMs = 0;
        const Result r = run.Signal(signalNumber, &endedMs);
        QCOMPARE(r.code, 128 + signalNumber);
        QVERIFY2(endedMs < kSignalEndMs || phase != QLatin1String("pause"), qPrintable(QString::number(endedMs)));
        if (phase == QLatin1String("transfer")) {
            // The end mark closes the holder (the line still carries what was written before it);
            // the controller takes commands again.
            QVERIFY2(rig.sim.WaitTranscript(QStringLiteral("# program 2 stored"), kRunMs),
                     qPrintable(rig.sim.Transcript().right(2000)));
            QVERIFY2(r.err.contains(QStringLiteral("プログラム「1」は途中までしか書き込まれていません。")),
                     qPrintable(Describe(r)));
            QCOMPARE(rig.Run({"status"}).code, 0);
        }
        const QString transcript = rig.sim.Transcript();
        if (phase == QLatin1String("move") || phase == QLatin1String("wait"))
            QVERIFY2(After(transcript, QStringLiteral("< G:")).contains(QStringLiteral("< L:W")),
                     qPrintable(transcript.right(2000)));
        if (phase == QLatin1String("pause"))
            QVERIFY2(!transcript.contains(QStringLiteral("< !:")), qPrintable(transcript));
        if (phase == QLatin1String("wait")) {
            const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 3);
            QCOMPARE(JsonLine(lines.at(2)).value("reason").toString(), QStringLiteral("cancelled"));
        }
    }
};

QTEST_MAIN(tst_CtlSession)
#include "tst_CtlSession.moc"
