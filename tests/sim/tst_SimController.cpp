/*
 * Drives the simulated controller through a Rig that feeds it bytes, runs one Tick and collects
 * output, with time advanced on a ManualClock in 1 ms steps. Every timing check is therefore
 * deterministic. The tests cover command replies, move profiles, program storage and runs,
 * parameter blocks, card and firmware transfers, and faults chosen through the simulator's own
 * argument parser. They also cover baud pacing, the transcript sink and a seeded fuzz run. Each
 * test builds fresh Rigs, so no controller state passes between cases.
 */
#include <QTemporaryDir>
#include <QTest>

#include <random>

#include "SimController.h"
#include "SimMotion.h"
#include "SimProgram.h"

using namespace qxsim;

namespace {

// A single Ctrl-Z byte: the tests end each program, parameter and card block with it, and the
// simulator appends it to blocks it sends.
const std::string kCtrlZ(1, '\x1a');

// One simulated controller on a manual clock.
struct Rig {
    // clock is declared before sim, so it is fully constructed when sim receives it here; swapping
    // the two member declarations would give sim an unconstructed clock.
    explicit Rig(SimOptions options = {}) : sim(clock, options) {}

    // Sends bytes, lets ms pass, answers everything sent meanwhile.
    std::string Send(const std::string& bytes, int64_t ms = 0) {
        sim.Receive(bytes);
        // One Tick without moving the clock, so replies that need no time come out at once;
        // anything timed appears only through Wait.
        sim.Tick();
        std::string out = sim.TakeOutput();
        if (ms > 0) out += Wait(ms);
        return out;
    }
    std::string Cmd(const std::string& cmd, int64_t ms = 0) { return Send(cmd + "\r\n", ms); }
    // Lets ms pass in 1 ms steps, collecting the output.
    std::string Wait(int64_t ms) {
        // Each millisecond is a separate Advance and Tick, so an event due at t ms fires exactly
        // then and not at the end of a larger jump.
        std::string out;
        for (int64_t i = 0; i < ms; ++i) {
            clock.Advance(1);
            sim.Tick();
            out += sim.TakeOutput();
        }
        return out;
    }
    // For an empty reply, substr yields an empty string and index 0 of it is the null character,
    // so silence reads as '\0', never 'R' or 'B'.
    char Status() { return Cmd("!:").substr(0, 1)[0]; }

    ManualClock clock;
    SimController sim;
};

QByteArray B(const std::string& s) {
    // Built with an explicit length so bytes such as Ctrl-Z or NUL inside the string are kept.
    return QByteArray(s.data(), static_cast<int>(s.size()));
}

// The simulator's own command line into options; false (with the message logged) on a bad one.
bool Parse(const QStringList& args, SimOptions& options) {
    std::vector<std::string> a;
    for (const QString& s : args)
        a.push_back(s.toStdString());
    std::string error;
    const bool ok = ParseSimArgs(a, options, error);
    // ParseSimArgs should fail exactly when it leaves a message; a mismatch is only logged here,
    // and the result below counts as success only when both agree.
    if (ok != error.empty()) qWarning("an error without a failure, or the reverse: %s", error.c_str());
    if (!error.empty()) qInfo("%s", error.c_str());
    return ok && error.empty();
}

// Writes numbered CSV-like lines until the text reaches size, then truncates to exactly size
// bytes, so the last line may be partial. For example, size 40000 yields a 40000-byte card.csv.
// Its path is returned as a std::string for SimOptions.
std::string MakeCard(const QTemporaryDir& dir, size_t size) {
    const std::string path = dir.filePath("card.csv").toStdString();
    std::string text;
    for (int n = 1; text.size() < size; ++n)
        text += std::to_string(n) + ",G01,1,,,,,,\r\n";
    text.resize(size);
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(B(text));
    return path;
}

}  // namespace

class TestSimController : public QObject {
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void positionReplyLayout();
    void moveTakesTimeThenReady();
    void stopsAndHomeReturn();
    void profileIsContinuousAndEndsOnTarget_data();
    void profileIsContinuousAndEndsOnTarget();
    void programStoreAndReadBack();
    void programRunEndsWithComp();
    void programPauseResumeAndStop();
    void splitRunWritesOtherHolderWhileRunning();
    void parameterBlockRoundTrip();
    void cardTransferAndCtrlCStop();
    void firmwareUpdate();
    void faultModes();
    void dropAfterBytes();
    void faultWindows_data();
    void faultWindows();
    void replyFaults_data();
    void replyFaults();
    void heldLine();
    void hangupAfterCommands();
    void stopRampsDown();
    void homeSearchDirection();
    void cardPerProgramNumber();
    void firmwareImageMustBeWhole();
    void runOrderChecked();
    void replyShapes_data();
    void replyShapes();
    void transcriptFlagsFraming();
    void baudPacing();
    void transcript();
    void options_data();
    void options();
    void fuzzSmoke();
};

// Each row sends setup first, which must produce no output at all, then the command with CR LF,
// whose reply is compared.
void TestSimController::replies_data() {
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("status") << QByteArray() << QByteArray("!:") << QByteArray("R\r\n");
    QTest::newRow("version") << QByteArray() << QByteArray("V:")
                             << QByteArray("QX-742 SIMULATOR Ver1.00\r\n");
    // Q: answers three right-aligned fields ten characters wide for axes 1 to 3, then three flag
    // letters; axis 2 was never set and reads 0.
    QTest::newRow("counters set") << QByteArray("RC:1-P1234\r\nRC:3+P99\r\n") << QByteArray("Q:")
                                  << QByteArray("     -1234,         0,        99,K,K,R\r\n");
    QTest::newRow("zero one axis") << QByteArray("RC:1+P5\r\nRC:2+P6\r\nR:1\r\n") << QByteArray("Q:")
                                   << QByteArray("         0,         6,         0,K,K,R\r\n");
    QTest::newRow("zero all") << QByteArray("RC:1+P5\r\nRC:2+P6\r\nR:W\r\n") << QByteArray("Q:")
                              << QByteArray("         0,         0,         0,K,K,R\r\n");
    // The X in the fourth field reports the unknown command only once: the second Q: in the same
    // command string is back to K.
    QTest::newRow("unknown flagged once") << QByteArray("XYZ\r\n") << QByteArray("Q:\r\nQ:")
                                          << QByteArray(
                                                 "         0,         0,         0,X,K,R\r\n"
                                                 "         0,         0,         0,K,K,R\r\n");
    // A start speed of 300 above a top speed of 200 is refused and flagged by X, and nothing else
    // changes.
    QTest::newRow("bad speed refused") << QByteArray("D:1S300F200R0\r\n") << QByteArray("Q:")
                                       << QByteArray("         0,         0,         0,X,K,R\r\n");
    QTest::newRow("move set up, no reply") << QByteArray() << QByteArray("M:W+P1-P2+P3") << QByteArray();
    QTest::newRow("hold, no reply") << QByteArray() << QByteArray("C:21") << QByteArray();
    // An unwritten holder answers only the end mark. Holder 17 answers nothing, and neither does a
    // card size query with no card configured.
    QTest::newRow("empty holder") << QByteArray() << QByteArray("F:P5U") << QByteArray("\x1a");
    QTest::newRow("holder 17 refused") << QByteArray() << QByteArray("F:P17U") << QByteArray();
    QTest::newRow("stop answers a line") << QByteArray() << QByteArray("P:E") << QByteArray("STOP\r\n");
    QTest::newRow("no card, no size") << QByteArray() << QByteArray("F:PCS") << QByteArray();
    // F:M3D writes 25 into the third parameter, which appears third in the F:MU block; the block
    // goes on past these fields, so only its start is compared.
    QTest::newRow("one parameter") << QByteArray("F:M3D\r\n25\x1a") << QByteArray("F:MU")
                                   << QByteArray("OFF,HI,25,3,");
    QTest::newRow("ctrl-z and ctrl-c alone ignored")
        << QByteArray("\x1a\x03") << QByteArray("!:") << QByteArray("R\r\n");
    QTest::newRow("lf alone ends a line") << QByteArray() << QByteArray("!:\n") << QByteArray("R\r\n");
}

