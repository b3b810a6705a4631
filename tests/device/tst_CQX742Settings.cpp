#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "ControllerRig.h"
#include "platform/ModCommon.h"
#include "platform/SettingsFile.h"
#include "platform/TextCodec.h"
#include "support/QuickLine.h"

// The device and axis blocks of the settings file, read and written by the objects themselves.
class TestCQX742Settings : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void readsBlockAndStopsAfterItsEnd();
    void blockFailures_data();
    void blockFailures();
    void blocksWithoutEndMarkers();
    void speedLevelsKeepTheFirstSix();
    void readingIntoConnectedControllerDropsThePort();
    void writeFailuresCutTheBlockShort();
    void stopTimeOutBeyondAnyClockStillWaits();

private:
    // Opens a reader on the given lines (CR LF added).
    void OpenLines(SettingsFile& file, const QStringList& lines) {
        const QString path = mDir.filePath(QStringLiteral("block.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(TextCodec::ToCp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        f.close();
        file.OpenRead(path);
    }
    QString Written(const std::function<void(SettingsFile&)>& write) {
        const QString path = mDir.filePath(QStringLiteral("out.ini"));
        SettingsFile file;
        file.OpenWrite(path);
        write(file);
        file.Close();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return TextCodec::FromCp932(f.readAll());
    }
    QTemporaryDir mDir;
};

void TestCQX742Settings::readsBlockAndStopsAfterItsEnd() {
    ControllerRig rig;
    CQX742& dev = *rig.dev;
    dev.Axes(2)->SetUnit(QStringLiteral("deg"));
    rig.OpenOnly();  // a level counts once its line has been written
    dev.Axes(1)->SetSpeedLevel(3);
    SettingsFile file;
    OpenLines(file,
              {R"("DeviceKey","K1")", R"("CommandTimeOut",#00:00:05#)", R"("COMPortNo",3)",
               R"("AxisStopTimeOut",#1899-12-31 03:46:39#)", R"("Unknown",12)", R"("[AxisBegin]","")",
               R"("AxisSlow",1.5)", R"("AxisFast",2.5)", R"("AxisRate",7)", R"("AxisReverseOrigin",#TRUE#)",
               R"("AxisStepPerPulse",.0005)", R"("AxisUnit","μm")", R"("AxisBlockMoveSize",2.5E+3)",
               R"("AxisStageID","ST-1")", R"("[AxisEnd]","")", R"("[DeviceEnd]","")", R"("After","x")"});
    QVERIFY(dev.ReadObject(file));
    QCOMPARE(dev.Key(), QStringLiteral("K1"));
    QCOMPARE(dev.TimeOut(), 5);
    QCOMPARE(dev.GetPortNumber(), 3);
    QCOMPARE(dev.COMObj(), static_cast<ISerialPortControl*>(rig.ports.Port(3)));
    QCOMPARE(dev.StopTimeOut(), 99999 - 86400);  // whole days are lost on the way out
    CQX742J& x = *dev.Axes(1);
    QCOMPARE(x.SpeedSlow(0), 2);  // halves to even
    QCOMPARE(x.SpeedFast(0), 2);
    QCOMPARE(x.SpeedRate(0), 7);
    QCOMPARE(x.SpeedSlow(1), 200);
    QVERIFY(x.ReverseOrigin());
    QCOMPARE(x.StepPerPulse(), 0.0005);
    QCOMPARE(x.Unit(), QStringLiteral("μm"));
    QCOMPARE(x.BlockMoveSize(), 2500.0);
    QCOMPARE(x.StageID(), QStringLiteral("ST-1"));
    QCOMPARE(x.GetSpeedLevel(), 3);                        // not touched
    QCOMPARE(dev.Axes(2)->Unit(), QStringLiteral("deg"));  // no block for axis 2
    // Only what was read is clean again: axis 2 keeps its unsaved change.
    QVERIFY(!x.IsDirty());
    QVERIFY(dev.Axes(2)->IsDirty());
    QVERIFY(dev.IsDirty());
    // The caller goes on with the line after the block.
    QString key, value;
    file.ReadPair(key, value);
    QCOMPARE(key, QStringLiteral("After"));

    // The time-out beyond one day is written as a date and read back as the same duration.
    const QString out = Written([&](SettingsFile& f) { QVERIFY(dev.WriteObject(f)); });
    QVERIFY(out.contains(QStringLiteral("\"AxisStopTimeOut\",#1899-12-31 03:46:39#\r\n")));
    QVERIFY(out.contains(
        QStringLiteral("\"AxisBlockMoveSize\",2500\r\n\"AxisStageID\",\"ST-1\"\r\n\"[AxisEnd]\"")));
    QCOMPARE(out.count(QStringLiteral("AxisStageID")), 1);
    QVERIFY(!dev.IsDirty());
}

void TestCQX742Settings::blockFailures_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("errMsgStart");
    QTest::addColumn<QString>("keyAfter");  // the controller's Key shows which values stayed
    QTest::newRow("fourth axis block")
        << QStringList{R"("DeviceKey","A")",  R"("[AxisBegin]","")", R"("[AxisEnd]","")",
                       R"("[AxisBegin]","")", R"("[AxisEnd]","")",   R"("[AxisBegin]","")",
                       R"("[AxisEnd]","")",   R"("[AxisBegin]","")"}
        << "[CQX742_ReadObject] 9:"
        << "A";
    QTest::newRow("controller value does not convert")
        << QStringList{R"("DeviceKey","B")", R"("COMPortNo","two")", R"("DeviceKey","C")"}
        << "[CQX742_ReadObject] 13:"
        << "B";
    QTest::newRow("item of no readable form")
        << QStringList{R"("DeviceKey","D")", R"("CommandTimeOut",#soon#)"} << "[CQX742_ReadObject] 13:"
        << "D";
    QTest::newRow("axis value does not convert")
        << QStringList{R"("DeviceKey","E")", R"("[AxisBegin]","")", R"("AxisSlow",abc)"}
        << "[CQX742J_ReadObject] 13:"
        << "E";
    QTest::newRow("axis integer overflow")
        << QStringList{R"("[AxisBegin]","")", R"("AxisRate",3E9)"} << "[CQX742J_ReadObject] 6:"
        << "";
}

