// Where a stop lands in every state of the line, against the simulated controller at the real line
// rate: between command lines at once (also while a reply is late), a running program's next piece
// cut with its end mark before the stop, refused inside a firmware image; and nothing of the motion
// it stopped goes out after it.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "device/CQX742.h"
#include "device/DeviceEvents.h"
#include "device/JogControl.h"
#include "e2e/SimRig.h"
#include "firmware/CQX742WaitROMCOMP.h"
#include "platform/Dialogs.h"
#include "platform/ISerialPortControl.h"
#include "remote/CControlAxis.h"
#include "remote/frmSTRemote.h"
#include "serial/ModMsComm.h"
#include "support/QuickLine.h"
#include "support/TestFiles.h"

namespace {

constexpr int kSettleMs = 8000;

QString Joined(const QStringList& lines) {
    QStringList shortened;
    for (const QString& l : lines)
        shortened << (l.size() > 40 ? l.left(12) + QStringLiteral("...") : l);
    return shortened.join(' ');
}

// No line after the last stop of `stop` starts or sets up a move.
bool NothingMovesAfter(const QStringList& lines, const QString& stop) {
    const int at = int(lines.lastIndexOf(stop));
    if (at < 0) return false;
    for (int i = at + 1; i < lines.size(); ++i) {
        const QString& l = lines.at(i);
        if (l == QLatin1String("G:") || l.startsWith(QLatin1String("M:")) || l.startsWith(QLatin1String("A:")) ||
            l.startsWith(QLatin1String("H:")) || l == QLatin1String("P:S"))
            return false;
    }
    return true;
}

// The time (ms of the day) of the transcript entry holding position at, -1 when none.
qint64 TimeOf(const QString& transcript, int at) {
    if (at < 0) return -1;
    const int begin = int(transcript.lastIndexOf('\n', at)) + 1;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3})"))
                                          .match(transcript.mid(begin, at - begin));
    if (!m.hasMatch()) return -1;
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 1000 +
           m.captured(4).toLongLong();
}

}  // namespace

class tst_StopPlacement : public QObject {
    Q_OBJECT

    ShortConnectPause mPause;
    QTemporaryDir mDir;
    Dlg::ScriptedDialogs dialogs;

    static bool Connect(SimRig& rig, int timeOutS = 2) {
        if (!rig.Start()) return false;
        rig.dev->SetTimeOut(timeOutS);
        rig.dev->SetStopTimeOut(10);
        return rig.dev->ConnectTest();
    }
    static QStringList Args(int latencyMs) {
        QStringList args{QStringLiteral("--baud"), QStringLiteral("38400")};
        if (latencyMs > 0) args << QStringLiteral("--fault-latency") << QString::number(latencyMs);
        return args;
    }

private slots:
    // A stop asked for while a status query waits for its late reply goes out before that reply:
    // it is handed to the port at once, not after the exchange.
    void whileAReplyIsAwaited_data() {
        QTest::addColumn<int>("latencyMs");
        QTest::newRow("idle line") << 0;
        QTest::newRow("reply 200 ms late") << 200;
        QTest::newRow("reply 1000 ms late") << 1000;
    }
    void whileAReplyIsAwaited() {
        QFETCH(int, latencyMs);
        SimRig rig(Args(latencyMs));
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        qint64 handedAfterMs = -1;
        QTimer::singleShot(latencyMs / 4, [&] {
            QElapsedTimer clock;
            clock.start();
            QVERIFY(rig.dev->SendStop(1, false));
            while (rig.dev->StopPending() && clock.elapsed() < 2000)
                rig.dev->COMObj()->WaitForOutputDrained(1);
            handedAfterMs = clock.elapsed();
        });
        rig.dev->IsBusy();
        QTRY_VERIFY(handedAfterMs >= 0);
        QVERIFY2(handedAfterMs < 500, qPrintable(QString::number(handedAfterMs)));
        QVERIFY(rig.WaitTranscript(QStringLiteral("< L:1"), 2000));
        if (latencyMs > 0) {
            // The controller got the stop before the query's reply was due.
            const QString t = rig.Transcript();
            const qint64 query = TimeOf(t, t.lastIndexOf(QStringLiteral("< !:")));
            const qint64 stop = TimeOf(t, t.indexOf(QStringLiteral("< L:1")));
            QVERIFY2(query >= 0 && stop >= 0 && stop - query < latencyMs, qPrintable(t.right(600)));
        }
    }