void TestSimController::replies() {
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    Rig rig;
    QCOMPARE(B(rig.Send(setup.toStdString())), QByteArray());
    const QByteArray got = B(rig.Cmd(command.toStdString()));
    QVERIFY2(got.startsWith(reply), got.constData());
    // F:MU returns the full parameter block, so for it only the prefix matters; every other row
    // must match exactly.
    if (!command.startsWith("F:MU")) QCOMPARE(got, reply);
}

void TestSimController::positionReplyLayout() {
    // The tool reads characters 1-10, 12-21 and 23-32 as numbers and needs exactly 38.
    Rig rig;
    rig.Cmd("RC:1-P999999999");
    rig.Cmd("RC:2+P2147483647");  // beyond the field: clamped
    rig.Cmd("RC:3+P7");
    const std::string r = rig.Cmd("Q:");
    // 38 characters of fields and letters plus CR LF. The sign takes one of the ten columns, so
    // -999999999 fills its field and 2147483647 is clamped to 999999999.
    QCOMPARE(r.size(), size_t(40));
    QCOMPARE(r.substr(38), std::string("\r\n"));
    // Fields start at 0, 11 and 22 because each ten-wide field is followed by a comma.
    QCOMPARE(std::stoll(r.substr(0, 10)), -999999999LL);
    QCOMPARE(std::stoll(r.substr(11, 10)), 999999999LL);
    QCOMPARE(std::stoll(r.substr(22, 10)), 7LL);
}

void TestSimController::moveTakesTimeThenReady() {
    Rig rig;
    rig.Cmd("D:1S1000F1000R0");  // constant 1000 pulses/s: 1 pulse a millisecond
    rig.Cmd("D:2S1000F1000R0");
    // W addresses all three axes: axis 1 +500, axis 2 -200, axis 3 +0, each running at 1 pulse/ms
    // once G: starts them.
    rig.Cmd("M:W+P500-P200+P0");
    QCOMPARE(rig.Status(), 'R');  // set up only
    rig.Cmd("G:");
    QCOMPARE(rig.Status(), 'B');
    rig.Wait(100);
    const std::string mid = rig.Cmd("Q:");
    QCOMPARE(std::stoll(mid.substr(0, 10)), 100LL);
    QCOMPARE(std::stoll(mid.substr(11, 10)), -100LL);
    // Index 37 is the last letter of the reply, the busy state, while the positions are mid-move.
    QCOMPARE(mid[37], 'B');
    rig.Wait(150);
    // At 250 ms axis 2 has finished its 200 pulses, but axis 1 has 250 of its 500 left.
    QCOMPARE(rig.sim.Position(2), int64_t(-200));  // axis 2 done, axis 1 still moving
    QCOMPARE(rig.Status(), 'B');
    // 510 ms in all, so axis 1 has finished its 500 ms.
    rig.Wait(260);
    QCOMPARE(rig.Status(), 'R');
    QCOMPARE(rig.sim.Position(1), int64_t(500));
    // Absolute move, then a second "G:" without a new set-up does nothing.
    rig.Cmd("A:1-P100");
    rig.Cmd("G:", 700);
    QCOMPARE(rig.sim.Position(1), int64_t(-100));
    // The set-up was used up by the previous G:, so this G: alone leaves the axis where it is.
    rig.Cmd("G:", 10);
    QCOMPARE(rig.sim.Position(1), int64_t(-100));
}

void TestSimController::stopsAndHomeReturn() {
    Rig rig;
    rig.Cmd("D:1S1000F1000R0");
    rig.Cmd("D:3S1000F1000R0");
    rig.Cmd("M:1+P9999999");  // a jog
    // After 300 ms of jogging axis 1 is at 300. Starting axis 3 with the next G: must not disturb
    // it, so it reaches 400 after 100 ms more.
    rig.Cmd("G:", 300);
    rig.Cmd("M:3-P400");
    rig.Cmd("G:", 100);
    // With no ramp (R0), L:1 halts axis 1 at once, so it stays at 400 while axis 3 runs on to -150
    // in the 50 ms waited.
    rig.Cmd("L:1", 50);
    QCOMPARE(rig.sim.Position(1), int64_t(400));
    QCOMPARE(rig.Status(), 'B');  // axis 3 goes on
    // L:E stops every axis, leaving axis 3 at -150 after another 50 ms.
    rig.Cmd("L:E", 50);
    QCOMPARE(rig.sim.Position(3), int64_t(-150));
    QCOMPARE(rig.Status(), 'R');
    // H:W homes all axes. Axis 1 needs about 400 ms back to 0, so at 200 ms it is between its
    // start and the origin.
    rig.Cmd("H:W-++");
    QCOMPARE(rig.Status(), 'B');
    rig.Wait(200);
    QVERIFY(rig.sim.Position(1) > 0 && rig.sim.Position(1) < 400);
    rig.Wait(300);
    QCOMPARE(rig.Status(), 'R');
    QCOMPARE(rig.sim.Position(1), int64_t(0));
    QCOMPARE(rig.sim.Position(3), int64_t(0));
}

void TestSimController::profileIsContinuousAndEndsOnTarget_data() {
    QTest::addColumn<int>("s");
    QTest::addColumn<int>("f");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("distance");
    QTest::addColumn<double>("expectMs");
    // R is the ramp time in ms. Each 100 ms ramp from 200 to 2000 pulses/s covers 110 pulses, 220
    // for both. The remaining 9780 take 4890 ms at 2000/s, so 200 + 4890 = 5090 ms.
    QTest::newRow("trapezoid") << 200 << 2000 << 100 << 10000 << 5090.0;  // 2*0.1 s + (10000-220)/2000 s
    // 100 pulses are fewer than the 220 both full ramps need, so top speed is never reached; -1
    // skips the duration check, and the negative distance tests the sign.
    QTest::newRow("triangle") << 200 << 2000 << 100 << -100 << -1.0;
    QTest::newRow("no ramp") << 500 << 500 << 0 << 250 << 500.0;
    QTest::newRow("one pulse") << 1 << 1 << 0 << 1 << 1000.0;
}

