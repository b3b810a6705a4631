#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include "device/ControllerRig.h"
#include "device/Directions.h"
#include "device/JogControl.h"
#include "platform/Dialogs.h"
#include "remote/CControlAxis.h"
#include "remote/RemoteKeys.h"
#include "support/QuickLine.h"
#include "support/SimLink.h"
#include "support/WrittenLines.h"

namespace {


// A panel bound to a controller, with its labels, boxes and timer.
struct Panel {
    QTimer timer;
    QLabel pos[3], unit[3];
    QLineEdit box[3];
    CControlAxis axis;
    RemoteKeyboard keys{axis};
    explicit Panel(IStageController* st) {
        axis.Initiate3(st, &timer, &pos[0], &pos[1], &pos[2], &unit[0], &unit[1], &unit[2], &box[0], &box[1],
                       &box[2]);
    }
};

}  // namespace

class TestCControlAxis : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    Dlg::ScriptedDialogs dialogs;
    ControllerRig rig;

private slots:
    void initTestCase() {
        ResetDirections();
        QVERIFY(rig.Connect());
    }
    void init() {
        rig.Reset();
        rig.positionReply = PositionReply(0, 0, 0);
        dialogs.Clear();
        for (int n = 1; n <= 3; ++n)
            rig.dev->Axes(n)->SetSpeedLevel(0);
        rig.port->TakeWritten();
    }

    // The jog state machine, keys and mouse: each script against a scripted controller.
    //   S+x / C+x   key x with exactly Shift / Ctrl      up      key release
    //   rep         auto-repeat release and press        focus   the window loses the keyboard
    //   m<a><d>     mouse press on a jog button of axis index a, direction d, speed 0
    //   mup<a>      mouse release on a button of axis index a
    //   late-up     a key release that arrives at the next event processing (inside a wait)
    void jogStateMachine_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("status");  // replies to the status queries, then "R"
        QTest::addColumn<QStringList>("expected");
        const QStringList jog1{"D:1S200F200R0", "M:1+P9999999", "G:", "L:1"};
        QTest::newRow("press and release") << "S+Q up" << QStringList() << jog1;
        QTest::newRow("second key while held") << "S+Q S+W up" << QStringList() << jog1;
        QTest::newRow("auto-repeat ignored") << "S+Q rep rep rep up" << QStringList() << jog1;
        QTest::newRow("auto-repeat as release and press pairs")
            << "S+Q pair pair pair up" << QStringList() << jog1;
        QTest::newRow("busy axis: nothing moves") << "S+Q up" << QStringList{"B"} << QStringList();
        QTest::newRow("same speed twice: one speed command")
            << "S+Q up S+W up" << QStringList()
            << QStringList{"D:1S200F200R0", "M:1+P9999999", "G:", "L:1", "M:1-P9999999", "G:", "L:1"};
        QTest::newRow("speed key then jog") << "S+3 up S+Q up" << QStringList()
                                            << QStringList{"D:1S500F2000R100", "M:1+P9999999", "G:", "L:1"};
        QTest::newRow("Ctrl+F8 fastest backward on axis 2")
            << "C+F8 up" << QStringList() << QStringList{"D:2S1000F5000R150", "M:2-P9999999", "G:", "L:2"};
        QTest::newRow("Ctrl+F5 slowest") << "C+F5 up" << QStringList()
                                         << QStringList{"D:2S200F200R0", "M:2-P9999999", "G:", "L:2"};
        QTest::newRow("release of another key stops the running jog's axis")
            << "m1- S+1 up mup1" << QStringList() << QStringList{"D:2S200F200R0", "M:2-P9999999", "G:", "L:2"};
        QTest::newRow("focus loss ends a key jog") << "C+Q focus up" << QStringList()
                                                   << QStringList{"D:2S200F200R0", "M:2+P9999999", "G:", "L:2"};
        QTest::newRow("focus loss ends a mouse jog")
            << "m2+ focus mup2" << QStringList() << QStringList{"D:3S200F200R0", "M:3+P9999999", "G:", "L:3"};
        QTest::newRow("mouse press during a key jog ignored") << "S+Q m1+ mup1 up" << QStringList() << jog1;
        QTest::newRow("release during the start's busy query: nothing moves")
            << "late-up S+Q" << QStringList() << QStringList();
        QTest::newRow("home by key: a release during the wait sends no stop")
            << "late-up S+H" << QStringList{"R", "B", "B", "R"} << QStringList{"H:1"};
        QTest::newRow("Z zeroes at once") << "C+Z up" << QStringList() << QStringList{"R:2"};
        QTest::newRow("no modifier, Alt, both: nothing") << "Q A+Q SC+Q up" << QStringList() << QStringList();
        // A jog starts only on a press: a key still held restarts nothing after a stop it did not
        // cause, and the release of one of two held keys leaves the other's repeats without effect.
        QTest::newRow("key held through a focus loss: its repeats start nothing")
            << "S+Q focus pair rep pair up" << QStringList() << jog1;
        QTest::newRow("Q released while W is held: no W jog")
            << "S+Q S+W up:Q pair:W rep:W pair:W up:W" << QStringList() << jog1;
        QTest::newRow("a press after a lost release jogs again")
            << "S+Q focus S+Q up" << QStringList()
            << QStringList{"D:1S200F200R0", "M:1+P9999999", "G:", "L:1", "M:1+P9999999", "G:", "L:1"};
    }
    void jogStateMachine() {
        QFETCH(QString, script);
        QFETCH(QStringList, status);
        QFETCH(QStringList, expected);
        Panel p(rig.dev.get());
        for (const QString& s : status)
            rig.statusReplies.push_back(s.toLatin1());
        static const QMap<QString, int> keys{{"Q", Qt::Key_Q},   {"W", Qt::Key_W},   {"H", Qt::Key_H},
                                              {"Z", Qt::Key_Z},   {"F5", Qt::Key_F5}, {"F8", Qt::Key_F8},
                                              {"1", Qt::Key_1},   {"3", Qt::Key_3}};
        int lastKey = 0;
        Qt::KeyboardModifiers lastMods;
        // A press's start runs from the event loop; a release's stop is followed by its wait.
        const auto started = [&] { QTRY_VERIFY(rig.dev->Jog().GetState() != JogControl::State::Starting); };
        const auto ended = [&] { QTRY_VERIFY_WITH_TIMEOUT(!p.axis.Moving(), 5000); };
        for (const QString& step : script.split(' ')) {
            // "up:X", "rep:X", "pair:X" name the key; without it the last key pressed.
            if (step.contains(':')) lastKey = keys.value(step.section(':', 1));
            const QString what = step.section(':', 0, 0);
            if (what == "up") {
                p.keys.KeyUp(lastKey, false);
                QTRY_COMPARE(p.keys.KeyAxis(), -1);
                ended();
            } else if (what == "rep") {
                const bool moving = p.axis.Moving();
                p.keys.KeyUp(lastKey, true);
                QCOMPARE(p.keys.KeyDown(lastKey, 0, lastMods, true), moving);
                QTest::qWait(20);
                QCOMPARE(p.axis.Moving(), moving);
            } else if (what == "pair") {
                const bool moving = p.axis.Moving();
                p.keys.KeyUp(lastKey, false);
                QCOMPARE(p.keys.KeyDown(lastKey, 0, lastMods, false), true);
                QTest::qWait(2 * RemoteKeyboard::kRepeatPairMs);
                QCOMPARE(p.axis.Moving(), moving);
            } else if (step == "focus") {
                p.keys.Release();
                p.axis.EndJog();
                ended();
            } else if (step == "late-up") {
                rig.replyDelayMs = 60;
                QTimer::singleShot(0, [&] { p.keys.KeyUp(lastKey, false); });
            } else if (step.startsWith("mup")) {
                p.axis.MoveEnd(step.mid(3).toInt());
                ended();
            } else if (step.startsWith('m')) {
                p.axis.MoveStart(step.mid(1, 1).toInt(), 0, step.mid(2));
                started();
            } else {
                const QString mods = step.section('+', 0, 0);
                const QString key = step.section('+', 1);
                Qt::KeyboardModifiers m;
                if (mods.contains('S')) m |= Qt::ShiftModifier;
                if (mods.contains('C')) m |= Qt::ControlModifier;
                if (mods.contains('A')) m |= Qt::AltModifier;
                if (!step.contains('+')) {
                    lastKey = keys.value(step);
                    lastMods = {};
                    QVERIFY(!p.keys.KeyDown(lastKey, 0, lastMods, false));
                    continue;
                }
                lastKey = keys.value(key);
                lastMods = m;
                const int digit = PhysicalDigit(lastKey, 0, m, "offscreen");
                p.keys.KeyDown(lastKey, digit, m, false);
                started();
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!p.axis.Moving(), 5000);
        QCOMPARE(Commands(rig.port->TakeWritten()), expected);
        QCOMPARE(p.keys.KeyAxis(), -1);
        QVERIFY(!p.timer.isActive());
        QVERIFY(dialogs.Log().empty());
    }

    void keyDecoding() {
        // The shifted digits of the main keyboard by their physical key, not the symbol.
        QCOMPARE(PhysicalDigit(Qt::Key_Exclam, 10, Qt::ShiftModifier, "xcb"), 1);
        QCOMPARE(PhysicalDigit(Qt::Key_QuoteDbl, 11, Qt::ShiftModifier, "xcb"), 2);  // JIS layout
        QCOMPARE(PhysicalDigit(Qt::Key_NumberSign, 4, Qt::ShiftModifier, "windows"), 3);
        QCOMPARE(PhysicalDigit(Qt::Key_Dollar, 0, Qt::ShiftModifier, "offscreen"), 4);
        QCOMPARE(PhysicalDigit(Qt::Key_2, 0, Qt::KeypadModifier, "xcb"), 0);  // the keypad does not count
        QCOMPARE(PhysicalDigit(Qt::Key_5, 14, Qt::ShiftModifier, "xcb"), 0);
        // Shift+3 changes the speed only; the keys of the table act on the selected axis alone.
        const KeyAction speed = DecodeKey(Qt::Key_NumberSign, 3, Qt::ShiftModifier, 0);
        QCOMPARE(int(speed.kind), int(KeyAction::Speed));
        QCOMPARE(speed.speed, 2);
        const KeyAction f1 = DecodeKey(Qt::Key_F1, 0, Qt::ControlModifier, 0);
        QCOMPARE(int(f1.kind), int(KeyAction::Jog));
        QCOMPARE(f1.axis, 1);
        QCOMPARE(f1.speed, 3);
        QCOMPARE(f1.dir, DirectionKeyF[1]);
        QCOMPARE(int(DecodeKey(Qt::Key_Q, 0, Qt::ShiftModifier | Qt::KeypadModifier, 0).kind), int(KeyAction::Jog));
        QCOMPARE(int(DecodeKey(Qt::Key_Q, 0, Qt::MetaModifier, 0).kind), int(KeyAction::None));
        QCOMPARE(int(DecodeKey(Qt::Key_X, 0, Qt::ShiftModifier, 0).kind), int(KeyAction::None));
    }

    // A speed the controller cannot take starts no motion, now or at the next press.
    void refusedSpeedStartsNothing() {
        Panel p(rig.dev.get());
        rig.dev->Axes(1)->SetSpeedLevelData(2, 300, 200, 0);  // S above F
        for (int press = 0; press < 2; ++press) {
            p.keys.KeyDown(Qt::Key_Q, 0, Qt::ShiftModifier, false);
            QTRY_VERIFY(!p.axis.Moving());
            p.keys.KeyUp(Qt::Key_Q, false);
            QTRY_COMPARE(p.keys.KeyAxis(), -1);
            QTRY_COMPARE(dialogs.Messages().size(), press + 1);
        }
        QCOMPARE(Commands(rig.port->TakeWritten()), QStringList());
        QCOMPARE(dialogs.Messages(),
                 QStringList(2, "[CQX742J_SetSpeed] S <= F にしてください。"));
        QVERIFY(!p.axis.Moving());
        rig.dev->Axes(1)->SetSpeedLevelData(2, 200, 200, 0);
    }

    void blockSizeConversion_data() {
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("pulses");
        QTest::newRow("rounded to whole pulses") << 0.001 << "1.0004" << "1" << 1000.0;
        QTest::newRow("fraction kept") << 0.001 << "1.5" << "1.5" << 1500.0;
        QTest::newRow("negative") << 0.001 << "-3" << "-3" << -3000.0;
        QTest::newRow("half to even") << 0.5 << "0.75" << "1" << 2.0;
        QTest::newRow("text refused") << 0.001 << "abc" << "0.001" << 1.0;
        QTest::newRow("empty refused") << 0.001 << "" << "0.001" << 1.0;
        QTest::newRow("beyond 32-bit pulses refused") << 0.0001 << "9999999" << "0.0001" << 1.0;
    }
    void blockSizeConversion() {
        QFETCH(double, step);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, pulses);
        rig.dev->Axes(1)->SetStepPerPulse(step);
        Panel p(rig.dev.get());
        p.box[0].setText(typed);
        p.axis.SetBlockMoveSize(0, &p.box[0]);
        QCOMPARE(p.box[0].text(), shown);
        QCOMPARE(rig.dev->Axes(1)->BlockMoveSize(), pulses);
        QVERIFY(dialogs.Log().empty());
    }

    void positionsShownOrEmptied() {
        Panel p(rig.dev.get());
        rig.dev->Axes(2)->SetReverseOrigin(true);
        // What the poll reads is also told (for the path preview's marker), and only that.
        QList<QList<double>> told;
        p.axis.SetPositionRead([&told](double x, double y, double z) { told.append({x, y, z}); });
        rig.positionReply = PositionReply(1500, 250, -7);
        p.axis.ShowPosition();
        QCOMPARE(told, (QList<QList<double>>{{1.5, -0.25, -0.007}}));
        QCOMPARE(p.pos[0].text(), "1.5");
        QCOMPARE(p.pos[1].text(), "-0.25");
        QCOMPARE(p.pos[2].text(), "-0.007");
        // A read that fails leaves nothing that could be captured as a position.
        rig.positionReply = "garbage";
        p.axis.ShowPosition();
        for (auto& l : p.pos)
            QCOMPARE(l.text(), QString());
        rig.positionReply = PositionReply(1, 2, 3);
        p.axis.ShowPosition();
        QCOMPARE(p.pos[0].text(), "0.001");
        // Not connected: the labels are emptied and nothing is asked.
        rig.dev->Disconnect();
        rig.port->TakeWritten();
        p.pos[0].setText("9");
        p.axis.ShowPosition();
        QCOMPARE(p.pos[0].text(), QString());
        QCOMPARE(rig.port->Written(), QByteArray());
        QCOMPARE(told.size(), 2);
        QVERIFY(rig.Connect());
    }

    // Every blocking operation on a busy controller sends nothing beyond its query and leaves the
    // pointer alone; while another exchange holds the line not even the query goes out.
    void blockingOperationsRefused() {
        Panel p(rig.dev.get());
        const std::function<void()> ops[] = {[&] { p.axis.BlockMove(0, "+"); }, [&] { p.axis.ReturnH(1); },
                                             [&] { p.axis.ReturnR(2); },        [&] { p.axis.Reset(0); },
                                             [&] { p.axis.ReturnHAll(); }};
        for (const auto& op : ops) {
            rig.statusReplies.push_back("B");
            op();
            QCOMPARE(rig.port->TakeWritten(), QByteArray("!:\r\n"));
            QVERIFY(!QApplication::overrideCursor());
            QVERIFY(!p.timer.isActive());
            CQX742::LineHold hold(*rig.dev);
            op();
            p.axis.ShowPosition();
            QCOMPARE(rig.port->TakeWritten(), QByteArray());
        }
        QVERIFY(!p.axis.Moving());
    }

    // A jog released while a query holds the line is stopped at once; the wait after the stop
    // follows the query. A press while the line is held starts once the line is free.
    void releaseDuringHeldLineStopsAtOnce() {
        Panel p(rig.dev.get());
        {
            CQX742::LineHold hold(*rig.dev);
            p.axis.MoveStart(0, 1, "+");
            QTest::qWait(20);
            QCOMPARE(rig.port->TakeWritten(), QByteArray());
        }
        QTRY_COMPARE(rig.dev->Jog().GetState(), JogControl::State::Running);
        QVERIFY(p.timer.isActive());
        {
            CQX742::LineHold hold(*rig.dev);
            p.axis.MoveEnd(0);
            QCOMPARE(Commands(rig.port->TakeWritten()),
                     (QStringList{"D:1S200F500R50", "M:1+P9999999", "G:", "L:1"}));
            QTest::qWait(20);
            QVERIFY(p.axis.Moving());  // its wait comes after the query
        }
        QTRY_VERIFY_WITH_TIMEOUT(!p.axis.Moving(), 5000);
        QCOMPARE(Commands(rig.port->TakeWritten()), QStringList());
        QVERIFY(!p.timer.isActive());
    }
};

