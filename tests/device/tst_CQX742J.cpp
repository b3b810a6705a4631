/*
 * Tests the axis class CQX742J, mostly through the axes of one ControllerRig shared by every slot.
 * initTestCase builds and connects the rig, init resets it before each slot, and cleanupTestCase
 * destroys it. Anything Reset does not restore, such as speed level data or the controller key, a
 * slot puts back itself. The slots check each command's exact bytes and result, the SetSpeed
 * checks and their order, and the speed-level table. They also check the dirty rules, a closed
 * port, and a poll made while the line is held.
 */
#include <QtTest>
#include <functional>

#include "ControllerRig.h"
#include "support/QuickLine.h"

namespace {
// One command row: the axis, the reverse flag set before the call, the call, the bytes it must
// write and the result it must return.
struct Case {
    const char* name;
    int axis;
    bool reverse;
    std::function<bool(CQX742J&)> call;
    QByteArray written;
    bool result;
};
}  // namespace

class TestCQX742J : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void commands_exactBytes();
    void commands_waitResults();
    void setSpeed_checks_data();
    void setSpeed_checks();
    void speedLevels_defaultsAndBookkeeping();
    void speedLevels_outOfRange();
    void isDirty_rules();
    void interfaceAnswers();
    void closedPort_writesNothing();
    void pollDuringAMoveDropsNothingOfIt();

private:
    CQX742J& Axis(int n) { return *rig->dev->Axes(n); }
    std::unique_ptr<ControllerRig> rig;
};

void TestCQX742J::initTestCase() {
    rig = std::make_unique<ControllerRig>();
    QVERIFY(rig->Connect());
}

void TestCQX742J::cleanupTestCase() {
    rig.reset();
}

// Reset clears what the last slot left behind: reverse flags, pulse and block sizes, stop
// time-out, default status and written bytes.
void TestCQX742J::init() {
    rig->Reset();
}