void TestSimController::profileIsContinuousAndEndsOnTarget() {
    QFETCH(int, s);
    QFETCH(int, f);
    QFETCH(int, r);
    QFETCH(int, distance);
    QFETCH(double, expectMs);
    const MoveProfile p(AxisSpeed{s, f, r}, distance);
    // 0.5 ms of tolerance allows for rounding in the computed duration.
    if (expectMs >= 0) QVERIFY(std::abs(p.DurationMs() - expectMs) < 0.5);
    QVERIFY(p.DurationMs() > 0);
    int64_t last = 0;
    // About 500 samples across the move plus a step past its end; a jump bound of f/50 is the
    // pulses covered in 20 ms at top speed, and never less than 2.
    for (double t = 0; t <= p.DurationMs() + 1; t += p.DurationMs() / 500) {
        const int64_t c = p.CoveredAt(t);
        QVERIFY(std::abs(c) >= std::abs(last));              // never goes back
        QVERIFY(std::abs(c - last) <= std::max(2, f / 50));  // no jump
        last = c;
    }
    // Whatever the rounding on the way, the profile must cover exactly the requested distance at
    // its end time.
    QCOMPARE(p.CoveredAt(p.DurationMs()), int64_t(distance));
}

void TestSimController::programStoreAndReadBack() {
    Rig rig;
    const std::string prog = "1,G90,,,,,,,\r\n2,G01,1.5,-2,,,,3,\r\n3,END,,,,,,,\r\n";
    // The stored block is read back byte for byte, with the end mark added; storing itself
    // produces no output.
    QCOMPARE(rig.Send("F:P16D\r\n" + prog + kCtrlZ), std::string());
    QCOMPARE(rig.Cmd("F:P16U"), prog + kCtrlZ);
    QCOMPARE(rig.Cmd("F:P15U"), kCtrlZ);
    // Storing takes a moment; the tool waits for it.
    rig.Send("F:P3D\r\n" + std::string(10000, 'x') + kCtrlZ);
    QCOMPARE(rig.Status(), 'B');
    rig.Wait(100);
    QCOMPARE(rig.Status(), 'R');
    // Holders 9 to 16 hold 4096 bytes: a larger program is refused whole, and its data is not
    // read as commands.
    rig.Send("F:P9D\r\nkeep" + kCtrlZ, 50);
    std::string big;
    while (big.size() < 5000)
        big += "!:\r\n";
    // The oversized block is made of status commands; if any were parsed as commands, "R" replies
    // would appear, so empty output shows the data was swallowed.
    QCOMPARE(rig.Send("F:P9D\r\n" + big + kCtrlZ), std::string());
    QCOMPARE(rig.sim.Program(9), std::string("keep"));
    // Position 33 is the first flag letter after the three ten-wide fields; X reports the refused
    // store.
    QCOMPARE(rig.Cmd("Q:").substr(33, 1), std::string("X"));
    // Data for a holder that does not exist is swallowed too.
    QCOMPARE(rig.Send("F:P0D\r\n!:\r\nV:\r\n" + kCtrlZ), std::string());
    rig.Wait(50);
    QCOMPARE(rig.Cmd("!:"), std::string("R\r\n"));
}

void TestSimController::programRunEndsWithComp() {
    Rig rig;
    // 3 mm at the default 3 mm/s: capped per line; waits in milliseconds.
    const std::string prog =
        "1,G90,,,,,,,\r\n2,G01,0.3,,,,,1.5,\r\n3,G04,,,,,,,100\r\n4,END,,,,,,,\r\n5,G04,,,,,,,900\r\n";
    const int64_t runMs = ProgramRunMs(prog, DefaultParameters());
    QCOMPARE(runMs, int64_t(4 * 2 + 200 + 100));  // lines up to END, the move, the wait
    rig.Send("F:P3D\r\n" + prog + kCtrlZ, 50);
    std::string start;
    // Run mode, program select, C1 and start each answer nothing.
    for (const char* cmd : {"P:R", "P:P3", "P:C1", "P:S"})
        start += rig.Cmd(cmd);
    QCOMPARE(start, std::string());
    QCOMPARE(rig.Status(), 'B');
    // Nothing may arrive up to 5 ms before the computed end, and COMP must come within the next 10
    // ms.
    QCOMPARE(rig.Wait(runMs - 5), std::string());
    QCOMPARE(rig.Wait(10), std::string("COMP\r\n"));
    QCOMPARE(rig.Status(), 'R');
    // P:H leaves run mode quietly, even given 2 s.
    QCOMPARE(rig.Cmd("P:H", 2000), std::string());
    // However long the program, a run stays bounded.
    std::string slow;
    for (int i = 1; i <= 100; ++i)
        slow += std::to_string(i) + ",G04,,,,,,,1000\r\n";
    // 100 waits of 1000 ms each would be 100 s; the run time is capped at kMaxRunMs instead.
    QCOMPARE(ProgramRunMs(slow, DefaultParameters()), kMaxRunMs);
}

void TestSimController::programPauseResumeAndStop() {
    Rig rig;
    // A single 400 ms wait as the whole program; the 50 ms lets the store finish before the run is
    // set up.
    rig.Send("F:P1D\r\n1,G04,,,,,,,400\r\n" + kCtrlZ, 50);
    rig.Cmd("P:R");
    rig.Cmd("P:P1");
    rig.Cmd("P:C1");
    rig.Cmd("P:S", 100);
    // Motion waits for the program.
    rig.Cmd("M:1+P100");
    rig.Cmd("G:");
    rig.Cmd("H:1", 20);
    // While the program runs, the move and home commands are accepted but axis 1 stays at 0.
    QCOMPARE(rig.sim.Position(1), int64_t(0));
    rig.Cmd("P:U0");
    // Paused with P:U0, the run makes no progress: 2 s pass with no COMP and the status stays
    // busy.
    QCOMPARE(rig.Wait(2000), std::string());
    QCOMPARE(rig.Status(), 'B');  // paused, not ended
    rig.Cmd("P:U1");              // 402 ms in all, 120 ms of it run before the pause
    // 282 ms remain: none of it ends in the first 270 ms, and COMP arrives within the next 20.
    QCOMPARE(rig.Wait(270), std::string());
    QCOMPARE(rig.Wait(20), std::string("COMP\r\n"));
    // A stopped run answers its one line and never reports COMP.
    rig.Cmd("P:S", 100);
    QCOMPARE(rig.Cmd("P:E"), std::string("STOP\r\n"));
    QCOMPARE(rig.Wait(1000), std::string());
    QCOMPARE(rig.Status(), 'R');
}

void TestSimController::splitRunWritesOtherHolderWhileRunning() {
    Rig rig;
    // The END line carries a large line number, so the line number does not decide where the
    // program ends.
    const std::string piece = "1,G04,,,,,,,300\r\n9999999,END,,,,,,,\r\n";
    rig.Cmd("P:R");
    // P:C1 is given before the program is stored and selected, and the run still starts.
    rig.Cmd("P:C1");
    rig.Send("F:P1D\r\n" + piece + kCtrlZ, 50);
    rig.Cmd("P:P1");
    rig.Cmd("P:S", 10);
    // The next piece goes into holder 2 while holder 1 runs.
    rig.Send("F:P2D\r\n1,CM,,,,,,,\r\n1,G04,,,,,,,50\r\n" + kCtrlZ, 10);
    QCOMPARE(rig.sim.Program(2), std::string("1,CM,,,,,,,\r\n1,G04,,,,,,,50\r\n"));
    // Holder 1 completes within 400 ms despite the store during its run.
    QCOMPARE(rig.Wait(400), std::string("COMP\r\n"));
    rig.Cmd("P:P2");
    rig.Cmd("P:S");
    // The second holder's 50 ms wait completes within 100 ms; the final P:H leaves run mode.
    QCOMPARE(rig.Wait(100), std::string("COMP\r\n"));
    rig.Cmd("P:H");
}

