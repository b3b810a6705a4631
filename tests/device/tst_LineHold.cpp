// One exchange on the line at a time: while an exchange holds the line, members called from an
// event that runs inside its wait put nothing on the line; the holder's own calls go on.

#include <QTimer>
#include <QtTest>
#include <functional>

#include "ControllerRig.h"
#include "platform/System.h"
#include "support/QuickLine.h"

class tst_LineHold : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    ControllerRig rig;

private slots:
    void initTestCase() { QVERIFY(rig.Connect()); }
    void init() { rig.Reset(); }

    void eventsInsideAHeldExchangeAreRefused_data() {
        QTest::addColumn<QString>("member");
        for (const char* m : {"IsBusy", "IsBusyEx", "WaitNotBusy", "GetPosition", "Move", "WriteToDevice",
                              "SendCommand", "GetFirmwareVerion", "GetMEMSW", "UploadPlan", "ConnectTest"})
            QTest::newRow(m) << QString::fromLatin1(m);
    }

    void eventsInsideAHeldExchangeAreRefused() {
        QFETCH(QString, member);
        CQX742& d = *rig.dev;
        const std::map<QString, std::function<QVariant()>> calls = {
            {"IsBusy", [&] { return QVariant(d.IsBusy()); }},
            {"IsBusyEx", [&] { return QVariant(d.IsBusyEx()); }},
            {"WaitNotBusy", [&] { return QVariant(d.WaitNotBusy()); }},
            {"GetPosition",
             [&] {
                 int a = 0, b = 0, c = 0;
                 return QVariant(d.GetPosition(a, b, c));
             }},
            {"Move", [&] { return QVariant(d.Move(1, 2, 3)); }},
            {"WriteToDevice",
             [&] {
                 d.WriteToDevice(QStringLiteral("L:W"));
                 return QVariant(false);
             }},
            {"SendCommand",
             [&] {
                 d.SendCommand(QStringLiteral("v:"));
                 return QVariant(false);
             }},
            {"GetFirmwareVerion", [&] { return QVariant(!d.GetFirmwareVerion().isEmpty()); }},
            {"GetMEMSW", [&] { return QVariant(d.GetMEMSW()); }},
            {"UploadPlan", [&] { return QVariant(!d.UploadPlan(1).isEmpty()); }},
            {"ConnectTest", [&] { return QVariant(d.ConnectTest()); }},
        };
        const auto call = calls.at(member);

        QVariant fromEvent;
        {
            CQX742::LineHold hold(d);
            QVERIFY(d.LineHeld());
            // A timer, a key or a click that runs while the exchange lets events run.
            QTimer::singleShot(0, [&] { fromEvent = call(); });
            Sys::DoEvents();
            QVERIFY(fromEvent.isValid());
            QCOMPARE(rig.port->TakeWritten(), QByteArray());
            QCOMPARE(fromEvent.toInt(), member == "IsBusyEx" ? -1 : 0);
            // The holder's own steps are not refused.
            QCOMPARE(d.IsBusyEx(), 0);
            QCOMPARE(rig.port->TakeWritten(), QByteArray("!:\r\n"));
        }
        QVERIFY(!d.LineHeld());
        // With the exchange over, the same call from an event goes out.
        QTimer::singleShot(0, [&] { call(); });
        Sys::DoEvents();
        QVERIFY(!rig.port->TakeWritten().isEmpty());
        QVERIFY(d.Enabled() || member == "ConnectTest");
        if (!d.Enabled()) QVERIFY(rig.Connect());
    }
};

QTEST_MAIN(tst_LineHold)
#include "tst_LineHold.moc"