// The exact bytes of each panel action against the simulated controller, and the position each
// leaves on the labels.
class TestPanelOnSimulator : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    Dlg::ScriptedDialogs dialogs;
    std::unique_ptr<MemoryPorts> ports;
    std::unique_ptr<SimLink> link;
    std::unique_ptr<CQX742> dev;

private slots:
    void initTestCase() {
        ResetDirections();
        ports = std::make_unique<MemoryPorts>();
        link = std::make_unique<SimLink>(ports->Port(1), qxsim::SimOptions());
        dev = std::make_unique<CQX742>();
        QVERIFY(dev->ConnectTest());
    }
    void cleanupTestCase() {
        dev.reset();
        link.reset();
        ports.reset();
    }

    void wireBytes() {
        Panel p(dev.get());
        link->TakeSent();
        dev->Axes(1)->SetBlockMoveSize(1500);
        p.axis.BlockMove(0, DirectionButtonB[0]);
        QCOMPARE(Commands(link->TakeSent()), (QStringList{"D:1S1000F5000R150", "M:1+P1500", "G:"}));
        QCOMPARE(p.pos[0].text(), "1.5");

        p.axis.BlockMove(0, DirectionButtonF[0]);  // level 5 already applied
        QCOMPARE(Commands(link->TakeSent()), (QStringList{"M:1-P1500", "G:"}));
        QCOMPARE(p.pos[0].text(), "0");

        dev->Axes(2)->SetReverseOrigin(true);
        p.axis.MoveStart(1, 3, "+");
        QTest::qWait(50);
        p.axis.MoveEnd(1);
        QTRY_VERIFY_WITH_TIMEOUT(!p.axis.Moving(), 5000);
        QCOMPARE(Commands(link->TakeSent()), (QStringList{"D:2S1000F5000R150", "M:2-P9999999", "G:", "L:2"}));
        QVERIFY(p.pos[1].text().toDouble() > 0);  // mirrored: the controller went negative

        p.axis.ReturnR(1);
        QCOMPARE(Commands(link->TakeSent()), (QStringList{"A:2+P0", "G:"}));
        QCOMPARE(p.pos[1].text(), "0");

        p.axis.ReturnH(2);
        QCOMPARE(Commands(link->TakeSent()), (QStringList{"H:3"}));
        p.axis.Reset(0);
        QCOMPARE(Commands(link->TakeSent()), (QStringList{"R:1"}));
        p.axis.StopJ(2);
        QCOMPARE(Commands(link->TakeSent()), (QStringList{"L:3"}));
        p.axis.ReturnHAll();
        QCOMPARE(Commands(link->TakeSent()), (QStringList{"D:1S1000F5000R150", "D:2S1000F5000R150",
                                                          "D:3S1000F5000R150", "H:W+-+"}));
        dev->Axes(2)->SetReverseOrigin(false);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(dialogs.Log().empty());
    }

    // The poll runs while a block move waits and shows the axis on its way.
    void pollFollowsABlockMove() {
        Panel p(dev.get());
        dev->Axes(1)->SetBlockMoveSize(5000);  // about a second at level 5
        dev->Axes(1)->SetSpeedLevel(5);
        QStringList seen;
        QObject::connect(&p.timer, &QTimer::timeout, [&] { seen << p.pos[0].text(); });
        QObject::connect(&p.timer, &QTimer::timeout, [&] { p.axis.ShowPosition(); });
        p.axis.BlockMove(0, "+");
        QCOMPARE(p.pos[0].text(), "5");
        seen.removeDuplicates();
        QVERIFY2(seen.size() >= 2, qPrintable(seen.join(' ')));
        p.axis.ReturnR(0);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        TestCControlAxis t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestPanelOnSimulator t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_CControlAxis.moc"
