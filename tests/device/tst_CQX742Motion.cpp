/*
 * Tests the CQX742 motion commands against a ControllerRig whose port records every byte written
 * and answers with a configurable status letter and position reply. A table of cases runs each
 * command and compares the exact bytes written and the return value. Further slots check that an
 * unconnected controller refuses every call, that waits which run out report false, and that a
 * removed axis set is caught with its error code. The rest parse the position reply: its length,
 * its field layouts, mirroring, unit conversion and a garbled field. The rig connects once in
 * initTestCase, and init resets it before every slot.
 */
#include <QtTest>
#include <functional>

#include "ControllerRig.h"
#include "platform/AppError.h"
#include "support/QuickLine.h"

namespace {
// One row of the command table: the command's name, the axis changes it needs, the command itself,
// the exact bytes it must write, and the value it must return.
struct Case {
    const char* name;
    std::function<void(CQX742&)> setup;  // axis settings before the call
    std::function<bool(CQX742&)> call;
    QByteArray written;
    bool result;
};

// For cases that run on the axis defaults that init restores.
void NoSetup(CQX742&) {}
}  // namespace

class TestCQX742Motion : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void commands_exactBytes();
    void notEnabled_everythingRefusesSilently();
    void waitsRunOut_reportFalse();
    void returnH_runtimeFailureIsCaught();
    void getPosition_replyLengths_data();
    void getPosition_replyLengths();
    void getPosition_fieldsAndMirroring();
    void getPosition_fieldThatIsNoNumber_failsWithItsReason();

private:
    // Created and connected once for the whole run; init resets it instead of reconnecting.
    std::unique_ptr<ControllerRig> rig;
};

void TestCQX742Motion::initTestCase() {
    rig = std::make_unique<ControllerRig>();
    QVERIFY(rig->Connect());
}

void TestCQX742Motion::cleanupTestCase() {
    rig.reset();
}

void TestCQX742Motion::init() {
    rig->Reset();
}

