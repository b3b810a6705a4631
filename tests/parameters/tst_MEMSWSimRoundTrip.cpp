#include <QtTest>

#include "SimController.h"
#include "device/CQX742.h"
#include "parameters/MEMSWTable.h"
#include "platform/MemorySerialPort.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/QuickLine.h"

// The parameter block through the simulated controller, driven in-process on a memory port.
class tst_MEMSWSimRoundTrip : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void readWriteInitialise();
};

namespace {

QStringList SimBlock(const qxsim::SimController& sim) {
    QStringList block;
    for (const std::string& v : sim.Parameters())
        block << QString::fromStdString(v);
    return block;
}

QStringList DeviceBlock(const CQX742& dev, int count) {
    QStringList block;
    for (int i = 0; i < count; ++i)
        block << dev.MEMSW(i);
    return block;
}

}  // namespace

void tst_MEMSWSimRoundTrip::readWriteInitialise() {
    qxsim::SteadyClock clock;
    qxsim::SimController sim(clock);
    MemoryPorts ports;
    CQX742 dev;
    MemorySerialPort* port = ports.Port(1);
    port->SetResponder([&sim](MemorySerialPort& p, const QByteArray& written) {
        sim.Receive(written.toStdString());
        sim.Tick();
        const std::string out = sim.TakeOutput();
        if (!out.empty()) p.PeerWrite(QByteArray::fromStdString(out));
    });
    QVERIFY(OpenPort(port, 38400, "N", 8, 1, 2));

    // The controller's block as read matches the tool's own table of defaults.
    QVERIFY2(dev.GetMEMSW(), qPrintable(dev.ErrMsg()));
    QStringList defaults;
    for (int n = 1; n <= MEMSWTable::kCount; ++n)
        defaults << MEMSWTable::DefaultValue(n);
    QCOMPARE(DeviceBlock(dev, 67), defaults);

    // Edited values reach the controller and come back.
    dev.MEMSW(0, "ON");
    dev.MEMSW(MEMSWTable::GroupEntry(2, MEMSWTable::kLead), "1");
    dev.MEMSW(MEMSWTable::GroupEntry(3, MEMSWTable::kDirection), "NEG");
    dev.MEMSW(66, "2");
    const QStringList written = DeviceBlock(dev, 67);
    QVERIFY(dev.SetMEMSW());
    QCOMPARE(SimBlock(sim), written);
    QCOMPARE(dev.Axes(2)->StepPerPulse(), 0.001);  // lead 1 at division 2 in mm
    QVERIFY(dev.GetMEMSW());
    QCOMPARE(DeviceBlock(dev, 67), written);

    // Initialising waits out the controller's busy time and reads the defaults back.
    QVERIFY(dev.ConnectTest());
    QCOMPARE(SimBlock(sim).at(0), QStringLiteral("OFF"));  // the test writes parameter 1 alone
    QVERIFY(dev.InitMEMSW());
    QCOMPARE(DeviceBlock(dev, 67), defaults);
    QCOMPARE(dev.Axes(2)->StepPerPulse(), 0.0005);
    QCOMPARE(SimBlock(sim), defaults);
}

QTEST_MAIN(tst_MEMSWSimRoundTrip)
#include "tst_MEMSWSimRoundTrip.moc"
