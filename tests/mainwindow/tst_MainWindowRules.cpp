/*
 * Checks the pure rule functions of MainRules without a window. Inputs turns a string of flag
 * letters into ControlInputs, and Render flattens ControlStates into ten 0/1 digits, so each row
 * of the control-state table is one input string and one expected digit string. The remaining
 * slots call the rules for the device, file and edit menus, the plan-number mapping and the
 * value-list placement directly with literal arguments.
 */
#include <QtTest>

#include "mainwindow/MainWindowRules.h"

using namespace MainRules;

// Flags: D device, P program page, E enabled, T testable, R running, I internal target.
static ControlInputs Inputs(const QString& flags) {
    // Each flag is set only by whether its letter is present, so order and repeats don't matter
    // and other letters are ignored: "DPETRI" and "IRTEPD" give the same inputs.
    ControlInputs in;
    in.hasDevice = flags.contains('D');
    in.programPage = flags.contains('P');
    in.enabled = flags.contains('E');
    in.testable = flags.contains('T');
    in.running = flags.contains('R');
    in.internalTarget = flags.contains('I');
    return in;
}

// Expected as a string of 0/1 for: 0 1 2 4 5 6 7 9, holders, edit menu.
static QString Render(const ControlStates& s) {
    QString r;
    // The order of this list fixes the digit positions and must match the heading comment in the
    // data table. For example, "1101111100" reads as write and read on, run off, connectTest,
    // detail, remote, terminal and initMemsw on, and planNumbers and editMenu off.
    for (bool b : {s.write, s.read, s.run, s.connectTest, s.detail, s.remote, s.terminal, s.initMemsw,
                   s.planNumbers, s.editMenu})
        r += b ? '1' : '0';
    return r;
}

