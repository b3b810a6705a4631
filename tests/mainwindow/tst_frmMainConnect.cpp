/*
 * Tests the connection-test button (function button 4) against an in-memory serial port whose
 * responder answers each status query with busy or ready and each parameter read with the default
 * block, or with nothing while answerParameters is false. The fields answerParameters, busy and
 * parameterReads are shared between the tests and that responder: the tests set the flags and read
 * the counter. initTestCase must run first, since it installs the responder and hands the window
 * its device through the provider. The second test checks that a quit queued as a failing test
 * ends still shuts the window down once.
 */
#include <QPushButton>
#include <QtTest>

#include "SimController.h"
#include "device/CQX742.h"
#include "device/DeviceEvents.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/MemorySerialPort.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/QuickLine.h"

// The automatic parameter read after a connection test, against a controller whose parameter reply
// can be withheld.
class TestFrmMainConnect : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    Dlg::ScriptedDialogs dialogs;
    MemoryPorts ports;
    std::unique_ptr<CQX742> dev;
    // Read by the responder on every request, so a test can change the controller's replies
    // between clicks.
    bool answerParameters = false;
    bool busy = false;
    int parameterReads = 0;

private slots:
    void initTestCase() {
        ports.Port(1)->SetResponder(MemorySerialPort::LineResponder([this](const QByteArray& line) {
            // The status query is answered "B" while busy is set and "R" otherwise.
            if (line.endsWith("!:")) return QByteArray(busy ? "B\r\n" : "R\r\n");
            if (line.endsWith("F:MU")) {
                ++parameterReads;
                // An empty reply leaves the parameter read unanswered, so it fails.
                if (!answerParameters) return QByteArray();
                QByteArray block;
                for (const std::string& v : qxsim::DefaultParameters())
                    block += (block.isEmpty() ? "" : ",") + QByteArray::fromStdString(v);
                // Values are joined with commas and the 0x1A byte is appended after the last one.
                return block + '\x1a';
            }
            return QByteArray();
        }));
        dev = std::make_unique<CQX742>();
        // The provider is cleared in cleanupTestCase, so no later window can reach this device
        // after it is destroyed.
        frmMain::SetDeviceProvider([this] { return dev.get(); });
    }
    void cleanupTestCase() { frmMain::SetDeviceProvider(nullptr); }

    void readRetriedUntilItSucceeds() {
        frmMain w;
        w.FunctionButton(4)->click();
        QCOMPARE(parameterReads, 1);
        QVERIFY(w.mNeedMEMSWRead);
        QVERIFY2(w.StatusText().startsWith(
                     QStringLiteral("●パラメ－タ読み出し失敗 : 再度接続テストを行ってください。")),
                 qPrintable(w.StatusText()));
        // The parameter page shows the controller's block even after a failed read.
        QCOMPARE(w.Grid()->TextMatrix(1, 2), QString());

        answerParameters = true;
        w.FunctionButton(4)->click();
        QCOMPARE(parameterReads, 2);
        QCOMPARE(w.StatusText(), QStringLiteral("◎接続テスト成功"));
        QVERIFY(!w.mNeedMEMSWRead);
        QCOMPARE(w.Grid()->TextMatrix(1, 2), QStringLiteral("OFF"));

        // mNeedMEMSWRead is now false, so this test must not read the parameters again; the count
        // stays at 2.
        w.FunctionButton(4)->click();
        QCOMPARE(parameterReads, 2);

        // A busy controller refuses the commands that test it, and nothing else changes.
        busy = true;
        // Discards earlier traffic, so each check below sees only what that one click wrote.
        ports.Port(1)->TakeWritten();
        for (int n : {0, 1, 9}) {
            w.SetStatusText(QString());
            w.FunctionButton(n)->click();
            QCOMPARE(w.StatusText(), QStringLiteral("●QX-742がBUSYです。"));
            QCOMPARE(ports.Port(1)->TakeWritten(), QByteArray("!:\r\n"));
        }
        QVERIFY(w.SelectPage(frmMain::kPageProgram));
        for (int n : {0, 1, 2}) {
            w.SetStatusText(QString());
            w.FunctionButton(n)->click();
            QCOMPARE(w.StatusText(), QStringLiteral("●QX-742がBUSYです。"));
            QCOMPARE(ports.Port(1)->TakeWritten(), QByteArray("!:\r\n"));
        }
        // The run button keeps its label because no run was started.
        QCOMPARE(w.FunctionButton(2)->text(), QStringLiteral("プログラム実行(&G)"));
        busy = false;
    }

    // While the test runs the status bar says so; a 終了 that arrives as the test ends (queued, not
    // yet heard) quits the tool instead of being eaten by the failure box.
    void quitAsTheTestEndsIsNotLost() {
        frmMain w;
        w.show();
        w.SetStatusText(QStringLiteral("◎接続テスト成功"));
        int shutdowns = 0;
        frmMain::SetUnloadHook([&] { ++shutdowns; });
        QStringList statusDuringTest;
        // The busy reply makes the connection test fail.
        busy = true;  // the test fails
        const auto end = connect(&dev->Events(), &DeviceEvents::ConnectionChanged, this, [&] {
            statusDuringTest << w.StatusText();
            // The zero-delay timer delivers the 終了 click after the current handler returns, while
            // the test is finishing.
            QTimer::singleShot(0, &w, [&] { w.FunctionButton(8)->click(); });
        });
        dialogs.Clear();
        w.FunctionButton(4)->click();
        // Later connection changes must not queue more quit clicks.
        disconnect(end);
        busy = false;
        QVERIFY(!statusDuringTest.isEmpty());
        QCOMPARE(statusDuringTest.last(), QStringLiteral("接続テスト中..."));
        QVERIFY(dialogs.Messages().isEmpty());
        QTRY_COMPARE(shutdowns, 1);
        QVERIFY(!w.StatusText().endsWith(QStringLiteral("...")));
        frmMain::SetUnloadHook(nullptr);
        // Resets the quit state left by this shutdown, so later tests start clean.
        ResetQuitState();
        CancelRequested = false;
    }
};

QTEST_MAIN(TestFrmMainConnect)
#include "tst_frmMainConnect.moc"
