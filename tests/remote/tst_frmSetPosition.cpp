/*
 * Tests the coordinate replacement dialog frmSetPosition against a ControllerRig whose position
 * reply init resets before each test. Each test builds a dialog, points mQX742 at the rig's
 * device, calls Form_Load, types into txtPosition and clicks cmdFunction 0. It then compares the
 * bytes taken from the rig's port and the messages recorded by the scripted dialogs.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "device/ControllerRig.h"
#include "platform/Dialogs.h"
#include "remote/frmSTRemote.h"
#include "support/QuickLine.h"

// The coordinate replacement dialog against a scripted controller: what it writes for each entry,
// and that an entry it cannot write stops it before anything is written.
class TestFrmSetPosition : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    Dlg::ScriptedDialogs dialogs;
    ControllerRig rig;

private slots:
    void initTestCase() { QVERIFY(rig.Connect()); }
    void init() {
        rig.Reset();
        // With 0.001 mm per pulse, 1500 pulses show as "1.5" and -250 as "-0.25".
        rig.positionReply = PositionReply(1500, -250, 0);
        dialogs.Clear();
    }

    void entries_data() {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closed");
        QTest::newRow("all empty: nothing") << QStringList{"", "", ""} << QByteArray() << QString() << true;
        // "1.50" equals the shown 1.5, so axis 1 is skipped; "-2" mm at 0.001 mm per pulse becomes
        // 2000 pulses, written as RC:3-P2000.
        QTest::newRow("same number as shown: nothing for that axis")
            << QStringList{"1.50", "", "-2"} << QByteArray("RC:3-P2000\r\n") << QString() << true;
        // "1e-3" is accepted as a number: 0.001 mm is one pulse, hence RC:3+P1.
        QTest::newRow("every axis") << QStringList{"0", "7.5", "1e-3"}
                                    << QByteArray("RC:1+P0\r\nRC:2+P7500\r\nRC:3+P1\r\n") << QString() << true;
        QTest::newRow("text in one box: nothing at all")
            << QStringList{"5", "abc", "6"} << QByteArray() << QString("数字を入力してください。") << false;
        QTest::newRow("beyond the pulse range in the last box: nothing at all")
            << QStringList{"5", "", "9999999"} << QByteArray() << QString("設定できる範囲を超えています。") << false;
    }
    void entries() {
        QFETCH(QStringList, typed);
        QFETCH(QByteArray, written);
        QFETCH(QString, message);
        QFETCH(bool, closed);
        rig.dev->Axes(3)->SetStepPerPulse(0.001);
        // At 0.000001 mm per pulse, 9999999 mm is far more pulses than can be set, so the last box
        // fails and no earlier axis is written either.
        if (message.contains("範囲")) rig.dev->Axes(3)->SetStepPerPulse(0.000001);
        frmSetPosition d;
        d.mQX742 = rig.dev.get();
        d.Form_Load();
        QCOMPARE(d.lblPosition[0]->text(), "1.5");
        QCOMPARE(d.lblPosition[1]->text(), "-0.25");
        QCOMPARE(d.lblUnit[2]->text(), "mm");
        QVERIFY(d.cmdFunction[0]->isEnabled());
        for (int i = 0; i < 3; ++i)
            d.txtPosition[i]->setText(typed[i]);
        rig.port->TakeWritten();
        d.cmdFunction_Click(0);
        QByteArray sent = rig.port->TakeWritten();
        // Drops the "!:" line sent ahead of the writes, so each row's expectation lists only its
        // RC lines.
        sent.replace("!:\r\n", "");
        QCOMPARE(sent, written);
        QCOMPARE(dialogs.Messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(d.result() == QDialog::Accepted, closed);
    }

    void reversedAxisIsMirrored() {
        // A reversed origin mirrors the sign both ways: 1500 pulses show as -1.5, and 1 mm is
        // written as -P1000.
        rig.dev->Axes(1)->SetReverseOrigin(true);
        frmSetPosition d;
        d.mQX742 = rig.dev.get();
        d.Form_Load();
        QCOMPARE(d.lblPosition[0]->text(), "-1.5");
        d.txtPosition[0]->setText("1");
        rig.port->TakeWritten();
        d.cmdFunction_Click(0);
        QCOMPARE(rig.port->TakeWritten(), QByteArray("!:\r\nRC:1-P1000\r\n"));
    }

    void busyKeepsTheDialogWithItsValues() {
        frmSetPosition d;
        d.mQX742 = rig.dev.get();
        d.Form_Load();
        d.txtPosition[1]->setText("3");
        // A queued "B" status makes the controller report busy; only "!:" goes out and the typed
        // "3" survives.
        rig.statusReplies.push_back("B");
        rig.port->TakeWritten();
        d.cmdFunction_Click(0);
        QCOMPARE(dialogs.Messages(), QStringList{"QX-742がBUSYです。しばらく時間をおいて再実行してください。"});
        QCOMPARE(rig.port->TakeWritten(), QByteArray("!:\r\n"));
        QVERIFY(d.result() != QDialog::Accepted);
        QCOMPARE(d.txtPosition[1]->text(), "3");
    }

    void unreadPositionsLeaveOnlyCancel() {
        // An unreadable position reply, like a dialog with no device at all, leaves only Cancel
        // enabled.
        rig.positionReply = "short";
        frmSetPosition d;
        d.mQX742 = rig.dev.get();
        d.Form_Load();
        QVERIFY(!d.cmdFunction[0]->isEnabled());
        QVERIFY(d.cmdFunction[1]->isEnabled());
        frmSetPosition none;
        none.Form_Load();
        QVERIFY(!none.cmdFunction[0]->isEnabled());
        none.cmdFunction_Click(1);
        QCOMPARE(none.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestFrmSetPosition)
#include "tst_frmSetPosition.moc"