    // A block move whose status check waits for a late reply when its axis's stop is clicked: the
    // stop goes out at once, and neither the move's set-up nor its start follows it.
    void blockMoveStoppedBeforeItsStart() {
        SimRig rig(Args(600));
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        frmSTRemote w;
        w.mobjST = rig.dev.get();
        w.show();
        QTimer::singleShot(300, [&] { w.Panel().StopJ(0); });
        w.Panel().BlockMove(0, QStringLiteral("+"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.dev->StopPending() && !w.Panel().Waiting(), kSettleMs);
        QVERIFY(rig.WaitTranscript(QStringLiteral("< L:1"), 2000));
        QTest::qWait(700);  // anything still coming after the stop
        const QStringList lines = ReceivedLines(rig.Transcript());
        QVERIFY2(NothingMovesAfter(lines, QStringLiteral("L:1")), qPrintable(Joined(lines)));
        QVERIFY2(!lines.contains(QStringLiteral("G:")), qPrintable(Joined(lines)));
    }

    // The next piece of a split run is being written while a piece runs when a stop comes: its text
    // is cut at once with its end mark, the stop follows, and no holder starts afterwards.
    void splitPieceCutByAStop() {
        SimRig rig(Args(0));
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        const QString file = mDir.filePath(QStringLiteral("job.csv"));
        QVERIFY(!WriteTestFile(file, "[Plan]\r\n" + TimedProgram(750, 200)).isEmpty());
        QElapsedTimer sinceStop;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // Piece 1 runs and piece 2 is on its way (some seventeen seconds at this rate).
            if (!rig.Transcript().contains(QStringLiteral("< F:P2D"))) return;
            watch.stop();
            QTimer::singleShot(300, [&] {
                sinceStop.start();
                QVERIFY(rig.dev->SendStop(1, false));
            });
        });
        watch.start(20);
        const bool ran = rig.dev->DoPlanFromFile(file);
        QVERIFY(sinceStop.isValid());
        QVERIFY2(sinceStop.elapsed() < 5000, qPrintable(QString::number(sinceStop.elapsed())));
        QVERIFY(!ran);
        QVERIFY2(rig.dev->ErrMsg().contains(QStringLiteral("停止コマンド")), qPrintable(rig.dev->ErrMsg()));
        QVERIFY(rig.WaitTranscript(QStringLiteral("< P:H"), 3000));
        const QStringList lines = ReceivedLines(rig.Transcript());
        // (The transcript shortens long data: the stop may share an entry with the cut text.)
        int stop = -1;
        for (int i = 0; i < lines.size() && stop < 0; ++i)
            if (lines.at(i).endsWith(QLatin1String("L:1"))) stop = i;
        QVERIFY2(stop > 0, qPrintable(Joined(lines)));
        // The cut text was closed by its end mark (the controller stored what it got, short of the
        // piece) before the stop.
        const QString t = rig.Transcript();
        const QRegularExpressionMatch stored =
            QRegularExpression(QStringLiteral("# program 2 stored: (\\d+) bytes")).match(t);
        QVERIFY2(stored.hasMatch() && stored.captured(1).toInt() < 60000, qPrintable(t.right(800)));
        QVERIFY(stored.capturedStart() < t.indexOf(QStringLiteral("< P:E")));
        QVERIFY2(!lines.mid(stop).contains(QStringLiteral("G:")), qPrintable(Joined(lines)));
        QVERIFY2(!lines.mid(stop).contains(QStringLiteral("P:P2")), qPrintable(Joined(lines)));
        QCOMPARE(lines.count(QStringLiteral("P:S")), 1);
    }

    // During a firmware update a stop is refused with its message, and the image arrives whole.
    void firmwareImageRefusesAStop() {
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--rom-size"),
                    QStringLiteral("24000")});
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        const QString rom = mDir.filePath(QStringLiteral("fw.rom"));
        QVERIFY(!WriteTestFile(rom, AllByteValues(24000)).isEmpty());
        QStringList alarms;
        connect(&rig.dev->Events(), &DeviceEvents::StopAlarm, this, [&](const QString& m) { alarms << m; });
        bool refused = false;
        QTimer::singleShot(800, [&] {
            refused = !rig.dev->SendStop(1, false) && !rig.dev->SendStop(0, true);
            QVERIFY(!rig.dev->Jog().Press(1, 1, QStringLiteral("+")));
        });
        SetROMCompletionTimeoutMs(30000);
        const bool ok = rig.dev->WriteROMData(rom);
        SetROMCompletionTimeoutMs(0);
        QVERIFY2(ok, qPrintable(rig.dev->ErrMsg()));
        QVERIFY(refused);
        QVERIFY(!alarms.isEmpty());
        QCOMPARE(alarms.first(), CQX742::MsgStopInImage());
        QVERIFY(rig.Transcript().contains(QStringLiteral("# firmware data ended: 24000 bytes")));
        QVERIFY(!rig.Transcript().contains(QStringLiteral("not whole")));
    }

    // The line is held before the image's first byte until the controller has given the update
    // up: the tool stops sending, and says the controller needs a restart.
    void firmwareAbandonedByTheController() {
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--fault-hold"),
                    QStringLiteral("12000"), QStringLiteral("--after"), QStringLiteral("3")});
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        const QString rom = mDir.filePath(QStringLiteral("fw2.rom"));
        QVERIFY(!WriteTestFile(rom, AllByteValues(24000)).isEmpty());
        const bool ok = rig.dev->WriteROMData(rom);
        QVERIFY(!ok);
        QVERIFY2(rig.dev->ErrMsg().contains(QStringLiteral("再起動")), qPrintable(rig.dev->ErrMsg()));
        QVERIFY(rig.dev->NeedsRestart());
        QVERIFY(rig.WaitTranscript(QStringLiteral("abandoned"), 8000));
        QTest::qWait(1500);
        // Nothing of the image was read as commands once the hold ended.
        const QString t = rig.Transcript();
        const QString after = t.mid(t.indexOf(QStringLiteral("abandoned")));
        QVERIFY2(!after.contains(QStringLiteral(" < ")), qPrintable(after.left(2000)));
    }

    // A stop that cannot leave the port (a held line) keeps it: the connection test is refused
    // until it has gone, and the stop then reaches the controller.
    void heldStopKeepsThePort() {
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--fault-hold"),
                    QStringLiteral("3000"), QStringLiteral("--after"), QStringLiteral("3")});
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        rig.dev->IsBusy();  // the command after which the controller holds the line
        QVERIFY(rig.WaitTranscript(QStringLiteral("line held"), 2000));
        QVERIFY(rig.dev->SendStop(1, false));
        QTRY_VERIFY(rig.dev->StopPending());
        QVERIFY(!rig.dev->ConnectTest());
        QCOMPARE(rig.dev->ErrMsg(), CQX742::MsgStopStillPending());
        QVERIFY(rig.dev->COMObj()->PortOpen());
        QTRY_VERIFY_WITH_TIMEOUT(rig.Transcript().contains(QStringLiteral("< L:1")), 5000);
        QTRY_VERIFY(!rig.dev->StopPending());
        QVERIFY(rig.dev->ConnectTest());
    }

    // What a command gives up on while the line holds it never reaches the controller later: a
    // split run cancelled while its first line is held sends neither an end mark nor "P:H".
    void cancelledSplitRunSendsNothingLater() {
        // Held after the third command (the connection test's two and a status query).
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--fault-hold"),
                    QStringLiteral("2500"), QStringLiteral("--after"), QStringLiteral("3")});
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        QVERIFY(!rig.dev->IsBusy());
        QVERIFY(rig.WaitTranscript(QStringLiteral("line held"), 2000));
        const QString file = mDir.filePath(QStringLiteral("small.csv"));
        QVERIFY(!WriteTestFile(file, "[Plan]\r\n" + TimedProgram(10, 40)).isEmpty());
        QTimer::singleShot(500, [] { CancelRequested = true; });
        rig.dev->DoPlanFromFile(file);
        CancelRequested = false;
        // The hold ends; nothing of the given-up run arrives.
        QTest::qWait(3500);
        const QString t = rig.Transcript();
        const QString held = t.mid(t.indexOf(QStringLiteral("line held")));
        QVERIFY2(!held.contains(QStringLiteral("< ")), qPrintable(held.right(1500)));
    }

    // A line that has gone: the stop is refused and the alarm raised, not dropped without a word.
    void lostLineReportsTheStop() {
        SimRig rig(Args(0));
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        QStringList alarms;
        connect(&rig.dev->Events(), &DeviceEvents::StopAlarm, this, [&](const QString& m) { alarms << m; });
        rig.PullLine();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.dev->COMObj()->PortOpen(), kSettleMs);
        QVERIFY(!rig.dev->SendStop(1, false));
        QVERIFY(!alarms.isEmpty());
    }
};

QTEST_MAIN(tst_StopPlacement)
#include "tst_StopPlacement.moc"
