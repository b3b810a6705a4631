/*
 * Checks the CQX742 controller object against ControllerRig's scripted far end. Every slot builds
 * a fresh rig, so queued replies, written bytes and settings never carry over. Each slot drives
 * the object through its public calls: port and setting changes, the connection test, status
 * queries, waits and exchanges, the end-of-program watch and destruction. It then compares what
 * the rig recorded: the bytes written, the "!:" queries received, Enabled, IsDirty and the error
 * text. Timing checks use Sys::MonotonicMs, and slots that need a given pause length declare their
 * own ConnectPause.
 */
#include <QtTest>

#include "ControllerRig.h"
#include "device/ModDevice.h"
#include "platform/AppError.h"
#include "platform/System.h"
#include "serial/frmResource.h"
#include "support/QuickLine.h"

namespace {
// The decision table's connection tests pause this long; a stale reply arrives in the middle.
constexpr int kTablePauseMs = 200;
}  // namespace

class TestCQX742 : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void construction_defaults();
    void setPortNumber_ignoresOutOfRange_andSameNumberDropsConnection();
    void settingChanges_dropEnabled();
    void disconnect_andCheckConnection();
    void timeOuts_wholeDaysLost();
    void isDirty_followsAxes();
    void connectInfo_texts_data();
    void connectInfo_texts();
    void connectTest_decisionTable_data();
    void connectTest_decisionTable();
    void connectTest_pausesTwoSecondsBeforeTheQuery();
    void connectTest_portCannotOpen();
    void isBusyEx_replies_data();
    void isBusyEx_replies();
    void statusQueries_onClosedPort_sendNothing();
    void waitNotBusy_pollsUntilReady();
    void waitNotBusy_givesUpAfterStopTimeOut();
    void plainExchanges();
    void programEndWatch_collectsCompInPieces();
    void destruction_dropsHandlerRegistration();
};

void TestCQX742::construction_defaults() {
    ControllerRig rig;
    CQX742& dev = *rig.dev;
    QCOMPARE(dev.GetPortNumber(), 1);
    QCOMPARE(dev.ConnectPort(), QStringLiteral("COM1"));
    QCOMPARE(dev.COMObj(), static_cast<ISerialPortControl*>(rig.port));
    QVERIFY(!rig.port->PortOpen());
    QVERIFY(!dev.Enabled());
    QVERIFY(!dev.IsDirty());
    QVERIFY(dev.IsTestable());
    QCOMPARE(dev.TimeOut(), 1);
    QCOMPARE(dev.StopTimeOut(), 60);
    QCOMPARE(dev.Delimiter(), QStringLiteral("\r\n"));
    QCOMPARE(dev.Name(), QStringLiteral("QX-742"));
    QCOMPARE(dev.ClassName(), QStringLiteral("CQX742"));
    QCOMPARE(dev.DeviceType(), 2);
    QCOMPARE(dev.AxesCount(), 3);
    QCOMPARE(dev.Axes(1)->Name(), QStringLiteral("X軸"));
    QCOMPARE(dev.Axes(2)->Name(), QStringLiteral("Y軸"));
    QCOMPARE(dev.Axes(3)->Name(), QStringLiteral("Z軸"));
    QCOMPARE(dev.Axes(3)->Key(), 3);
    QCOMPARE(static_cast<IStageController&>(dev).Axes(2), static_cast<IAxis*>(dev.Axes(2)));
    // Valid axis numbers run from 1 to 3, so 0 and 4 throw AppError.
    QVERIFY_THROWS_EXCEPTION(AppError, dev.Axes(0));
    QVERIFY_THROWS_EXCEPTION(AppError, dev.Axes(4));
    // Without registered window factories no form is made.
    QCOMPARE(dev.CreateDetailForm(), static_cast<QWidget*>(nullptr));

    // After ClearChildObject even axis 1 throws, and the controller still counts as clean.
    dev.ClearChildObject();
    QVERIFY_THROWS_EXCEPTION(AppError, dev.Axes(1));
    QVERIFY(!dev.IsDirty());
}