void TestSimController::parameterBlockRoundTrip() {
    Rig rig;
    std::string reply = rig.Cmd("F:MU");
    // The block ends with the end mark, which is removed before splitting so the last value is not
    // polluted.
    QCOMPARE(reply.back(), '\x1a');
    reply.pop_back();
    QStringList values = QString::fromStdString(reply).split(',');
    QCOMPARE(values.size(), kParameterCount);
    QCOMPARE(values[0], QString("OFF"));        // COMM RES
    QCOMPARE(values[2], QString("10"));         // TRG WIDTH
    QCOMPARE(values[3 + 21], QString("3"));     // STAGE2 max speed
    QCOMPARE(values[12 + 42], QString("POS"));  // STAGE3 direction
    QCOMPARE(values[22], QString("500"));       // STAGE1 home offset 1
    QCOMPARE(values[66], QString("0"));         // E-STOP-MODE
    // Writing back changed values, with blanks as a tool may send them.
    values[1] = "LO";
    // A leading blank is accepted on write and stored trimmed, so the expected read-back uses
    // "250".
    values[5] = " 250";
    rig.Send("F:MD\r\n" + values.join(",").toStdString() + kCtrlZ);
    values[5] = "250";
    QCOMPARE(QString::fromStdString(rig.Cmd("F:MU")), values.join(",") + "\x1a");
    // Initialising takes a while and restores the defaults.
    rig.Cmd("F:MI");
    // F:MI makes the controller busy and keeps the old values until kInitBusyMs has passed.
    QCOMPARE(rig.Status(), 'B');
    QVERIFY(rig.sim.Parameters()[1] == "LO");  // not yet
    rig.Wait(kInitBusyMs);
    QCOMPARE(rig.Status(), 'R');
    // The whole block must match the defaults, not just the changed fields.
    QCOMPARE(rig.sim.Parameters(), DefaultParameters());
}

void TestSimController::cardTransferAndCtrlCStop() {
    QTemporaryDir dir;
    SimOptions options;
    // One file as the card path: a program is selected first and then the file is served.
    options.cardPath = MakeCard(dir, 40000);
    {
        Rig rig(options);
        rig.Cmd("P:P3");
        // F:PCS answers the card size in bytes as a line.
        QCOMPARE(rig.Cmd("F:PCS"), std::string("40000\r\n"));
        std::string data = rig.Cmd("F:PCU", 5);
        // 40000 data bytes plus the end mark, all within 5 ms because this Rig has no baud set.
        QCOMPARE(data.size(), size_t(40001));
        QCOMPARE(data.back(), '\x1a');
        QFile f(dir.filePath("card.csv"));
        f.open(QIODevice::ReadOnly);
        QCOMPARE(B(data.substr(0, 40000)), f.readAll());
        QCOMPARE(rig.Status(), 'R');
    }
    {
        Rig rig(options);
        rig.Cmd("P:P1");
        rig.sim.Receive("F:PCU\r\n");
        rig.sim.Tick();
        // Only 5000 bytes are taken from the output, leaving the rest queued, and the controller
        // reports busy while it has card data left to send.
        const std::string first = rig.sim.TakeOutput(5000);
        QCOMPARE(first.size(), size_t(5000));
        QCOMPARE(rig.sim.StatusLetter(), 'B');
        rig.Send("\x03");
        const std::string rest = rig.Wait(50);
        // Ctrl-C drops the queued data: fewer than all 40000 bytes ever arrive, the end mark is
        // never sent, and the controller is ready again.
        QVERIFY(rest.size() + first.size() < 40000);
        QVERIFY(rest.find('\x1a') == std::string::npos);
        QCOMPARE(rig.Status(), 'R');
    }
    options.faults.cardSize.on = true;
    Rig wrong(options);
    wrong.Cmd("P:P1");
    // The cardSize fault reports one byte more than the file holds.
    QCOMPARE(wrong.Cmd("F:PCS"), std::string("40001\r\n"));
}

void TestSimController::firmwareUpdate() {
    Rig rig;
    // F:ROM answers Started and switches to update mode, in which the following bytes are image
    // data.
    QCOMPARE(rig.Cmd("F:ROM", 200), std::string("Started\r\n"));
    std::string rom;
    while (rom.size() < 3000)
        rom += "!:\r\nS1130000ABCDEF\r\n";  // data, not commands
    std::string during;
    for (size_t i = 0; i < rom.size(); i += 500)
        during += rig.Send(rom.substr(i, 500), 20);
    QVERIFY(!during.empty());
    for (char c : during)
        QVERIFY(std::string("|/-\\\b").find(c) != std::string::npos);
    QCOMPARE(rig.Wait(kRomIdleEndMs - 150), std::string());
    // The update ends with OK only after the line has been idle for about kRomIdleEndMs, after
    // which commands are answered again.
    QCOMPARE(rig.Wait(200), std::string("OK\r\n"));
    QCOMPARE(rig.Cmd("!:"), std::string("R\r\n"));
}