// Each case starts from a fresh init so that a reversed origin or a changed step of one case
// cannot leak into the next. A relative move of all zeros writes nothing and still returns true,
// while an absolute move to zeros is sent. With a step of 0.5, 1.25 / 0.5 = 2.5 rounds to 2 and
// 1.75 / 0.5 = 3.5 rounds to 4.
void TestCQX742Motion::commands_exactBytes() {
    auto reverse1 = [](CQX742& d) { d.Axes(1)->SetReverseOrigin(true); };
    auto half1 = [](CQX742& d) { d.Axes(1)->SetStepPerPulse(0.5); };
    // A single "!:" per started command means the rig's default status reply ends the wait at the
    // first query.
    const QByteArray wait = "!:\r\n";
    // ReturnH writes a speed line for each of the three axes before its H: command.
    const QByteArray homeSpeeds = "D:1S1000F5000R150\r\nD:2S1000F5000R150\r\nD:3S1000F5000R150\r\n";
    // A reversed origin flips the sign of axis 1, so Move(100) sends -P100 and MoveA(-5) sends
    // +P5. INT32_MIN is written with its full magnitude, 2147483648. At the default step, 1.5
    // units give 1500 pulses, and 0.0004 units round to 0.
    const Case cases[] = {
        {"move", NoSetup, [](CQX742& d) { return d.Move(1000, -250, 0); },
         "M:W+P1000-P250+P0\r\nG:\r\n" + wait, true},
        {"move zeros", NoSetup, [](CQX742& d) { return d.Move(0, 0, 0); }, "", true},
        {"move extremes", NoSetup, [](CQX742& d) { return d.Move(INT32_MIN, INT32_MAX, 1); },
         "M:W-P2147483648+P2147483647+P1\r\nG:\r\n" + wait, true},
        {"move reversed", reverse1, [](CQX742& d) { return d.Move(100, 0, 0); },
         "M:W-P100+P0+P0\r\nG:\r\n" + wait, true},
        {"moveA zeros", NoSetup, [](CQX742& d) { return d.MoveA(0, 0, 0); }, "A:W+P0+P0+P0\r\nG:\r\n" + wait,
         true},
        {"moveA reversed", reverse1, [](CQX742& d) { return d.MoveA(-5, 6, -7); },
         "A:W+P5+P6-P7\r\nG:\r\n" + wait, true},
        {"by unit, half to even down", half1, [](CQX742& d) { return d.MoveByUnit(1.25, 0, 0); },
         "M:W+P2+P0+P0\r\nG:\r\n" + wait, true},
        {"by unit, half to even up", half1, [](CQX742& d) { return d.MoveByUnit(1.75, 0, 0); },
         "M:W+P4+P0+P0\r\nG:\r\n" + wait, true},
        {"by unit, default step", NoSetup, [](CQX742& d) { return d.MoveByUnit(1.5, -0.002, 0.0004); },
         "M:W+P1500-P2+P0\r\nG:\r\n" + wait, true},
        {"by unit rounds to zero: nothing", NoSetup, [](CQX742& d) { return d.MoveByUnit(0.0004, 0, 0); }, "",
         true},
        {"moveA by unit", half1, [](CQX742& d) { return d.MoveAByUnit(-2.5, 0.001, 0); },
         "A:W-P5+P1+P0\r\nG:\r\n" + wait, true},
        {"home", NoSetup, [](CQX742& d) { return d.ReturnH(); }, homeSpeeds + "H:W\r\n" + wait, true},
        {"home, axis 1 reversed", reverse1, [](CQX742& d) { return d.ReturnH(); },
         homeSpeeds + "H:W-++\r\n" + wait, true},
        {"home, all reversed",
         [](CQX742& d) {
             // All three axes reversed turns the H: direction field into "---".
             for (int n = 1; n <= 3; ++n)
                 d.Axes(n)->SetReverseOrigin(true);
         },
         [](CQX742& d) { return d.ReturnH(); }, homeSpeeds + "H:W---\r\n" + wait, true},
        {"stop", NoSetup, [](CQX742& d) { return d.DriveStop(false); }, "L:W\r\n" + wait, true},
        {"emergency stop", NoSetup, [](CQX742& d) { return d.DriveStop(true); }, "L:E\r\n" + wait, true},
        {"reset", NoSetup, [](CQX742& d) { return d.ResetPosition(); }, "R:W\r\n", true},
        // The two-axis view: relative moves leave axis 3, absolute ones send it to 0.
        {"2-axis move", NoSetup, [](CQX742& d) { return static_cast<IStageController&>(d).Move(7, 8); },
         "M:W+P7+P8+P0\r\nG:\r\n" + wait, true},
        {"2-axis moveA", NoSetup, [](CQX742& d) { return static_cast<IStageController&>(d).MoveA(7, 8); },
         "A:W+P7+P8+P0\r\nG:\r\n" + wait, true},
        {"2-axis moveA by unit", NoSetup,
         [](CQX742& d) { return static_cast<IStageController&>(d).MoveAByUnit(0.007, 0); },
         "A:W+P7+P0+P0\r\nG:\r\n" + wait, true},
        {"2-axis move by unit", NoSetup,
         [](CQX742& d) { return static_cast<IStageController&>(d).MoveByUnit(0, -0.003); },
         "M:W+P0-P3+P0\r\nG:\r\n" + wait, true},
        {"diagonal", NoSetup,
         [](CQX742& d) { return static_cast<IStageController&>(d).MoveDiagonalByUnitEx(1, 1); }, "", false},
        {"trigger", NoSetup, [](CQX742& d) { return static_cast<IStageController&>(d).TriggerOut(); }, "",
         false},
    };
    for (const Case& c : cases) {
        init();
        c.setup(*rig->dev);
        const bool result = c.call(*rig->dev);
        // The whole written string is compared, so any extra or missing line fails and shows the
        // case name and the bytes.
        const QByteArray written = rig->port->TakeWritten();
        QVERIFY2(written == c.written,
                 qPrintable(QStringLiteral("%1: wrote %2").arg(c.name, QString(written))));
        QVERIFY2(result == c.result, c.name);
    }
    // After the table: ReturnH leaves every axis at speed level 0.
    init();
    rig->dev->ReturnH();
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(rig->dev->Axes(n)->GetSpeedLevel(), 0);
    // Forcing the running status shows that DriveStop itself sets the controller back to idle.
    rig->dev->SetStatus(CQX742::kStatusRunning);
    QVERIFY(rig->dev->DriveStop(false));
    QCOMPARE(rig->dev->Status(), CQX742::kStatusIdle);
    QCOMPARE(static_cast<IStageController&>(*rig->dev).GetIOStatus(), 0);
}