void TestCQX742Settings::blockFailures() {
    QFETCH(QStringList, lines);
    QFETCH(QString, errMsgStart);
    QFETCH(QString, keyAfter);
    ControllerRig rig;
    SettingsFile file;
    OpenLines(file, lines);
    QVERIFY(!rig.dev->ReadObject(file));
    QVERIFY2(rig.dev->ErrMsg().startsWith(errMsgStart), qPrintable(rig.dev->ErrMsg()));
    QCOMPARE(rig.dev->Key(), keyAfter);
}

void TestCQX742Settings::blocksWithoutEndMarkers() {
    ControllerRig rig;
    CQX742& dev = *rig.dev;
    SettingsFile file;
    // Axis 1 has no end marker: the blocks of axes 2 and 3 land in it, and the device block
    // has none either, so everything is read to the end of the file.
    OpenLines(file,
              {R"("[AxisBegin]","")", R"("AxisSlow",11)", R"("AxisUnit","a1")", R"("[AxisBegin]","")",
               R"("AxisSlow",22)", R"("AxisUnit","a2")", R"("AxisStepPerPulse",0.5)", R"("[AxisEnd]","")",
               R"("[AxisBegin]","")", R"("AxisUnit","a3")", R"("[AxisEnd]","")", R"("DeviceKey","end")"});
    QVERIFY(dev.ReadObject(file));
    QVERIFY(file.AtEnd());
    QCOMPARE(dev.Axes(1)->SpeedSlow(0), 11);
    QCOMPARE(dev.Axes(1)->SpeedSlow(1), 22);
    QCOMPARE(dev.Axes(1)->Unit(), QStringLiteral("a2"));
    QCOMPARE(dev.Axes(1)->StepPerPulse(), 0.5);
    QCOMPARE(dev.Axes(2)->Unit(), QStringLiteral("a3"));
    QCOMPARE(dev.Axes(3)->Unit(), QStringLiteral("mm"));
    QCOMPARE(dev.Key(), QStringLiteral("end"));
}