void TestSimController::faultModes() {
    SimOptions o;
    // Builds default options with one fault switched on by the given setter.
    auto rigWith = [](auto set) {
        SimOptions options;
        set(options.faults);
        return options;
    };
    {
        Rig rig(rigWith([](SimFaults& f) { f.silent.on = true; }));
        // A silent controller answers nothing, whether a status, a position or a parameter block.
        QCOMPARE(rig.Cmd("!:", 10) + rig.Cmd("Q:", 10) + rig.Cmd("F:MU", 10), std::string());
    }
    {
        Rig rig(rigWith([](SimFaults& f) { f.interlock.on = true; }));
        QCOMPARE(rig.Cmd("!:"), std::string("I\r\n"));
        rig.Cmd("M:1+P100");
        rig.Cmd("G:", 500);
        QCOMPARE(rig.sim.Position(1), int64_t(0));
    }
    {
        Rig rig(rigWith([](SimFaults& f) { f.busy.on = true; }));
        rig.Wait(100000);
        // Busy stays for good, even after 100 s.
        QCOMPARE(rig.Cmd("!:"), std::string("B\r\n"));
    }
    {
        Rig rig(rigWith([](SimFaults& f) { f.garbage.on = true; }));
        std::string s = rig.Cmd("!:");
        s += rig.Cmd("V:");
        // 3 bytes for "R" CR LF and 26 for the version line: garbage changes bytes but keeps
        // lengths and line ends.
        QCOMPARE(s.size(), size_t(3 + 26));
        QCOMPARE(s.substr(1, 2), std::string("\r\n"));
        // The status letter, the first byte of the version line and a later byte in it are all at
        // or above 0x80.
        for (size_t i : {size_t(0), size_t(3), size_t(10)})
            QVERIFY(static_cast<unsigned char>(s[i]) >= 0x80);
        const std::string block = rig.Cmd("F:P1U");
        QCOMPARE(block, kCtrlZ);  // the end mark stays
    }
    {
        Rig rig(rigWith([](SimFaults& f) { f.split.on = true; }));
        std::string got = rig.Cmd("V:");
        // With split on, nothing comes out at once; each kSplitGapMs brings exactly one byte until
        // the 26-byte version line is whole.
        QCOMPARE(got.size(), size_t(0));
        for (int i = 0; i < 30 && got.size() < 26; ++i) {
            const std::string piece = rig.Wait(static_cast<int64_t>(kSplitGapMs));
            QCOMPARE(piece.size(), size_t(1));
            got += piece;
        }
        QCOMPARE(got, std::string("QX-742 SIMULATOR Ver1.00\r\n"));
    }
    {
        Rig rig(rigWith([](SimFaults& f) { f.noStarted.on = true; }));
        // Without Started, F:ROM does not enter update mode, so the next status command is
        // answered normally.
        QCOMPARE(rig.Cmd("F:ROM", 300), std::string());
        QCOMPARE(rig.Cmd("!:"), std::string("R\r\n"));  // still taking commands
    }
    {
        Rig rig(rigWith([](SimFaults& f) { f.noOk.on = true; }));
        QCOMPARE(rig.Cmd("F:ROM", 10), std::string("Started\r\n"));
        // 100 image bytes give one spinner step and backspace, and no OK even after 3 s; commands
        // are answered again afterwards.
        const std::string spin = rig.Send(std::string(100, 'A'), 3000);
        QCOMPARE(spin, std::string("|\b"));
        QCOMPARE(rig.Cmd("!:"), std::string("R\r\n"));
    }
    {
        Rig rig(rigWith([](SimFaults& f) { f.noComp.on = true; }));
        rig.Send("F:P1D\r\n1,G04,,,,,,,10\r\n" + kCtrlZ, 50);
        for (const char* cmd : {"P:R", "P:P1", "P:C1", "P:S"})
            rig.Cmd(cmd);
        // With noComp the run still ends, as the ready status shows, but COMP is never sent.
        QCOMPARE(rig.Wait(500), std::string());
        QCOMPARE(rig.Status(), 'R');
    }
}

void TestSimController::dropAfterBytes() {
    SimOptions options;
    options.faults.dropAfter = 6;  // "!:" CR LF in, "R" CR in... out
    Rig rig(options);
    QCOMPARE(rig.Cmd("!:"), std::string("R\r"));
    QVERIFY(rig.sim.Dropped());
    // Once dropped, the link answers nothing, even after 100 ms.
    QCOMPARE(rig.Cmd("!:", 100), std::string());
}

void TestSimController::faultWindows_data() {
    QTest::addColumn<QStringList>("args");
    // "-" stands for a command that got no reply at all.
    QTest::addColumn<QByteArray>("statuses");  // first letter of the replies to "!:" 1, 2, 3, 4
    // --for N applies the fault to the first N commands; --after N lets N commands through first;
    // combined, the window starts after N and lasts the given count.
    QTest::newRow("busy then ready") << QStringList{"--fault-busy", "--for", "1"} << QByteArray("BRRR");
    QTest::newRow("silent then answering")
        << QStringList{"--fault-silent", "--for", "2"} << QByteArray("--RR");
    QTest::newRow("interlock after two")
        << QStringList{"--fault-interlock", "--after", "2"} << QByteArray("RRII");
    QTest::newRow("busy for one, in the middle")
        << QStringList{"--fault-busy", "--after", "1", "--for", "1"} << QByteArray("RBRR");
    // Two faults, each with its own window: busy for the first command, silent for the second.
    QTest::newRow("busy, then silent")
        << QStringList{"--fault-busy", "--for", "1", "--fault-silent", "--after", "1", "--for", "1"}
        << QByteArray("B-RR");
}

void TestSimController::faultWindows() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, statuses);
    SimOptions o;
    QVERIFY(Parse(args, o));
    Rig rig(o);
    QByteArray got;
    for (int i = 0; i < statuses.size(); ++i) {
        // Each status command gets 10 ms, so split or late replies that arrive within it are
        // counted.
        const std::string r = rig.Cmd("!:", 10);
        got += r.empty() ? '-' : r[0];
    }
    QCOMPARE(got, statuses);
}

void TestSimController::replyFaults_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QByteArray>("reply");  // to "V:" after waitMs
    QTest::addColumn<QByteArray>("whole");  // then everything
    const QByteArray v("QX-742 SIMULATOR Ver1.00\r\n");
    // Cut keeps only the first 13 bytes, and the rest never comes even after 3 s.
    QTest::newRow("cut short") << QStringList{"--fault-cut"} << 0 << v.left(13) << v.left(13);
    QTest::newRow("no end mark") << QStringList{"--fault-no-end"} << 0 << v.chopped(2) << v.chopped(2);
    // Latency 900 holds the whole reply back: nothing at 899 ms, and all of it by 3 s.
    QTest::newRow("latency") << QStringList{"--fault-latency", "900"} << 899 << QByteArray() << v;
    // Gap sends the first 13 bytes, then pauses 1100 ms before the rest.
    QTest::newRow("gap") << QStringList{"--fault-gap", "1100"} << 1099 << v.left(13) << v;
    // A window of zero commands turns the latency off, so the reply arrives at once.
    QTest::newRow("latency ends") << QStringList{"--fault-latency", "900", "--for", "0"} << 0 << v << v;
}

void TestSimController::replyFaults() {
    QFETCH(QStringList, args);
    QFETCH(int, waitMs);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, whole);
    SimOptions o;
    QVERIFY(Parse(args, o));
    Rig rig(o);
    // The reply after waitMs, then 3 s more, which is longer than any delay in these rows, for the
    // whole.
    std::string got = rig.Cmd("V:", waitMs);
    QCOMPARE(B(got), reply);
    got += rig.Wait(3000);
    QCOMPARE(B(got), whole);
}

void TestSimController::heldLine() {
    SimOptions o;
    o.baud = 38400;
    o.faults.hold = true;
    o.faults.holdAfter = 1;
    o.faults.holdMs = 2000;
    Rig rig(o);
    QVERIFY(rig.sim.InputRoom() > 0);
    // holdAfter 1: the first command is still answered, and the hold starts after it.
    QCOMPARE(rig.Cmd("!:", 10), std::string("R\r\n"));
    // From the first command on, nothing is taken from the line for 2 s: no room, no reply.
    QVERIFY(rig.sim.HoldingLine());
    QCOMPARE(rig.sim.InputRoom(), size_t(0));
    // Bytes can still be handed in while held, but they are not processed until the hold ends.
    rig.sim.Receive("!:\r\n");
    QCOMPARE(rig.Wait(1990), std::string());
    // 2000 ms after the hold began: nothing at 1990 ms, and the held command is answered by 2010
    // ms.
    QCOMPARE(rig.Wait(20), std::string("R\r\n"));
    QVERIFY(!rig.sim.HoldingLine());
    QVERIFY(rig.sim.InputRoom() > 0);
    // The receive buffer is all a paced controller takes ahead of the line.
    rig.sim.Receive(std::string(kReceiveBuffer, 'x'));
    QCOMPARE(rig.sim.InputRoom(), size_t(0));
    // Held for ever.
    o.faults.holdAfter = 0;
    // holdAfter 0 holds from the start, and a hold time of -1 never ends: 10 s pass with no reply.
    o.faults.holdMs = -1;
    Rig ever(o);
    ever.sim.Receive("!:\r\n");
    QCOMPARE(ever.Wait(10000), std::string());
    QVERIFY(ever.sim.HoldingLine());
}