void TestCQX742J::commands_exactBytes() {
    // The single status query a waiting command sends. The default R ends the wait at once.
    const QByteArray wait = "!:\r\n";
    // Block sizes count as pulses: 2.5 writes P2, 3.5 writes P4 and 0.5 writes nothing. Halves go
    // to the even neighbour, just as -12.5, 13.5 and 1234.5 pulses give 12, 14 and 1234 in the
    // unit rows at 0.001 per pulse.
    auto block = [](double size, const char* dir) {
        return [size, dir](CQX742J& a) {
            a.SetBlockMoveSize(size);
            return a.MoveBlock(QString::fromLatin1(dir));
        };
    };
    // Reverse origin flips the sign of every move, set position and jog, so MoveA(-25) gives +P25,
    // and it adds "-" to a home return. A zero Move writes nothing, but a zero MoveA or DriveStart
    // is still sent. Move, MoveA and their unit forms, block moves, stops and home returns end
    // with the status query, and no other command does. Jogs send P9999999, go backwards for any
    // text but "+", and return false.
    const Case cases[] = {
        {"speed, S 0 taken as 1", 1, false, [](CQX742J& a) { return a.SetSpeed(0, 200, 0); },
         "D:1S1F200R0\r\n", true},
        {"speed, limits", 3, false, [](CQX742J& a) { return a.SetSpeed(500000, 500000, 1000); },
         "D:3S500000F500000R1000\r\n", true},
        {"move", 2, false, [](CQX742J& a) { return a.Move(1000); }, "M:2+P1000\r\nG:\r\n" + wait, true},
        {"move reversed", 2, true, [](CQX742J& a) { return a.Move(1000); }, "M:2-P1000\r\nG:\r\n" + wait,
         true},
        {"move zero", 1, false, [](CQX742J& a) { return a.Move(0); }, "", true},
        {"moveA zero", 1, false, [](CQX742J& a) { return a.MoveA(0); }, "A:1+P0\r\nG:\r\n" + wait, true},
        {"moveA reversed", 3, true, [](CQX742J& a) { return a.MoveA(-25); }, "A:3+P25\r\nG:\r\n" + wait,
         true},
        {"move by unit", 1, false, [](CQX742J& a) { return a.MoveByUnit(-0.0125); },
         "M:1-P12\r\nG:\r\n" + wait, true},
        {"moveA by unit", 1, false, [](CQX742J& a) { return a.MoveAByUnit(0.0135); },
         "A:1+P14\r\nG:\r\n" + wait, true},
        {"move by unit, no wait", 2, true, [](CQX742J& a) { return a.MoveByUnitEx(0.5); },
         "M:2-P500\r\nG:\r\n", true},
        {"drive start zero is sent", 1, false, [](CQX742J& a) { return a.DriveStart(0); }, "M:1+P0\r\nG:\r\n",
         true},
        {"jog +, reversed", 2, true, [](CQX742J& a) { return a.MoveStart(QStringLiteral("+")); },
         "M:2-P9999999\r\nG:\r\n", false},
        {"jog -", 1, false, [](CQX742J& a) { return a.MoveStart(QStringLiteral("-")); },
         "M:1-P9999999\r\nG:\r\n", false},
        {"jog other text is backwards", 3, false, [](CQX742J& a) { return a.MoveStart(QStringLiteral("F")); },
         "M:3-P9999999\r\nG:\r\n", false},
        {"block 2.5", 1, false, block(2.5, "+"), "M:1+P2\r\nG:\r\n" + wait, true},
        {"block 3.5", 1, false, block(3.5, "+"), "M:1+P4\r\nG:\r\n" + wait, true},
        {"block back, reversed", 1, true, block(3.5, "-"), "M:1+P4\r\nG:\r\n" + wait, true},
        {"block under half a pulse", 1, false, block(0.5, "+"), "", true},
        {"stop", 2, false, [](CQX742J& a) { return a.DriveStop(false); }, "L:2\r\n" + wait, true},
        {"emergency stop", 2, false, [](CQX742J& a) { return a.DriveStop(true); }, "L:E\r\n" + wait, true},
        {"home", 1, false, [](CQX742J& a) { return a.ReturnH(); }, "H:1\r\n" + wait, true},
        {"home reversed", 3, true, [](CQX742J& a) { return a.ReturnH(); }, "H:3-\r\n" + wait, true},
        {"zero", 2, false, [](CQX742J& a) { return a.ResetPosition(); }, "R:2\r\n", true},
        {"set position", 1, false, [](CQX742J& a) { return a.SetPositionByUnit(1.2345); }, "RC:1+P1234\r\n",
         true},
        {"set position reversed", 3, true, [](CQX742J& a) { return a.SetPositionByUnit(0.002); },
         "RC:3-P2\r\n", true},
        {"hold on", 2, false, [](CQX742J& a) { return a.SetHold(true); }, "C:21\r\n", true},
        {"hold off", 1, false, [](CQX742J& a) { return a.SetHold(false); }, "C:10\r\n", true},
    };
    for (const Case& c : cases) {
        // Each row starts from a reset, so reverse flags and block sizes do not leak from one row
        // to the next.
        init();
        Axis(c.axis).SetReverseOrigin(c.reverse);
        const bool result = c.call(Axis(c.axis));
        const QByteArray written = rig->port->TakeWritten();
        QVERIFY2(written == c.written,
                 qPrintable(QStringLiteral("%1: wrote %2").arg(c.name, QString(written))));
        QVERIFY2(result == c.result, c.name);
    }
    QVERIFY(!Axis(1).Hold());  // holding is switched, never recorded
}

void TestCQX742J::commands_waitResults() {
    // A lasting B with a one-second stop time-out makes every waiting command fail. DriveStart
    // never queries, so it succeeds.
    rig->dev->SetStopTimeOut(1);
    rig->defaultStatus = "B";
    QVERIFY(!Axis(1).Move(5));
    QVERIFY(!Axis(1).MoveA(5));
    QVERIFY(!Axis(1).DriveStop(false));
    QVERIFY(!Axis(1).ReturnH());
    QVERIFY(Axis(1).DriveStart(5));  // does not wait
}

void TestCQX742J::setSpeed_checks_data() {
    QTest::addColumn<int>("S");
    QTest::addColumn<int>("F");
    QTest::addColumn<int>("R");
    QTest::addColumn<QString>("message");
    const QString slow =
        QStringLiteral("[CQX742J_SetSpeed] 最小速度の設定可能範囲1～500,000を超えています。");
    const QString fast =
        QStringLiteral("[CQX742J_SetSpeed] 最大速度の設定可能範囲1～500,000を超えています。");
    const QString rate = QStringLiteral("[CQX742J_SetSpeed] 加減速時間の設定可能範囲0～1000を超えています。");
    const QString order = QStringLiteral("[CQX742J_SetSpeed] S <= F にしてください。");
    // The checks run in this order: S range, F range, R range, then S <= F. S 0 is raised to 1
    // first, so the third row fails on F 0, and the sixth fails on R before the order is checked.
    QTest::newRow("S negative") << -1 << 200 << 0 << slow;
    QTest::newRow("S too high, checked before F") << 500001 << 0 << 0 << slow;
    QTest::newRow("S 0 becomes 1, then F fails") << 0 << 0 << 5000 << fast;
    QTest::newRow("F too high") << 1 << 500001 << 0 << fast;
    QTest::newRow("R negative") << 1 << 1 << -1 << rate;
    QTest::newRow("R too high, checked before order") << 300 << 200 << 1001 << rate;
    QTest::newRow("S above F") << 300 << 200 << 0 << order;
}