void TestCQX742::setPortNumber_ignoresOutOfRange_andSameNumberDropsConnection() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    // 0, 9 and -1 are refused silently: the number, the open port, Enabled and the clean state all
    // stay as they were.
    for (int n : {0, 9, -1}) {
        rig.dev->SetPortNumber(n);
        QVERIFY(rig.dev->Enabled());
        QCOMPARE(rig.dev->GetPortNumber(), 1);
        QVERIFY(rig.port->PortOpen());
    }
    QVERIFY(!rig.dev->IsDirty());

    // Setting the number already in use closes the port, clears Enabled and dirties the settings.
    rig.dev->SetPortNumber(1);
    QVERIFY(!rig.dev->Enabled());
    QVERIFY(!rig.port->PortOpen());
    QVERIFY(rig.dev->IsDirty());

    // 8 is accepted where 9 was not, and the control object becomes the rig's port 8.
    rig.dev->SetPortNumber(8);
    QCOMPARE(rig.dev->ConnectPort(), QStringLiteral("COM8"));
    QCOMPARE(rig.dev->COMObj(), static_cast<ISerialPortControl*>(rig.ports.Port(8)));
}

void TestCQX742::settingChanges_dropEnabled() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    // New line settings clear Enabled and dirty the settings but leave the port open. The new
    // values read back at once.
    rig.dev->SetCommParam(9600, 7, 2, QStringLiteral("E"), 0);
    QVERIFY(!rig.dev->Enabled());
    QVERIFY(rig.port->PortOpen());  // applies at the next connection test
    QVERIFY(rig.dev->IsDirty());
    QCOMPARE(rig.dev->COMSpeed(), 9600);
    QCOMPARE(rig.dev->Parity(), QStringLiteral("E"));

    ControllerRig rig2;
    QVERIFY(rig2.Connect());
    rig2.dev->SetDelimiter(QStringLiteral("\r"));
    QVERIFY(!rig2.dev->Enabled());
    QVERIFY(rig2.dev->IsDirty());
}

void TestCQX742::disconnect_andCheckConnection() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    rig.dev->CheckConnection();
    QVERIFY(rig.dev->Enabled());

    rig.port->SetPortOpen(false);  // the line went away under us
    // When the port is closed from outside, CheckConnection clears Enabled but keeps the port
    // number.
    rig.dev->CheckConnection();
    QVERIFY(!rig.dev->Enabled());
    QCOMPARE(rig.dev->GetPortNumber(), 1);

    QVERIFY(rig.Connect());
    // Disconnect goes further: it also closes the port and sets the number to 0, which empties
    // ConnectPort.
    QVERIFY(rig.dev->Disconnect());
    QVERIFY(!rig.dev->Enabled());
    QVERIFY(!rig.port->PortOpen());
    QCOMPARE(rig.dev->GetPortNumber(), 0);
    QCOMPARE(rig.dev->ConnectPort(), QString());
    QVERIFY(rig.dev->IsTestable());
    // The control stays assigned: a new test reconnects on the same line.
    QVERIFY(rig.Connect());
}

void TestCQX742::timeOuts_wholeDaysLost() {
    ControllerRig rig;
    // 90000 is 86400 plus 3600: the whole day is dropped, 3600 is kept and the settings turn
    // dirty.
    rig.dev->SetTimeOut(90000);
    QCOMPARE(rig.dev->TimeOut(), 3600);
    QVERIFY(rig.dev->IsDirty());
    rig.dev->SetStopTimeOut(5);
    QCOMPARE(rig.dev->StopTimeOut(), 5);
}

void TestCQX742::isDirty_followsAxes() {
    ControllerRig rig;
    // A block size change leaves IsDirty false, while a unit change on an axis sets it.
    rig.dev->Axes(3)->SetBlockMoveSize(10);
    QVERIFY(!rig.dev->IsDirty());
    rig.dev->Axes(3)->SetUnit(QStringLiteral("deg"));
    QVERIFY(rig.dev->IsDirty());
}