class TestMainWindowRules : public QObject {
    Q_OBJECT
private slots:
    void controlStateTable_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("expected");
        //                                          0 1 2 4 5 6 7 9 H M
        QTest::newRow("no device, parameter page") << "ETRI"
                                                   << "0000000000";
        QTest::newRow("no device, program page") << "PETRI"
                                                 << "0000000001";
        QTest::newRow("not connected, testable") << "DT"
                                                 << "0001100000";
        QTest::newRow("not connected, untestable") << "D"
                                                   << "0000100000";
        QTest::newRow("connected, parameter page") << "DET"
                                                   << "1101111100";
        QTest::newRow("connected, program, internal") << "DPETI"
                                                      << "1111111011";
        QTest::newRow("connected, program, card") << "DPET"
                                                  << "0111111011";
        QTest::newRow("program page, not connected") << "DPT"
                                                     << "0001100001";
        QTest::newRow("running, program, internal") << "DPETRI"
                                                    << "1110001011";
        QTest::newRow("running, program, card") << "DPETR"
                                                << "1110001011";
        QTest::newRow("running, parameter page") << "DETR"
                                                 << "1110001000";
        // Compared with the "running, program, card" row, dropping E and T here changes only the
        // plan-number digit, which turns off; write, read, run, terminal and the edit menu stay
        // on.
        QTest::newRow("running, not connected") << "DPR"
                                                << "1110001001";
    }
    void controlStateTable() {
        QFETCH(QString, flags);
        QFETCH(QString, expected);
        QCOMPARE(Render(ComputeControlStates(Inputs(flags))), expected);
    }

    void deviceMenuAsksBusyOnlyWhenConnected() {
        int busyAsked = 0;
        auto notBusy = [&] {
            ++busyAsked;
            return false;
        };
        auto busy = [&] {
            ++busyAsked;
            return true;
        };
        auto memswOk = [] { return true; };

        // The busy predicate counts its calls. The first two calls each have a false second or
        // third argument and must not consult it. It is asked exactly once per call only when both
        // are true.
        DeviceMenuState d = ComputeDeviceMenu(true, true, false, true, notBusy, memswOk);
        QCOMPARE(busyAsked, 0);
        QVERIFY(d.connectTest && d.detail && !d.autoConfig && !d.remote && !d.terminal);

        d = ComputeDeviceMenu(true, false, true, true, notBusy, memswOk);
        QCOMPARE(busyAsked, 0);
        QVERIFY(!d.connectTest && !d.detail && !d.autoConfig && !d.remote && !d.terminal);

        d = ComputeDeviceMenu(true, true, true, true, busy, memswOk);
        QCOMPARE(busyAsked, 1);
        QVERIFY(!d.connectTest && !d.detail && !d.autoConfig && !d.remote && !d.terminal);

        // Here the fourth argument and the memsw predicate are both false: connectTest and
        // autoConfig go off while detail, remote and terminal stay on. The next call, with both
        // true, turns connectTest and autoConfig back on.
        d = ComputeDeviceMenu(true, true, true, false, notBusy, [] { return false; });
        QCOMPARE(busyAsked, 2);
        QVERIFY(!d.connectTest && d.detail && !d.autoConfig && d.remote && d.terminal);
        d = ComputeDeviceMenu(true, true, true, true, notBusy, memswOk);
        QVERIFY(d.connectTest && d.autoConfig);
    }

    void fileEditAndOtherMenus() {
        // In these cases saveAs follows the first argument alone (0 off, 1 on), while writeRom
        // needs each of the three boolean arguments to be true.
        QVERIFY(!ComputeFileMenu(0, true, true, true).saveAs);
        QVERIFY(ComputeFileMenu(1, true, true, true).saveAs);
        QVERIFY(ComputeFileMenu(1, true, true, true).writeRom);
        QVERIFY(!ComputeFileMenu(1, true, true, false).writeRom);
        QVERIFY(!ComputeFileMenu(1, false, true, true).writeRom);
        QVERIFY(!ComputeFileMenu(1, true, false, true).writeRom);

        // Indices are positions in EditMenuState::item. With a first argument of 1, items 1, 2, 5
        // and 6 are off; raising it to 2 turns on 1 and 2, while 5 and 6 then follow the boolean.
        EditMenuState e = ComputeEditMenu(1, true);
        for (int k : {1, 2, 5, 6})
            QVERIFY(!e.item[k]);
        for (int k : {0, 3, 7, 9, 10})
            QVERIFY(e.item[k]);
        e = ComputeEditMenu(2, false);
        QVERIFY(e.item[1] && e.item[2] && !e.item[5] && !e.item[6]);
        e = ComputeEditMenu(2, true);
        QVERIFY(e.item[5] && e.item[6]);
    }

    void holderNumbers() {
        // An index maps to the plan number one higher (0 gives 1, 15 gives 16), and -1 is held at
        // 1 rather than giving 0.
        QCOMPARE(PlanNumberOfIndex(0), 1);
        QCOMPARE(PlanNumberOfIndex(15), 16);
        QCOMPARE(PlanNumberOfIndex(-1), 1);
    }

    void valueListOpensUpwardsNearTheBottom() {
        // Worked numbers: cell top 20 plus list height 42 gives 62, which is within the height of
        // 200, so the list opens at the cell's top. At top 170 the sum is 212, past 200, so the
        // list ends at the cell's lower edge, top 170 + 18 - 42 - 1 = 145. At top 158 the sum is
        // exactly 200, and the list still opens downwards.
        const QPoint origin(0, 0);
        // Fits below: top at the cell's top.
        QCOMPARE(PlaceValueList(QRect(10, 20, 80, 18), origin, 200, 42, 1), QRect(10, 20, 79, 42));
        // Would pass the grid's lower edge: it ends at the cell's lower edge.
        QRect r = PlaceValueList(QRect(10, 170, 80, 18), origin, 200, 42, 1);
        QCOMPARE(r.top(), 170 + 18 - 42 - 1);
        // Exactly fitting still opens downwards.
        QCOMPARE(PlaceValueList(QRect(10, 158, 80, 18), origin, 200, 42, 1).top(), 158);
    }
};

QTEST_MAIN(TestMainWindowRules)
#include "tst_MainWindowRules.moc"