void TestCQX742Settings::speedLevelsKeepTheFirstSix() {
    ControllerRig rig;
    QStringList lines{R"("[AxisBegin]","")"};
    for (int i = 1; i <= 7; ++i)
        lines << QStringLiteral("\"AxisSlow\",%1").arg(i);
    lines << R"("AxisFast",9)"
          << R"("[AxisEnd]","")";
    SettingsFile file;
    OpenLines(file, lines);
    QVERIFY(rig.dev->ReadObject(file));
    CQX742J& x = *rig.dev->Axes(1);
    for (int level = 0; level < 6; ++level)
        QCOMPARE(x.SpeedSlow(level), level + 1);
    QCOMPARE(x.SpeedFast(0), 9);
    QCOMPARE(x.SpeedFast(1), 200);
}

void TestCQX742Settings::readingIntoConnectedControllerDropsThePort() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    QVERIFY(rig.dev->Enabled());
    SettingsFile file;
    OpenLines(file, {R"("COMPortNo",9)", R"("[DeviceEnd]","")"});
    QVERIFY(rig.dev->ReadObject(file));
    QVERIFY(!rig.dev->Enabled());
    QVERIFY(!rig.port->PortOpen());
    QCOMPARE(rig.dev->GetPortNumber(), 0);
    QCOMPARE(rig.dev->COMObj(), static_cast<ISerialPortControl*>(nullptr));

    // Not connected: a port number outside 1..8 leaves the port as it was.
    ControllerRig idle;
    OpenLines(file, {R"("COMPortNo",0)", R"("COMPortNo",9)"});
    QVERIFY(idle.dev->ReadObject(file));
    QCOMPARE(idle.dev->GetPortNumber(), 1);
    QCOMPARE(idle.dev->COMObj(), static_cast<ISerialPortControl*>(idle.port));
}

void TestCQX742Settings::writeFailuresCutTheBlockShort() {
    ControllerRig rig;
    CQX742& dev = *rig.dev;
    // A text the format cannot hold fails in the axis and ends the block there.
    dev.Axes(2)->SetUnit(QStringLiteral("a\"b"));
    QString out = Written([&](SettingsFile& f) { QVERIFY(!dev.WriteObject(f)); });
    QVERIFY2(dev.ErrMsg().startsWith(QStringLiteral("[CQX742J_WriteObject] 5:")), qPrintable(dev.ErrMsg()));
    QCOMPARE(out.count(QStringLiteral("\"[AxisBegin]\"")), 2);
    QVERIFY(out.endsWith(QStringLiteral("\"AxisStepPerPulse\",0.001\r\n")));
    QVERIFY(!out.contains(QStringLiteral("[DeviceEnd]")));
    QVERIFY(!dev.Axes(1)->IsDirty());
    QVERIFY(dev.Axes(2)->IsDirty());

    dev.ClearChildObject();
    out = Written([&](SettingsFile& f) { QVERIFY(!dev.WriteObject(f)); });
    QVERIFY2(dev.ErrMsg().startsWith(QStringLiteral("[CQX742_WriteObject] 91:")), qPrintable(dev.ErrMsg()));
    QVERIFY(out.endsWith(QStringLiteral("\"AxisStopTimeOut\",#00:01:00#\r\n\"[AxisBegin]\",\"\"\r\n")));
}

// A stop time-out in the file that no clock can count still waits for the controller instead of
// overflowing the deadline and giving up after the first query.
void TestCQX742Settings::stopTimeOutBeyondAnyClockStillWaits() {
    ControllerRig rig;
    SettingsFile file;
    OpenLines(file, {R"("AxisStopTimeOut",1E+300)", R"("[DeviceEnd]","")"});
    QVERIFY(rig.dev->ReadObject(file));
    QVERIFY(rig.Connect());
    rig.QueueStatus({"B", "B", "R"});
    QVERIFY(rig.dev->WaitNotBusy());
    QCOMPARE(rig.statusQueries, 3);
}

QTEST_MAIN(TestCQX742Settings)
#include "tst_CQX742Settings.moc"