void TestCQX742::connectInfo_texts_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<int>("databit");
    QTest::addColumn<double>("stopbit");
    QTest::addColumn<int>("flow");
    QTest::addColumn<QString>("expected");
    QTest::newRow("defaults")
        << 38400 << "N" << 8 << 1.0 << 2
        << QStringLiteral("通信速度 38400bps\r\nﾊﾟﾘﾃｨ なし ; ﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1\r\nﾌﾛｰ制御 RTS/CTS");
    QTest::newRow("odd, 1.5, xon")
        << 9600 << "O" << 7 << 1.5 << 1
        << QStringLiteral("通信速度 9600bps\r\nﾊﾟﾘﾃｨ 奇数 ; ﾃﾞｰﾀﾋﾞｯﾄ 7 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1.5\r\nﾌﾛｰ制御 XonXoff");
    QTest::newRow("even, none")
        << 4800 << "E" << 8 << 2.0 << 0
        << QStringLiteral("通信速度 4800bps\r\nﾊﾟﾘﾃｨ 偶数 ; ﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 2\r\nﾌﾛｰ制御 なし");
    // An unknown parity letter drops the parity item, so the line starts at the data bits. Flow 3
    // names both handshakes.
    QTest::newRow("unknown parity and flow, both")
        << 19200 << "M" << 8 << 1.0 << 3
        << QStringLiteral("通信速度 19200bps\r\nﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1\r\nﾌﾛｰ制御 RTS/CTS + XOn/XOff");
    // An unknown flow number leaves the third line empty after the last CR LF.
    QTest::newRow("unknown flow") << 19200 << "N" << 8 << 1.0 << 7
                                  << QStringLiteral(
                                         "通信速度 19200bps\r\nﾊﾟﾘﾃｨ なし ; ﾃﾞｰﾀﾋﾞｯﾄ 8 ; ｽﾄｯﾌﾟﾋﾞｯﾄ 1\r\n");
}

void TestCQX742::connectInfo_texts() {
    QFETCH(int, speed);
    QFETCH(QString, parity);
    QFETCH(int, databit);
    QFETCH(double, stopbit);
    QFETCH(int, flow);
    QFETCH(QString, expected);
    QCOMPARE(FormatConnectInfo(speed, parity, short(databit), stopbit, flow), expected);
    // Only the defaults row also runs through a fresh controller, so that controller's line
    // settings must be 38400, N, 8, 1 and flow 2.
    if (QByteArray(QTest::currentDataTag()) == "defaults") {
        ControllerRig rig;
        QCOMPARE(rig.dev->ConnectInfo(), expected);
    }
}

void TestCQX742::connectTest_decisionTable_data() {
    // The replies are handed to the queries in order. "untouched" means the open-failure text set
    // beforehand must remain.
    QTest::addColumn<QList<QByteArray>>("replies");  // "" = no reply
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("queries");
    QTest::addColumn<QString>("errMsg");
    const QString untouched = QStringLiteral("untouched");
    QTest::newRow("ready") << QList<QByteArray>{"R"} << true << 1 << untouched;
    QTest::newRow("ready with more text") << QList<QByteArray>{"R0123"} << true << 1 << untouched;
    QTest::newRow("interlock at once")
        << QList<QByteArray>{"I", "R"} << false << 1 << QStringLiteral("QX-742はインターロック状態です。");
    QTest::newRow("busy then ready") << QList<QByteArray>{"B", "R"} << true << 2 << untouched;
    QTest::newRow("silent then ready") << QList<QByteArray>{"", "R"} << true << 2 << untouched;
    QTest::newRow("busy then interlock")
        << QList<QByteArray>{"B", "I"} << false << 2 << QStringLiteral("QX-742はインターロック状態です。");
    QTest::newRow("busy twice") << QList<QByteArray>{"B", "B"} << false << 2
                                << QStringLiteral("QX-742がBUSYです。");
    QTest::newRow("busy then silent")
        << QList<QByteArray>{"B", ""} << false << 2 << QStringLiteral("QX-742から応答がありません。");
    QTest::newRow("silent twice") << QList<QByteArray>{"", ""} << false << 2
                                  << QStringLiteral("QX-742から応答がありません。");
}