void TestSimController::hangupAfterCommands() {
    SimOptions o;
    // Hang up after two commands, with no end to the window: both are answered, and the third
    // finds the link dropped.
    o.faults.hangup = FaultWindow{true, 2, -1};
    Rig rig(o);
    QCOMPARE(rig.Cmd("!:") + rig.Cmd("V:").substr(0, 6), std::string("R\r\nQX-742"));
    QVERIFY(!rig.sim.Dropped());
    QCOMPARE(rig.Cmd("!:", 10), std::string());
    QVERIFY(rig.sim.Dropped());
}

void TestSimController::stopRampsDown() {
    Rig rig;
    // Ramping from 1100 to 100 pulses/s in 500 ms is 2000 pulses/s².
    rig.Cmd("D:1S100F1100R500");  // 2000 pulses/s²: 500 ms from top speed down to the start speed
    rig.Cmd("M:1+P9999999");      // a jog
    rig.Cmd("G:", 1000);
    const int64_t atStop = rig.sim.Position(1);
    rig.Cmd("L:1");
    // With a ramp, L:1 leaves the axis busy; it is still busy at 400 ms and ready by 520 ms.
    QCOMPARE(rig.Status(), 'B');  // still ramping down
    rig.Wait(400);
    QCOMPARE(rig.Status(), 'B');
    rig.Wait(120);
    QCOMPARE(rig.Status(), 'R');
    // 500 ms from 1100 down to 100 pulses/s: 300 pulses more.
    QVERIFY2(std::abs(rig.sim.Position(1) - atStop - 300) <= 2,
             std::to_string(rig.sim.Position(1) - atStop).c_str());
    // An emergency stop cuts the pulses at once.
    rig.Cmd("M:1-P9999999");
    rig.Cmd("G:", 1000);
    rig.Cmd("L:E");
    const int64_t atEStop = rig.sim.Position(1);
    // L:E is ready at once and, unlike L:1, adds no ramp: the position stays frozen for 100 ms.
    QCOMPARE(rig.Status(), 'R');
    rig.Wait(100);
    QCOMPARE(rig.sim.Position(1), atEStop);
}

void TestSimController::homeSearchDirection() {
    struct Case {
        const char* cmd;
        int64_t start;
        // Positive means the search overshoots past 0 on the positive side, negative on the
        // negative side, and 0 means it must never cross the origin.
        int64_t extreme;  // the furthest point on the far side of the origin passed on the way
    };
    for (const Case& c :
         {Case{"H:1", 0, -kHomeBackoff}, Case{"H:1-", 0, kHomeBackoff}, Case{"H:1", 300, -kHomeBackoff},
          Case{"H:1-", 300, 0}, Case{"H:1", -300, 0}, Case{"H:W-++", 0, kHomeBackoff}}) {
        Rig rig;
        // Presets the axis 1 counter to the start position, with the sign and magnitude written
        // separately.
        rig.Cmd("RC:1" + std::string(c.start < 0 ? "-P" : "+P") + std::to_string(std::abs(c.start)));
        rig.Cmd(c.cmd);
        QCOMPARE(rig.Status(), 'B');  // even from the origin itself
        int64_t lo = c.start, hi = c.start;
        // Samples every millisecond for at most 3 s to catch the furthest positions reached on
        // each side.
        for (int i = 0; i < 3000 && rig.Status() == 'B'; ++i) {
            rig.Wait(1);
            lo = std::min(lo, rig.sim.Position(1));
            hi = std::max(hi, rig.sim.Position(1));
        }
        QCOMPARE(rig.Status(), 'R');
        QCOMPARE(rig.sim.Position(1), int64_t(0));
        // For a zero extreme the side opposite the start is checked, lo when starting above 0 and
        // hi when starting below, and it must never pass 0.
        const int64_t far = c.extreme < 0 ? lo : c.extreme > 0 ? hi : (c.start > 0 ? lo : hi);
        QVERIFY2(far == c.extreme, (std::string(c.cmd) + " from " + std::to_string(c.start) + ": " +
                                    std::to_string(lo) + ".." + std::to_string(hi))
                                       .c_str());
    }
}

