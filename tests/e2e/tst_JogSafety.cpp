// Jogs in the remote window against the simulated controller on a pseudo-terminal at the real line
// rate: taps, clicks and holds with the mouse and the keys, prompt and late replies. Whatever the
// timing, a jog whose move reached the controller ends with exactly one stop of its axis and
// nothing moves after it; a controller restarted behind the tool's back gets the jog's speed again.

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "device/JogControl.h"
#include "e2e/SimRig.h"
#include "platform/Dialogs.h"
#include "remote/CControlAxis.h"
#include "remote/frmSTRemote.h"

namespace {

constexpr int kSettleMs = 8000;

struct Window {
    explicit Window(SimRig& rig) {
        w.mobjST = rig.dev.get();
        w.show();
    }
    frmSTRemote w;
};

}  // namespace

class tst_JogSafety : public QObject {
    Q_OBJECT

    Dlg::ScriptedDialogs dialogs;

    static bool Connect(SimRig& rig) {
        if (!rig.Start()) return false;
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(5);
        return rig.dev->ConnectTest();
    }

private slots:
    void initTestCase() { CQX742::SetConnectTestPauseMs(20); }
    void cleanupTestCase() { CQX742::SetConnectTestPauseMs(0); }

    void tapsClicksAndHolds_data() {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<bool>("keys");
        for (int latency : {0, 200})
            for (int hold : {0, 20, 150})
                for (bool keys : {false, true})
                    QTest::addRow("%s, hold %d ms, replies %d ms late", keys ? "key" : "mouse", hold, latency)
                        << hold << latency << keys;
    }
    void tapsClicksAndHolds() {
        QFETCH(int, holdMs);
        QFETCH(int, latencyMs);
        QFETCH(bool, keys);
        QStringList args{QStringLiteral("--baud"), QStringLiteral("38400")};
        if (latencyMs > 0) args << QStringLiteral("--fault-latency") << QString::number(latencyMs);
        SimRig rig(args);
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        Window win(rig);
        QPushButton* fastest = win.w.cmdMoveB[3];  // axis 1, fastest, "+"
        // Two jogs in a row: the second must not be disturbed by the first's stop.
        for (int round = 0; round < 2; ++round) {
            if (keys) {
                QTest::keyPress(&win.w, Qt::Key_F8, Qt::ShiftModifier);
                if (holdMs > 0) QTest::qWait(holdMs);
                QTest::keyRelease(&win.w, Qt::Key_F8, Qt::ShiftModifier);
            } else {
                QTest::mousePress(fastest, Qt::LeftButton);
                if (holdMs > 0) QTest::qWait(holdMs);
                QTest::mouseRelease(fastest, Qt::LeftButton);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!win.w.Panel().Moving(), kSettleMs);
        }
        // The controller has taken everything the tool sent.
        QTRY_VERIFY_WITH_TIMEOUT(rig.Transcript().count(QStringLiteral("< ")) > 0 && !rig.dev->StopPending(),
                                 kSettleMs);
        QTest::qWait(100);
        const QStringList lines = ReceivedLines(rig.Transcript());
        int moves = 0;
        for (const QString& l : lines)
            moves += l.startsWith(QLatin1String("M:1")) && l.endsWith(QLatin1String("P9999999"));
        QCOMPARE(int(lines.count(QStringLiteral("L:1"))), moves);
        int open = 0;
        for (const QString& l : lines) {
            if (l.startsWith(QLatin1String("M:1")) && l.endsWith(QLatin1String("P9999999"))) ++open;
            if (l == QLatin1String("L:1")) {
                QVERIFY2(open == 1, qPrintable(lines.join(' ')));
                --open;
            }
        }
        QCOMPARE(open, 0);
        const int lastStop = int(lines.lastIndexOf(QStringLiteral("L:1")));
        if (moves > 0) {
            QVERIFY2(lines.lastIndexOf(QStringLiteral("G:")) < lastStop, qPrintable(lines.join(' ')));
        }
        // The axis stands still.
        int p1 = 0, p2 = 0, p3 = 0;
        QVERIFY(rig.dev->GetPosition(p1, p2, p3));
        const int at = p1;
        QTest::qWait(50);
        QVERIFY(rig.dev->GetPosition(p1, p2, p3));
        QCOMPARE(p1, at);
        QVERIFY(!rig.dev->IsBusy());
        // A held key or a long click with a prompt controller really moved.
        if (latencyMs == 0 && holdMs >= 150) QVERIFY2(moves == 2 && at != 0, qPrintable(lines.join(' ')));
    }

    // The controller restarts behind the tool's back (its line pulled and plugged back); after the
    // connection test the jog's speed goes out again before its move.
    void speedSentAgainAfterARestart() {
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400")});
        QVERIFY(Connect(rig));
        Window win(rig);
        const auto jog = [&] {
            win.w.Panel().MoveStart(0, 0, "+");
            QTRY_COMPARE(rig.dev->Jog().GetState(), JogControl::State::Running);
            win.w.Panel().MoveEnd(0);
            QTRY_VERIFY_WITH_TIMEOUT(!win.w.Panel().Moving(), kSettleMs);
        };
        jog();
        rig.PullLine();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.dev->Enabled(), kSettleMs);
        QVERIFY(rig.PlugBack());
        QVERIFY(rig.dev->ConnectTest());
        QTRY_VERIFY(win.w.cmdMoveB[0]->isEnabled());
        jog();
        const QStringList lines = ReceivedLines(rig.Transcript());
        const int move = int(lines.indexOf(QStringLiteral("M:1+P9999999")));
        QVERIFY2(move > 0 && lines.at(move - 1) == QLatin1String("D:1S200F200R0"),
                 qPrintable(lines.join(' ')));
    }

    // The controller holds the line mid-jog: the release's stop is handed to the port at once, the
    // window stays responsive and shows the alarm, and the stop reaches the controller when the
    // line flows again.
    void heldLineMidJog() {
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--fault-hold"),
                    QStringLiteral("3000"), QStringLiteral("--after"), QStringLiteral("7")});
        QVERIFY(Connect(rig));
        Window win(rig);
        QTest::keyPress(&win.w, Qt::Key_Q, Qt::ShiftModifier);
        QTRY_COMPARE(rig.dev->Jog().GetState(), JogControl::State::Running);
        QVERIFY(rig.WaitTranscript(QStringLiteral("line held"), 2000));
        QTest::qWait(50);  // a poll meets the held line (and gives up on it after the reply time-out)
        QTest::keyRelease(&win.w, Qt::Key_Q, Qt::ShiftModifier);
        QTRY_VERIFY2(rig.dev->StopPending(), qPrintable(rig.Transcript()));
        QTRY_VERIFY_WITH_TIMEOUT(win.w.lblAlarm->isVisible(), 1000);
        QVERIFY(!rig.Transcript().contains(QStringLiteral("< L:1")));
        QTRY_VERIFY_WITH_TIMEOUT(rig.Transcript().contains(QStringLiteral("< L:1")), 4000);
        QTRY_VERIFY_WITH_TIMEOUT(!win.w.Panel().Moving(), kSettleMs);
        QTRY_VERIFY(!win.w.lblAlarm->isVisible());
        QVERIFY(!rig.dev->IsBusy());
    }
};

QTEST_MAIN(tst_JogSafety)
#include "tst_JogSafety.moc"