void TestCQX742J::setSpeed_checks() {
    QFETCH(int, S);
    QFETCH(int, F);
    QFETCH(int, R);
    QFETCH(QString, message);
    QVERIFY(!Axis(1).SetSpeed(S, F, R));
    QCOMPARE(Axis(1).ErrMsg(), message);
    // A refused SetSpeed writes nothing.
    QCOMPARE(rig->port->TakeWritten(), QByteArray());
}

void TestCQX742J::speedLevels_defaultsAndBookkeeping() {
    // A stand-alone axis shows the built-in six levels, with level 0 equal to level 5. Any other
    // index reads 0.
    CQX742J fresh;
    const int expected[6][3] = {{1000, 5000, 150}, {200, 200, 0},    {200, 200, 0},
                                {200, 500, 50},    {500, 2000, 100}, {1000, 5000, 150}};
    for (int level = 0; level < 6; ++level) {
        QCOMPARE(fresh.SpeedSlow(level), expected[level][0]);
        QCOMPARE(fresh.SpeedFast(level), expected[level][1]);
        QCOMPARE(fresh.SpeedRate(level), expected[level][2]);
    }
    QCOMPARE(fresh.SpeedSlow(6), 0);
    QCOMPARE(fresh.SpeedFast(-1), 0);
    QCOMPARE(fresh.GetSpeedLevel(), 0);
    QVERIFY(!fresh.IsDirty());
    QCOMPARE(fresh.StepPerPulse(), 0.001);
    QCOMPARE(fresh.Unit(), QStringLiteral("mm"));
    QCOMPARE(fresh.BlockMoveSize(), 1.0);

    CQX742J& a = Axis(2);
    QVERIFY(a.SetSpeedLevel(4));
    QCOMPARE(rig->port->TakeWritten(), QByteArray("D:2S500F2000R100\r\n"));
    QCOMPARE(a.GetSpeedLevel(), 4);

    // Stored unchecked; applying refuses, and a level whose line was not written counts as none.
    QVERIFY(a.SetSpeedLevelData(3, 900, 100, 0));
    QCOMPARE(a.GetSpeedLevel(), 4);  // another level: untouched
    QCOMPARE(a.SpeedSlow(3), 900);
    QVERIFY(!a.SetSpeedLevel(3));
    // The failed apply clears the recorded level to 0.
    QCOMPARE(a.GetSpeedLevel(), 0);
    QCOMPARE(a.ErrMsg(), QStringLiteral("[CQX742J_SetSpeed] S <= F にしてください。"));
    QCOMPARE(rig->port->TakeWritten(), QByteArray());

    // New data for the level in use forces the next request to write it.
    QVERIFY(a.SetSpeedLevelData(3, 100, 900, 20));
    QCOMPARE(a.GetSpeedLevel(), 0);
    QVERIFY(a.SetSpeedLevel(3));
    QCOMPARE(rig->port->TakeWritten(), QByteArray("D:2S100F900R20\r\n"));

    // A home return of the axis leaves the speed to be set again.
    a.ReturnH();
    QCOMPARE(a.GetSpeedLevel(), 0);
    // Level 3 gets its default values back because Reset leaves speed data alone.
    a.SetSpeedLevelData(3, 200, 500, 50);
}

void TestCQX742J::speedLevels_outOfRange() {
    CQX742J& a = Axis(1);
    QVERIFY(a.SetSpeedLevel(1));
    QVERIFY(!a.SetSpeedLevel(6));
    // Level 6 is refused, and the level in use stays 1.
    QVERIFY2(a.ErrMsg().startsWith(QStringLiteral("[CQX742J_SetSpeedLevel] 9:")), qPrintable(a.ErrMsg()));
    QCOMPARE(a.GetSpeedLevel(), 1);
    QVERIFY(!a.SetSpeedLevelData(-1, 1, 1, 1));
    QVERIFY(a.ErrMsg().startsWith(QStringLiteral("[CQX742J_SetSpeedLevelData] 9:")));
    rig->port->TakeWritten();
}