void TestSimController::cardPerProgramNumber() {
    QTemporaryDir dir;
    for (int n : {2, 16}) {
        QFile f(dir.filePath(QString::number(n) + ".csv"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("program ") + QByteArray::number(n));
    }
    SimOptions o;
    // A folder as the card path: each program number N is served from N.csv in it.
    o.cardPath = dir.path().toStdString();
    Rig rig(o);
    // With no program selected, neither the size nor the data query is answered.
    QCOMPARE(rig.Cmd("F:PCS", 100) + rig.Cmd("F:PCU", 100), std::string());  // nothing selected
    rig.Cmd("P:P16");
    // "program 16" is 10 bytes.
    QCOMPARE(rig.Cmd("F:PCS"), std::string("10\r\n"));
    QCOMPARE(rig.Cmd("F:PCU", 10), "program 16" + kCtrlZ);
    // Program 3 has no file, so both card queries go unanswered.
    rig.Cmd("P:P3");  // no file
    QCOMPARE(rig.Cmd("F:PCS", 100) + rig.Cmd("F:PCU", 100), std::string());
    rig.Cmd("P:P2");
    QCOMPARE(rig.Cmd("F:PCU", 10), "program 2" + kCtrlZ);
}

void TestSimController::firmwareImageMustBeWhole() {
    SimOptions o;
    o.romSize = 3000;
    // Exactly the image size, one byte short and one byte over.
    for (size_t sent : {size_t(3000), size_t(2999), size_t(3001)}) {
        Rig rig(o);
        QCOMPARE(rig.Cmd("F:ROM", 10), std::string("Started\r\n"));
        rig.Send(std::string(sent, 'D'), 10);
        const std::string after = rig.Wait(kRomIdleEndMs + 10);
        if (sent == 3000) {
            QCOMPARE(after, std::string("OK\r\n"));
            QCOMPARE(rig.Cmd("!:"), std::string("R\r\n"));
            continue;
        }
        // A broken image: no "OK", and no answer at all until the link is opened again.
        QCOMPARE(after, std::string());
        QCOMPARE(rig.Cmd("!:", 100), std::string());
        rig.sim.LinkClosed();
        QCOMPARE(rig.Cmd("!:", 100), std::string());
        rig.sim.LinkOpened();
        QCOMPARE(rig.Cmd("!:"), std::string("R\r\n"));
    }
}

void TestSimController::runOrderChecked() {
    struct Case {
        std::vector<const char*> cmds;
        bool runs;
        const char* note;
    };
    // P:P and P:C1 may come in either order, but run mode, a selection and C1 are all needed
    // before P:S. P:H cancels run mode. Each case's note must appear in the transcript.
    const std::vector<Case> cases = {
        {{"P:R", "P:P1", "P:C1", "P:S"}, true, "runs for"},
        {{"P:R", "P:C1", "P:P1", "P:S"}, true, "runs for"},
        {{"P:P1", "P:C1", "P:S"}, false, "not in run mode"},
        {{"P:R", "P:P1", "P:S"}, false, "no P:C1"},
        {{"P:R", "P:C1", "P:S"}, false, "no program selected"},
        {{"P:R", "P:P1", "P:C1", "P:H", "P:S"}, false, "not in run mode"},
        {{"P:H"}, false, "P:H outside run mode"},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::string log;
        rig.sim.SetLogSink(
            [&log](char dir, const std::string& text) { log += std::string(1, dir) + text + "\n"; });
        // The same 10 ms program is stored in every case, so a run ends with COMP well within 100
        // ms.
        rig.Send("F:P1D\r\n1,G04,,,,,,,10\r\n" + kCtrlZ, 50);
        for (const char* cmd : c.cmds)
            rig.Cmd(cmd);
        QVERIFY2(log.find(c.note) != std::string::npos, log.c_str());
        // COMP within 100 ms must match whether the case is expected to run.
        QCOMPARE(rig.Wait(100) == "COMP\r\n", c.runs);
    }
}

void TestSimController::replyShapes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("command");
    // The reply is checked as a prefix first, then exactly except for F:MU, whose block goes on.
    QTest::addColumn<QByteArray>("reply");  // everything within 1 s
    const QByteArray prog("1,CM,,,,,,,\r\n");
    // The status comes as text, BSY while parameters are initialising.
    QTest::newRow("status text") << QStringList{"--reply-status-text"} << QByteArray("F:MI\r\n")
                                 << QByteArray("!:") << QByteArray("BSY\r\n");
    // The sign stands at the start of the field with the digits right-aligned after it.
    QTest::newRow("sign first") << QStringList{"--reply-position", "sign-first"} << QByteArray("RC:1-P12\r\n")
                                << QByteArray("Q:")
                                << QByteArray("-       12,         0,         0,K,K,R\r\n");
    // Zero-padded to ten characters, the sign included.
    QTest::newRow("zeros") << QStringList{"--reply-position", "zeros"}
                           << QByteArray("RC:1-P12\r\nRC:2+P3\r\n") << QByteArray("Q:")
                           << QByteArray("-000000012,0000000003,0000000000,K,K,R\r\n");
    QTest::newRow("plus") << QStringList{"--reply-position", "plus"} << QByteArray("RC:1-P12\r\nRC:2+P3\r\n")
                          << QByteArray("Q:") << QByteArray("       -12,        +3,        +0,K,K,R\r\n");
    // A blank follows each comma in the parameter block.
    QTest::newRow("parameter blanks") << QStringList{"--reply-parameter-blanks"} << QByteArray()
                                      << QByteArray("F:MU") << QByteArray("OFF, HI, 10, 3, ");
    // The final CR LF of the stored block is left off before the end mark.
    QTest::newRow("no final line end")
        << QStringList{"--reply-no-final-line-end"} << QByteArray("F:P4D\r\n" + prog + prog + "\x1a")
        << QByteArray("F:P4U") << prog + prog.chopped(2) + "\x1a";
    // Commands that normally answer nothing, here G:, P:P2 and the write header, come back as
    // lines, while !: still answers its status.
    QTest::newRow("stray lines") << QStringList{"--reply-stray"} << QByteArray("M:1+P1\r\n")
                                 << QByteArray("G:\r\nP:P2") << QByteArray("G:\r\nP:P2\r\n");
    QTest::newRow("stray after a write")
        << QStringList{"--reply-stray"} << QByteArray() << QByteArray("F:P2D\r\n" + prog + "\x1a!:")
        << QByteArray("F:P2D\r\nB\r\n");
    const QByteArray run("F:P1D\r\n1,G04,,,,,,,10\r\n\x1a");
    // A text line arrives before COMP.
    QTest::newRow("text before COMP")
        << QStringList{"--reply-text-before-comp"} << run << QByteArray("P:R\r\nP:P1\r\nP:C1\r\nP:S")
        << QByteArray("P1 END\r\nCOMP\r\n");
    // The run is still busy when !: is asked, and COMP is then sent twice.
    QTest::newRow("late COMP") << QStringList{"--reply-late-comp"} << run
                               << QByteArray("P:R\r\nP:P1\r\nP:C1\r\nP:S\r\n!:")
                               << QByteArray("B\r\nCOMP\r\nCOMP\r\n");
}

void TestSimController::replyShapes() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    SimOptions o;
    QVERIFY(Parse(args, o));
    Rig rig(o);
    // The setup's output is ignored; 50 ms lets any store finish before the command.
    rig.Send(setup.toStdString(), 50);
    const QByteArray got = B(rig.Cmd(command.toStdString(), 1000));
    QVERIFY2(got.startsWith(reply), got.constData());
    if (command != "F:MU") QCOMPARE(got, reply);
}

void TestSimController::transcriptFlagsFraming() {
    Rig rig;
    std::string log;
    rig.sim.SetLogSink(
        [&log](char dir, const std::string& text) { log += std::string(1, dir) + text + "\n"; });
    // A normal CR LF line and a parameter block with nothing after its end mark must raise no
    // framing note.
    rig.Send("!:\r\n");
    rig.Send("F:M1D\r\nOFF" + kCtrlZ);
    QCOMPARE(log.find("#line without CR"), std::string::npos);
    QCOMPARE(log.find("#empty line"), std::string::npos);
    rig.Send("!:\n");
    // A line ended by LF alone, and a CR LF straight after an end mark, each leave a note in the
    // transcript.
    rig.Send("F:M1D\r\nOFF" + kCtrlZ + "\r\n");
    QVERIFY2(log.find("#line without CR: !:") != std::string::npos, log.c_str());
    QVERIFY2(log.find("#empty line after a block ignored") != std::string::npos, log.c_str());
}