// The port is open, but the controller was never connected. Every call returns false and writes
// nothing, and it leaves both the output arguments and the running status untouched.
void TestCQX742Motion::notEnabled_everythingRefusesSilently() {
    ControllerRig off;
    off.OpenOnly();  // an open port alone does not make the controller usable
    CQX742& d = *off.dev;
    IStageController& st = d;
    int p1 = 11, p2 = 22, p3 = 33;
    double u1 = 1.5, u2 = 2.5, u3 = 3.5;
    d.SetStatus(CQX742::kStatusRunning);
    QVERIFY(!d.Move(1, 2, 3));
    QVERIFY(!d.Move(0, 0, 0));
    QVERIFY(!d.MoveA(1, 2, 3));
    QVERIFY(!d.MoveByUnit(1, 2, 3));
    QVERIFY(!d.MoveAByUnit(1, 2, 3));
    QVERIFY(!d.ReturnH());
    QVERIFY(!d.DriveStop(true));
    QVERIFY(!d.ResetPosition());
    QVERIFY(!d.GetPosition(p1, p2, p3));
    QVERIFY(!d.GetPositionByUnit(u1, u2, u3));
    QVERIFY(!st.Move(1, 2));
    QVERIFY(!st.GetPosition(p1, p2));
    QCOMPARE(off.port->Written(), QByteArray());
    // 11 + 22 + 33 = 66 and 1.5 + 2.5 + 3.5 = 7.5 prove that no output was overwritten.
    QCOMPARE(p1 + p2 + p3, 66);
    QCOMPARE(u1 + u2 + u3, 7.5);
    QCOMPARE(d.Status(), CQX742::kStatusRunning);
}

// A stop time-out of 1 and a permanent busy status "B" keep the wait from ever ending. Move and
// DriveStop therefore return false, and DriveStop still sets the controller to idle.
void TestCQX742Motion::waitsRunOut_reportFalse() {
    rig->dev->SetStopTimeOut(1);
    rig->defaultStatus = "B";
    QVERIFY(!rig->dev->Move(1, 0, 0));
    rig->dev->SetStatus(CQX742::kStatusRunning);
    QVERIFY(!rig->dev->DriveStop(false));
    QCOMPARE(rig->dev->Status(), CQX742::kStatusIdle);
    // A home return answers True once its wait is over, ready or not.
    QVERIFY(rig->dev->ReturnH());
}

// Without its axes, ReturnH fails before writing anything. The error message carries the method
// tag and code 91.
void TestCQX742Motion::returnH_runtimeFailureIsCaught() {
    ControllerRig local;
    QVERIFY(local.Connect());
    local.dev->ClearChildObject();
    QVERIFY(!local.dev->ReturnH());
    QVERIFY2(local.dev->ErrMsg().startsWith(QStringLiteral("[CQX742_ReturnH] 91:")),
             qPrintable(local.dev->ErrMsg()));
    QCOMPARE(local.port->Written(), QByteArray());
}