void TestCQX742J::isDirty_rules() {
    // Each setter dirties a fresh axis even when it stores the value already held, such as 0.001
    // per pulse, "mm" or level 1's own data.
    const std::pair<const char*, std::function<void(CQX742J&)>> changes[] = {
        {"step per pulse", [](CQX742J& a) { a.SetStepPerPulse(0.001); }},
        {"unit", [](CQX742J& a) { a.SetUnit(QStringLiteral("mm")); }},
        {"reverse", [](CQX742J& a) { a.SetReverseOrigin(false); }},
        {"stage", [](CQX742J& a) { a.SetStageID(QStringLiteral("ST-1")); }},
        {"level data", [](CQX742J& a) { a.SetSpeedLevelData(1, 200, 200, 0); }},
    };
    for (const auto& change : changes) {
        CQX742J a;
        change.second(a);
        QVERIFY2(a.IsDirty(), change.first);
    }
    CQX742J a;
    // Block size and division count changes do not dirty the axis.
    a.SetBlockMoveSize(5);
    a.SetDivisionCount(4);
    a.SetSpeedLevel(2);  // not initialised: fails without writing, and dirties nothing
    QVERIFY(!a.IsDirty());
}

void TestCQX742J::interfaceAnswers() {
    rig->dev->SetKey(QStringLiteral("DEV1"));
    IAxis& a = Axis(3);
    // The ID joins the controller key and the axis key with "->".
    QCOMPARE(a.AxisID(), QStringLiteral("DEV1->3"));
    QCOMPARE(a.Parent(), static_cast<IStageController*>(rig->dev.get()));
    QCOMPARE(a.Key(), 3);
    QCOMPARE(a.GetDivisionCount(), 0);
    int s = 7, f = 8, r = 9;
    a.GetSpeed(s, f, r);
    // After GetSpeed the outputs still sum to 7 + 8 + 9.
    QCOMPARE(s + f + r, 24);
    rig->defaultStatus = "B";
    QVERIFY(a.IsBusy());  // the controller is asked
    QCOMPARE(rig->port->TakeWritten(), QByteArray("!:\r\n"));
    // The key goes back to empty because the rig outlives this slot.
    rig->dev->SetKey(QString());
}

void TestCQX742J::closedPort_writesNothing() {
    ControllerRig off;  // port never opened, not connected
    CQX742J& a = *off.dev->Axes(1);
    // SetSpeed returns true even though nothing reaches the never-opened port.
    QVERIFY(a.SetSpeed(1, 2, 3));
    // Its line went nowhere: the level is not taken as applied.
    a.SetSpeedLevel(4);
    QCOMPARE(a.GetSpeedLevel(), 0);
    // ResetPosition also returns true, and GetPosition reads 0.
    QVERIFY(a.ResetPosition());
    QVERIFY(!a.Move(10));  // the wait refuses at once
    QCOMPARE(a.GetPosition(), 0);
    QCOMPARE(off.port->Written(), QByteArray());
}

// A position poll from a timer while a move's set-up waits for a held line: the poll is refused
// (the move holds the line from its set-up to its start), so its give-up cannot drop the move's
// lines and no bare "G:" goes out.
void TestCQX742J::pollDuringAMoveDropsNothingOfIt() {
    rig->dev->SetTimeOut(1);
    CQX742J& a = Axis(1);
    // Output stays held until the timer's callback releases it after polling, so the poll runs
    // while the move is still in progress.
    rig->port->SetHoldOutput(true);
    // Because it starts at true, the later check passes only if the poll ran and was refused.
    bool polled = true;
    QTimer::singleShot(30, [&] {
        int p1 = 0, p2 = 0, p3 = 0;
        polled = rig->dev->GetPosition(p1, p2, p3);
        rig->port->SetHoldOutput(false);
    });
    // The timer fires inside Move, so Move lets queued events run while it waits.
    QVERIFY(a.Move(100));
    QVERIFY(!polled);
    const QByteArray written = rig->port->TakeWritten();
    QVERIFY2(written.startsWith("M:1+P100\r\nG:\r\n"), written.constData());
    // The absence of "Q:" shows the refused poll wrote nothing, and the move's lines come first.
    QVERIFY(!written.contains("Q:"));
}

QTEST_MAIN(TestCQX742J)
#include "tst_CQX742J.moc"