void TestSimController::baudPacing() {
    SimOptions options;
    options.baud = 9600;  // 960 characters/s: 1.04 ms each
    Rig rig(options);
    rig.Send("!:\r\n");
    // At 9600 baud the four bytes of "!:" CR LF take about 4.2 ms, so nothing can come out in the
    // first 3 ms.
    QCOMPARE(rig.Wait(3), std::string());  // the command has not fully arrived yet
    std::string got = rig.Wait(3);         // arrived at 4.2 ms, first reply byte out at 5.2 ms
    QVERIFY(got.size() < 3);
    got += rig.Wait(2);
    QCOMPARE(got, std::string("R\r\n"));
    // A negative NextDueMs means nothing is scheduled once the reply is sent.
    QVERIFY(rig.sim.NextDueMs() < 0);
    // A long reply takes its line time.
    rig.Send("F:MU\r\n");
    const std::string block = rig.Wait(100);
    // Six command bytes arrive first, then the block goes out at about 1 ms a byte, so between 80
    // and 100 bytes appear in 100 ms.
    QVERIFY(block.size() > 80 && block.size() < 100);
    // Paced card data waiting for the line leaves nothing due before its next byte (no spinning).
    QTemporaryDir dir;
    options.cardPath = MakeCard(dir, 20000);
    Rig card(options);
    card.Cmd("P:P1", 10);
    card.Cmd("F:PCU");
    QCOMPARE(card.Wait(100).size(), size_t(89));  // 100 ms less the 7 characters of the command
    // The next due time lies in the future, so a loop that sleeps until NextDueMs does not wake
    // before a byte can go out.
    QVERIFY(card.sim.NextDueMs() > card.clock.NowMs());
    // Ctrl-C drops the queued card data and its line time: the next reply is not held back.
    card.Send("\x03");
    card.Wait(5);
    card.Send("!:\r\n");
    // After Ctrl-C and 5 ms, a status reply needs only its own line time and arrives within 15 ms.
    QCOMPARE(card.Wait(15), std::string("R\r\n"));
}

void TestSimController::transcript() {
    Rig rig;
    std::vector<std::pair<char, std::string>> log;
    // Each entry is a direction and escaped text: "<" received by the controller, ">" sent by it,
    // "#" a note.
    rig.sim.SetLogSink([&log](char dir, const std::string& text) { log.emplace_back(dir, text); });
    rig.Cmd("!:");
    rig.Cmd("ZZ:1");
    // A block written in parts is one entry, as is a command line.
    rig.Send("F:P1D\r\n1,CM,,,,,,,\r\n", 5);
    // The block's two parts, and the status command split across two sends, each become one
    // transcript entry.
    rig.Send(kCtrlZ, 50);  // stored once the busy time is over
    rig.Send("!", 5);
    rig.Send(":\r\n");
    QVERIFY(log.size() >= 5);
    QCOMPARE(log[0], std::make_pair('<', std::string("!:<CR><LF>")));
    QCOMPARE(log[1], std::make_pair('>', std::string("R<CR><LF>")));
    QCOMPARE(log[2], std::make_pair('<', std::string("ZZ:1<CR><LF>")));
    QCOMPARE(log[3].first, '#');
    // The unknown command produces a note that quotes it.
    QVERIFY(log[3].second.find("ZZ:1") != std::string::npos);
    bool sawBlock = false;
    for (const auto& e : log)
        sawBlock = sawBlock || e.second == "1,CM,,,,,,,<CR><LF><SUB>";
    QVERIFY(sawBlock);
    QCOMPARE(log.back(), std::make_pair('>', std::string("R<CR><LF>")));
    QCOMPARE(log[log.size() - 2], std::make_pair('<', std::string("!:<CR><LF>")));
    // Control characters become their names in angle brackets, other high bytes a hex code, and a
    // backslash stays as it is.
    QCOMPARE(EscapeForLog(std::string("a\x03\x08\xff\\", 5)), std::string("a<ETX><BS><xFF>\\"));
}

void TestSimController::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::newRow("none") << QStringList() << true;
    // The only row with more than four arguments, so the field checks in options() apply just to
    // it.
    QTest::newRow("all") << QStringList{"--link",        "/tmp/x",       "--card", "c.csv",
                                        "--log",         "l.txt",        "--baud", "38400",
                                        "--fault-split", "--fault-drop", "100",    "--fault-no-comp"}
                         << true;
    QTest::newRow("unknown") << QStringList{"--fault-bogus"} << false;
    QTest::newRow("missing value") << QStringList{"--link"} << false;
    QTest::newRow("bad baud") << QStringList{"--baud", "fast"} << false;
    // A baud must be a positive number, and a drop count may not be negative.
    QTest::newRow("zero baud") << QStringList{"--baud", "0"} << false;
    QTest::newRow("negative drop") << QStringList{"--fault-drop", "-1"} << false;
    // --after and --for need a fault before them to attach to.
    QTest::newRow("window without a fault") << QStringList{"--after", "2"} << false;
    // A hold takes a time or "forever", and may take a start.
    QTest::newRow("hold with a start") << QStringList{"--fault-hold", "forever", "--after", "2"} << true;
    QTest::newRow("hold needs a time") << QStringList{"--fault-hold", "soon"} << false;
    QTest::newRow("bad position form") << QStringList{"--reply-position", "dots"} << false;
}

void TestSimController::options() {
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    SimOptions o;
    QCOMPARE(Parse(args, o), ok);
    // Only the "all" row has more than four arguments, so these fields are checked for it alone.
    if (args.size() > 4) {
        QCOMPARE(o.baud, 38400);
        QCOMPARE(o.faults.dropAfter, int64_t(100));
        QVERIFY(o.faults.split.on && o.faults.noComp.on && !o.faults.silent.on);
        QCOMPARE(o.linkPath, std::string("/tmp/x"));
    }
}

void TestSimController::fuzzSmoke() {
    QTemporaryDir dir;
    SimOptions options;
    options.cardPath = MakeCard(dir, 20000);
    const char* const words[] = {
        "!:",        "Q:",     "G:",    "M:W+P100-P5+P0", "A:1-P30", "H:W",  "L:2",
        "D:2S1F9R3", "F:P",    "F:MD",  "F:M5D",          "F:PCU",   "P:S",  "P:U0",
        "P:E",       "RC:3+P", "F:ROM", "\r\n",           "\x1a",    "\x03", "9999999999999999",
        "-P",        "+P"};
    // A fixed seed makes each run of this test send the same bytes.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        Rig rig(options);
        size_t outTotal = 0;
        // 400 chunks per round of up to 39 items, about a third of them words and the rest random
        // bytes. Each chunk is followed by a random clock step of 0 to 49 ms and a random output
        // take of up to 8191 bytes.
        for (int i = 0; i < 400; ++i) {
            std::string chunk;
            const int n = static_cast<int>(rng() % 40);
            for (int k = 0; k < n; ++k) {
                chunk += (rng() % 3 == 0) ? std::string(words[rng() % std::size(words)])
                                          : std::string(1, static_cast<char>(rng() % 256));
            }
            rig.sim.Receive(chunk);
            rig.clock.Advance(static_cast<int64_t>(rng() % 50));
            rig.sim.Tick();
            outTotal += rig.sim.TakeOutput(static_cast<size_t>(rng() % 8192)).size();
        }
        // Total output stays bounded, so no input loops the controller into endless replies.
        QVERIFY(outTotal < 10000000);
        // It still answers once any block or update has been ended.
        rig.Send("\x1a");
        rig.Wait(kRomIdleEndMs + 10);
        // The leading CR LF ends any partial line left by the noise before the status command.
        const std::string reply = rig.Send("\r\n!:\r\n", 5);
        // The third-last byte, the letter before the final CR LF, must be R or B.
        QVERIFY2(reply.size() >= 3 && reply.substr(reply.size() - 3, 1).find_first_of("RB") == 0,
                 EscapeForLog(reply).c_str());
    }
}

QTEST_GUILESS_MAIN(TestSimController)
#include "tst_SimController.moc"