void TestCQX742::connectTest_decisionTable() {
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, connected);
    QFETCH(int, queries);
    QFETCH(QString, errMsg);

    ControllerRig rig;
    // A failure text from before stays when the test connects.
    rig.port->FailOpen(ErrNo::PortInvalid);
    // This open failure sets the error text that the connected rows expect to find unchanged.
    // FailOpen(0) then lets the next open succeed.
    QVERIFY(!rig.dev->ConnectTest());
    rig.port->FailOpen(0);
    QCOMPARE(rig.dev->ErrMsg(), QStringLiteral("COMポートのOPENに失敗しました。"));

    rig.QueueStatus(replies);
    // An empty default leaves any query beyond the queue unanswered, because the rig skips empty
    // replies.
    rig.defaultStatus = "";
    // Whatever the controller sent while the line settled is discarded before the first query.
    const ConnectPause tablePause(kTablePauseMs);
    // The stale B lands at 100 ms into the 200 ms pause. If it were read as the first reply, the
    // ready row would need two queries instead of one.
    rig.port->PeerWriteAfter(kTablePauseMs / 2, "B\r\n");
    const qint64 started = Sys::MonotonicMs();
    const bool result = rig.dev->ConnectTest();
    QCOMPARE(result, connected);
    // The elapsed time may fall up to 20 ms short of the pause.
    QVERIFY(Sys::MonotonicMs() - started >= kTablePauseMs - 20);
    QCOMPARE(rig.dev->Enabled(), connected);
    QCOMPARE(rig.statusQueries, queries);
    QVERIFY(rig.port->PortOpen());  // also after a failed test
    if (errMsg == QLatin1String("untouched"))
        QCOMPARE(rig.dev->ErrMsg(), QStringLiteral("COMポートのOPENに失敗しました。"));
    else
        QCOMPARE(rig.dev->ErrMsg(), errMsg);

    QByteArray expected;
    // For "silent then ready" the expected bytes are "!:\r\n", then "\x1a!:\r\n", then the OFF
    // parameter line. The rig drops a line's text up to its last Ctrl-Z, so it still counts the
    // second query.
    for (int i = 0; i < queries; ++i) {
        // An unanswered first query is followed by a lone end mark: a block left open is closed.
        if (i == 1 && replies.value(0).isEmpty()) expected += "\x1a";
        expected += "!:\r\n";
    }
    // A connected controller stops echoing: parameter 1 ("COMM RES") becomes OFF.
    if (connected) expected += "F:M1D\r\nOFF\x1a";
    QCOMPARE(rig.port->Written(), expected);
}

// The real controller is given its two seconds after the port opens before it is asked.
void TestCQX742::connectTest_pausesTwoSecondsBeforeTheQuery() {
    // With the real pause, the stale B arrives 300 ms before the query, yet a single query on the
    // default R still connects.
    const ConnectPause real(CQX742::kConnectTestPauseMs);
    ControllerRig rig;
    rig.port->PeerWriteAfter(CQX742::kConnectTestPauseMs - 300, "B\r\n");
    const qint64 started = Sys::MonotonicMs();
    QVERIFY(rig.dev->ConnectTest());
    QVERIFY(Sys::MonotonicMs() - started >= CQX742::kConnectTestPauseMs - 20);
    QCOMPARE(rig.statusQueries, 1);
}