// An accepted reply is exactly 38 bytes long. One byte fewer, one byte more, or no reply at all is
// rejected.
void TestCQX742Motion::getPosition_replyLengths_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    const QByteArray good = PositionReply(1, 2, 3);
    QTest::newRow("38") << good << true;
    QTest::newRow("37") << good.left(37) << false;
    QTest::newRow("39") << good + "K" << false;
    QTest::newRow("no reply") << QByteArray() << false;
}

// Each case sends the Q: query. On rejection the outputs keep -7, -8 and -9, and axis 2 keeps
// position 0.
void TestCQX742Motion::getPosition_replyLengths() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    rig->positionReply = reply;
    int p1 = -7, p2 = -8, p3 = -9;
    QCOMPARE(rig->dev->GetPosition(p1, p2, p3), accepted);
    QCOMPARE(rig->port->TakeWritten(), QByteArray("Q:\r\n"));
    if (accepted) {
        QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({1, 2, 3}));
    } else {
        QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({-7, -8, -9}));
        QCOMPARE(rig->dev->Axes(2)->GetPosition(), 0);
    }
}

// Axis 1 is reversed, so 100 reads as -100, and at the default step this is -0.1 units. Axis 2 has
// a step of 0.5, so -250 pulses give -125 units. The axis objects also hold the positions just
// read.
void TestCQX742Motion::getPosition_fieldsAndMirroring() {
    rig->dev->Axes(1)->SetReverseOrigin(true);
    rig->dev->Axes(2)->SetStepPerPulse(0.5);
    rig->positionReply = PositionReply(100, -250, 0);
    int p1 = 0, p2 = 0, p3 = 1;
    QVERIFY(rig->dev->GetPosition(p1, p2, p3));
    QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({-100, -250, 0}));

    double u1 = 0, u2 = 0, u3 = 0;
    QVERIFY(rig->dev->GetPositionByUnit(u1, u2, u3));
    QCOMPARE(u1, -0.1);
    QCOMPARE(u2, -125.0);
    QCOMPARE(u3, 0.0);

    double v1 = 0, v2 = 0;
    QVERIFY(static_cast<IStageController&>(*rig->dev).GetPositionByUnit(v1, v2));
    QCOMPARE(v2, -125.0);
    QCOMPARE(rig->dev->Axes(1)->GetPosition(), -100);
    QCOMPARE(rig->dev->Axes(2)->GetPositionByUnit(), -125.0);

    // Other layouts of the fields: a sign set apart, zero padding, a fraction (half to even).
    rig->positionReply = QByteArray("-     1234") + "|" + "+000000042" + "|" + "     2.500" + "......";
    // The fields add up as 10 + 1 + 10 + 1 + 10 + 6 = 38, the only accepted length.
    QCOMPARE(rig->positionReply.size(), 38);
    QVERIFY(rig->dev->GetPosition(p1, p2, p3));
    // Axis 1 is still reversed, so "-     1234" yields 1234. "+000000042" gives 42, and "2.500"
    // rounds half to even to 2.
    QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({1234, 42, 2}));
}

void TestCQX742Motion::getPosition_fieldThatIsNoNumber_failsWithItsReason() {
    // A garbled line must not reach a polling caller as an exception (one box per poll).
    rig->positionReply = QByteArray("      12ab") + " " + "         0" + " " + "         0" + "      ";
    int p1 = 5, p2 = 5, p3 = 5;
    // "12ab" is no number. The call returns false with code 13 and leaves both p1 and the axis 1
    // position as they were.
    QVERIFY(!rig->dev->GetPosition(p1, p2, p3));
    QCOMPARE(p1, 5);
    QVERIFY2(rig->dev->ErrMsg().startsWith(QStringLiteral("[CQX742_GetPosition] 13:")),
             qPrintable(rig->dev->ErrMsg()));
    QCOMPARE(rig->dev->Axes(1)->GetPosition(), 0);
}

QTEST_MAIN(TestCQX742Motion)
#include "tst_CQX742Motion.moc"