// Using the real pause length makes it measurable that a port which cannot open returns before any
// pause and writes nothing.
void TestCQX742::connectTest_portCannotOpen() {
    ControllerRig rig;
    rig.port->FailOpen(ErrNo::PortOpen);
    const ConnectPause real(CQX742::kConnectTestPauseMs);
    const qint64 started = Sys::MonotonicMs();
    QVERIFY(!rig.dev->ConnectTest());
    QVERIFY(Sys::MonotonicMs() - started < CQX742::kConnectTestPauseMs);
    QCOMPARE(rig.dev->ErrMsg(), QStringLiteral("COMポートのOPENに失敗しました。"));
    QVERIFY(rig.port->Written().isEmpty());
    QVERIFY(!rig.dev->Enabled());
}

void TestCQX742::isBusyEx_replies_data() {
    QTest::addColumn<QByteArray>("reply");  // "" = no reply
    QTest::addColumn<int>("busyEx");
    QTest::addColumn<bool>("busy");
    QTest::newRow("ready") << QByteArray("R") << 0 << false;
    QTest::newRow("ready, more text") << QByteArray("RDY 01") << 0 << false;
    QTest::newRow("busy") << QByteArray("B") << 1 << true;
    QTest::newRow("busy, more text") << QByteArray("BUSY") << 1 << true;
    QTest::newRow("interlock") << QByteArray("I") << 2 << false;
    QTest::newRow("other letter") << QByteArray("X") << 0 << false;
    QTest::newRow("no reply") << QByteArray() << -1 << false;
}

void TestCQX742::isBusyEx_replies() {
    QFETCH(QByteArray, reply);
    QFETCH(int, busyEx);
    QFETCH(bool, busy);
    ControllerRig rig;
    rig.OpenOnly();  // status queries need an open port, not a connection test
    rig.defaultStatus = reply;
    QCOMPARE(rig.dev->IsBusyEx(), busyEx);
    QCOMPARE(rig.dev->IsBusy(), busy);
    QCOMPARE(static_cast<IStageController&>(*rig.dev).IsBusy(), busy);
    // Each of the three calls sends its own query, and an unanswered query sets no error text.
    QCOMPARE(rig.port->Written(), QByteArray("!:\r\n!:\r\n!:\r\n"));
    QCOMPARE(rig.dev->ErrMsg(), QString());
}

void TestCQX742::statusQueries_onClosedPort_sendNothing() {
    ControllerRig rig;
    // On a never-opened port IsBusyEx answers 0 without asking, the read returns empty and the
    // write is dropped.
    QCOMPARE(rig.dev->IsBusyEx(), 0);
    QVERIFY(!rig.dev->IsBusy());
    QCOMPARE(rig.dev->ReadFromDevice(), QString());
    rig.dev->WriteToDevice(QStringLiteral("R:1"));
    // Not connected: the waits and the version query refuse at once.
    QVERIFY(!rig.dev->WaitNotBusy());
    QCOMPARE(rig.dev->GetFirmwareVerion(), QString());
    QVERIFY(rig.port->Written().isEmpty());
    QCOMPARE(rig.statusQueries, 0);
}

void TestCQX742::waitNotBusy_pollsUntilReady() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    // The wait polls past B, I, silence and X and ends only at R, even though IsBusyEx gives X the
    // same 0 as R.
    rig.QueueStatus({"B", "I", "", "X", "R"});
    QVERIFY(rig.dev->WaitNotBusy());
    QCOMPARE(rig.statusQueries, 5);
    QVERIFY(rig.statusReplies.empty());
}

void TestCQX742::waitNotBusy_givesUpAfterStopTimeOut() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    // Against a lasting interlock the wait polls more than once and gives up after the one-second
    // stop time-out, before 1500 ms, with no error text.
    rig.dev->SetStopTimeOut(1);
    rig.defaultStatus = "I";
    const qint64 started = Sys::MonotonicMs();
    QVERIFY(!rig.dev->WaitNotBusy());
    const qint64 spent = Sys::MonotonicMs() - started;
    QVERIFY2(spent >= 1000 && spent < 1500, qPrintable(QString::number(spent)));
    QVERIFY(rig.statusQueries > 1);
    QCOMPARE(rig.dev->ErrMsg(), QString());
}

void TestCQX742::plainExchanges() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    QCOMPARE(rig.dev->GetFirmwareVerion(), QStringLiteral("QX-742 Ver1.00"));
    QCOMPARE(rig.port->TakeWritten(), QByteArray("V:\r\n"));

    // Writes get the CR LF delimiter, and a read returns one line without it.
    rig.dev->WriteToDevice(QStringLiteral("C:11"));
    QCOMPARE(rig.port->TakeWritten(), QByteArray("C:11\r\n"));
    rig.port->PeerWrite("some line\r\n");
    QCOMPARE(rig.dev->ReadFromDevice(), QStringLiteral("some line"));

    // The terminal's raw command: capitals, no Enabled test, every arrival raises an event.
    rig.dev->Disconnect();
    rig.OpenOnly();
    QCOMPARE(rig.port->RThreshold(), 0);
    // SendCommand answers with an empty text rather than the reply, and it raises the threshold to
    // 1.
    QCOMPARE(rig.dev->SendCommand(QStringLiteral("v:")), QString());
    QCOMPARE(rig.port->TakeWritten(), QByteArray("V:\r\n"));
    QCOMPARE(rig.port->RThreshold(), 1);
}

// Keeps each text passed to FinPlan, in order.
class RecordingObserver : public IPlanObserver {
public:
    void FinPlan(const QString& vReceived) override { received << vReceived; }
    QStringList received;
};

void TestCQX742::programEndWatch_collectsCompInPieces() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    RecordingObserver observer;
    rig.dev->SetPlanObserver(&observer);
    rig.dev->SetStatus(CQX742::kStatusRunning);
    // Registering in handler slot 0 and setting a threshold of 1 route arriving bytes to the
    // controller, which starts in the running state.
    rig.ports.Resource().SetHandleObj(0, rig.dev.get());
    rig.port->SetRThreshold(1);

    // The bytes stop in the middle of COMP: the buffer empties, but the run continues and nothing
    // is reported.
    rig.port->PeerWrite("LINE 1\r\nCO");
    QTRY_VERIFY(rig.port->InBufferCount() == 0);
    QCOMPARE(rig.dev->Status(), CQX742::kStatusRunning);
    QVERIFY(observer.received.isEmpty());

    rig.port->PeerWrite("MP\r\n");
    // Once COMP's CR LF arrives, the joined pieces go to the observer once. The controller turns
    // idle, writes "P:H", sets the threshold to 0 and clears its handler slot, so the next run
    // must register again.
    QTRY_COMPARE(observer.received.size(), 1);
    QCOMPARE(observer.received.first(), QStringLiteral("LINE 1\r\nCOMP\r\n"));
    QCOMPARE(rig.dev->Status(), CQX742::kStatusIdle);
    QCOMPARE(rig.port->TakeWritten(), QByteArray("P:H\r\n"));
    QCOMPARE(rig.port->RThreshold(), 0);
    QCOMPARE(rig.ports.Resource().HandleObj(0), static_cast<ICommHandler*>(nullptr));

    // The next run starts from an empty received text.
    rig.ports.Resource().SetHandleObj(0, rig.dev.get());
    rig.port->SetRThreshold(1);
    rig.port->PeerWrite("COMP\r\n");
    QTRY_COMPARE(observer.received.size(), 2);
    QCOMPARE(observer.received.last(), QStringLiteral("COMP\r\n"));
}

void TestCQX742::destruction_dropsHandlerRegistration() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    rig.ports.Resource().SetHandleObj(0, rig.dev.get());
    // Destroying the controller clears its handler slot and closes its port.
    rig.dev.reset();
    QCOMPARE(rig.ports.Resource().HandleObj(0), static_cast<ICommHandler*>(nullptr));
    QVERIFY(!rig.port->PortOpen());
}

QTEST_MAIN(TestCQX742)
#include "tst_CQX742.moc"
