/*
 * Exercises the settings file and the tool's start and end. ReadSettings turns the file into the
 * direction lists and CurrentDevice, and WriteSettings turns them back into file bytes. StartUp,
 * ExitApplication, RequestQuit and the wire-log setting drive the whole life of the tool. Dialogs
 * are scripted, so the tests can check which messages were shown. init points the settings folder
 * at a fresh temporary folder for each test, and cleanup clears the global device, the port slots
 * and the directions, in that order.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/MainWindowLink.h"
#include "app/ModMain.h"
#include "device/CQX742.h"
#include "device/Directions.h"
#include "platform/Dialogs.h"
#include "platform/ModCommon.h"
#include "platform/TextCodec.h"
#include "serial/frmResource.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/PlanSamples.h"
#include "support/QuickLine.h"

namespace {

// The file written with every setting at its default (port COM1).
QString DefaultFile() {
    // Each direction list appears with two lines, because only its first two entries are stored.
    const QStringList head{R"("DirectionButtonF","-")",      R"("DirectionButtonF","-")",
                           R"("DirectionButtonB","+")",      R"("DirectionButtonB","+")",
                           R"("DirectionKeyF","+")",         R"("DirectionKeyF","+")",
                           R"("DirectionKeyB","-")",         R"("DirectionKeyB","-")",
                           R"("[Device]","QX-742")",         R"("DeviceKey","")",
                           R"("CommandTimeOut",#00:00:01#)", R"("COMPortNo",1)",
                           R"("AxisStopTimeOut",#00:01:00#)"};
    // The six Slow/Fast/Rate triples are the speed levels from 0 upward. An empty stage ID writes
    // no AxisStageID line, which is why none appears here.
    const QStringList axis{R"("[AxisBegin]","")",
                           R"("AxisSlow",1000)",
                           R"("AxisFast",5000)",
                           R"("AxisRate",150)",
                           R"("AxisSlow",200)",
                           R"("AxisFast",200)",
                           R"("AxisRate",0)",
                           R"("AxisSlow",200)",
                           R"("AxisFast",200)",
                           R"("AxisRate",0)",
                           R"("AxisSlow",200)",
                           R"("AxisFast",500)",
                           R"("AxisRate",50)",
                           R"("AxisSlow",500)",
                           R"("AxisFast",2000)",
                           R"("AxisRate",100)",
                           R"("AxisSlow",1000)",
                           R"("AxisFast",5000)",
                           R"("AxisRate",150)",
                           R"("AxisReverseOrigin",#FALSE#)",
                           R"("AxisStepPerPulse",0.001)",
                           R"("AxisUnit","mm")",
                           R"("AxisBlockMoveSize",1)",
                           R"("[AxisEnd]","")"};
    // The same default block is written once for each of three axes. Every line, the last
    // included, ends in CRLF.
    const QStringList lines = head + axis + axis + axis + QStringList{R"("[DeviceEnd]","")"};
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString Join(const DirectionList& list) {
    // Each direction list has three entries, so the defaults join to strings such as "---" and
    // "+++".
    return list[0] + list[1] + list[2];
}

// What a test looks at after reading a file, in one line.
QString State() {
    QString s =
        QStringLiteral("BF=%1 BB=%2 KF=%3 KB=%4")
            .arg(Join(DirectionButtonF), Join(DirectionButtonB), Join(DirectionKeyF), Join(DirectionKeyB));
    // After a failed read there is no device, and only the directions are shown.
    if (!CurrentDevice) return s + QStringLiteral(" | none");
    CQX742& d = *CurrentDevice;
    // The timeout is read back in seconds, so CommandTimeOut #00:00:01# gives t=1. x shows axis
    // 1's unit, its level-0 slow speed and its stage ID, and y shows axis 2's unit.
    return s + QStringLiteral(" | key=%1 port=%2 t=%3 x:%4,%5,%6 y:%7")
                   .arg(d.Key())
                   .arg(d.GetPortNumber())
                   .arg(d.TimeOut())
                   .arg(d.Axes(1)->Unit())
                   .arg(d.Axes(1)->SpeedSlow(0))
                   .arg(d.Axes(1)->StageID())
                   .arg(d.Axes(2)->Unit());
}

// A window that notes when it is closed.
class ClosingWindow : public QWidget {
public:
    ClosingWindow(const QString& name, QStringList* log) : mName(name), mLog(log) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // The name is logged before the base handler runs, so the log keeps the order in which the
        // windows were closed.
        mLog->append(mName);
        QWidget::closeEvent(event);
    }

private:
    QString mName;
    QStringList* mLog;
};

const QString kDefaultDirections = QStringLiteral("BF=--- BB=+++ KF=+++ KB=---");
// The device half of State for a device that was read or made with every default.
const QString kDefaultDevice = QStringLiteral("key= port=1 t=1 x:mm,1000, y:mm");

}  // namespace

class TestModMain : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultFileByteForByte();
    void roundTrip();
    void readingEdgeCases_data();
    void readingEdgeCases();
    void brokenFileLeavesNoDevice();
    void blockCutShortKeepsTheFile();
    void createDevice();
    void startUpAndShutdown();
    void startUpFailureIsReported();
    void wireLogOfAServiceEngineer();
    void settingsThatCannotBeWrittenAreReported();
    void mainWindowUnloadShutsDown();
    void quitAfterABlockCutOnAHeldLineSaysSo();
    void qtDialogsSpeakJapanese();

private:
    QByteArray FileBytes() const {
        QFile f(SettingsFilePath());
        // A missing or unreadable file gives an empty array, which never equals expected content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteFile(const QByteArray& bytes) const {
        QFile f(SettingsFilePath());
        // QVERIFY here returns only from this helper, but a failure is still recorded for the
        // running test.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // In-memory port slots; they outlive the device of a test (see cleanup).
    MemoryPorts& Ports() {
        // Made on first use. Tests call this before ReadSettings, so the device they read gets its
        // port from these memory slots.
        if (!mPorts) mPorts = std::make_unique<MemoryPorts>();
        return *mPorts;
    }

    std::unique_ptr<QTemporaryDir> mDir;
    std::unique_ptr<MemoryPorts> mPorts;
};

void TestModMain::init() {
    mDir = std::make_unique<QTemporaryDir>();
    QVERIFY(mDir->isValid());
    // Every test starts with no settings file at SettingsFilePath.
    SetSettingsFolder(mDir->path());
}

void TestModMain::cleanup() {
    // The device is released before the port slots it uses.
    CurrentDevice.reset();
    mPorts.reset();
    ResetDirections();
    SetSettingsFolder(QString());
}

void TestModMain::defaultFileByteForByte() {
    Ports();
    QVERIFY(!QFile::exists(SettingsFilePath()));
    // With no file, ReadSettings still makes a default device.
    ReadSettings();
    QCOMPARE(State(), kDefaultDirections + " | " + kDefaultDevice);
    WriteSettings();
    // Every default value is ASCII, so the Latin-1 bytes equal the file's CP932 bytes.
    QCOMPARE(FileBytes(), DefaultFile().toLatin1());
    QVERIFY(SettingsFilePath().endsWith(QStringLiteral("/qx742tool.ini")));
}

void TestModMain::roundTrip() {
    MemoryPorts& ports = Ports();
    ReadSettings();
    // The third entry is never written, so after reading it returns to its default.
    DirectionButtonF = {"+", "+", "+"};
    DirectionKeyB = {"x", "-", "+"};
    CQX742& d = *CurrentDevice;
    d.SetKey(QStringLiteral("鍵"));
    // 99999 s is one day plus 13599 s. Only the 13599 s survive writing, as the later TimeOut
    // check shows.
    d.SetTimeOut(99999);
    d.SetStopTimeOut(5);
    d.SetPortNumber(8);
    CQX742J& y = *d.Axes(2);
    // Level 5 is the sixth Slow/Fast/Rate triple of axis 2.
    QVERIFY(y.SetSpeedLevelData(5, 7, 8, 9));
    y.SetReverseOrigin(true);
    y.SetStepPerPulse(0.0025);
    y.SetUnit(QStringLiteral("μm"));
    y.SetBlockMoveSize(12.5);
    y.SetStageID(QStringLiteral("ステージA"));
    WriteSettings();
    const QByteArray first = FileBytes();
    // A timeout of more than a day is written in a longer form than the default #00:00:01#.
    QVERIFY(first.contains("\"CommandTimeOut\",#1899-12-31 03:46:39#\r\n"));
    QVERIFY(
        first.contains(TextCodec::ToCp932(QStringLiteral("\"AxisStageID\",\"ステージA\"\r\n\"[AxisEnd]\""))));
    // Only "x" and "-", the first two entries of DirectionKeyB, are written.
    QVERIFY(first.contains("\"DirectionKeyB\",\"x\"\r\n\"DirectionKeyB\",\"-\"\r\n\"[Device]\""));

    ReadSettings();
    CQX742& r = *CurrentDevice;
    QCOMPARE(Join(DirectionButtonF), QStringLiteral("++-"));  // entry 2 is not stored
    QCOMPARE(Join(DirectionKeyB), QStringLiteral("x--"));
    QCOMPARE(r.Key(), QStringLiteral("鍵"));
    QCOMPARE(r.TimeOut(), 99999 - 86400);  // whole days are lost on the way out of the object
    QCOMPARE(r.StopTimeOut(), 5);
    QCOMPARE(r.GetPortNumber(), 8);
    // The port number read from the file selects memory slot 8.
    QCOMPARE(r.COMObj(), static_cast<ISerialPortControl*>(ports.Port(8)));
    // A device fresh from the file counts as unchanged.
    QVERIFY(!r.IsDirty());
    CQX742J& ry = *r.Axes(2);
    QCOMPARE(ry.SpeedSlow(5), 7);
    QCOMPARE(ry.SpeedFast(5), 8);
    QCOMPARE(ry.SpeedRate(5), 9);
    QVERIFY(ry.ReverseOrigin());
    QCOMPARE(ry.StepPerPulse(), 0.0025);
    QCOMPARE(ry.Unit(), QStringLiteral("μm"));
    QCOMPARE(ry.BlockMoveSize(), 12.5);
    QCOMPARE(ry.StageID(), QStringLiteral("ステージA"));
    // Only axis 2 was given a stage ID.
    QCOMPARE(r.Axes(1)->StageID(), QString());
    // Written again unchanged, byte for byte.
    WriteSettings();
    // Reading and writing are exact inverses for these values.
    QCOMPARE(FileBytes(), first);
}

void TestModMain::readingEdgeCases_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("state");
    const QString dev = QStringLiteral(R"("[Device]","QX-742")");
    // Only the first two lines fill entries, so "c" is dropped and the third entry stays "+".
    QTest::newRow("three DirectionKeyF lines")
        << QStringList{R"("DirectionKeyF","a")", R"("DirectionKeyF","b")", R"("DirectionKeyF","c")"}
        << "BF=--- BB=+++ KF=ab+ KB=--- | " + kDefaultDevice;
    // Keys match only with the exact case. The lower-case lines are skipped, "[device]" starts no
    // block, and the stray DeviceKey outside a block is ignored. A default device is still made.
    QTest::newRow("keys compare with case") << QStringList{R"("directionkeyf","a")", R"("DirectionKeyB","b")",
                                                           R"("[device]","QX-742")", R"("DeviceKey","k")"}
                                            << "BF=--- BB=+++ KF=+++ KB=b-- | " + kDefaultDevice;
    // The second block makes a new device, so the first block's key and port are lost.
    QTest::newRow("two device lines: the last block wins")
        << QStringList{dev, R"("DeviceKey","first")",         R"("COMPortNo",4)",   R"("[DeviceEnd]","")",
                       dev, R"("CommandTimeOut",#00:00:07#)", R"("[DeviceEnd]","")"}
        << kDefaultDirections + " | key= port=1 t=7 x:mm,1000, y:mm";
    // The QX-999 block is skipped whole, and the direction line after it is still read.
    QTest::newRow("foreign device first: block ignored, default made")
        << QStringList{R"("[Device]","QX-999")", R"("DeviceKey","foreign")", R"("COMPortNo",4)",
                       R"("[DeviceEnd]","")", R"("DirectionKeyB","+")"}
        << "BF=--- BB=+++ KF=+++ KB=+-- | " + kDefaultDevice;
    // A foreign header after a valid block does not start a new device. Its lines go on filling
    // the existing one, so port 6 wins.
    QTest::newRow("foreign device after a valid one reads into it")
        << QStringList{dev,
                       R"("DeviceKey","one")",
                       R"("[DeviceEnd]","")",
                       R"("[Device]","QX-999")",
                       R"("COMPortNo",6)",
                       R"("[DeviceEnd]","")"}
        << kDefaultDirections + " | key=one port=6 t=1 x:mm,1000, y:mm";
    // Inside the unclosed block the direction line is not applied, but the COMPortNo after it is.
    QTest::newRow("device block without end marker reads to the end")
        << QStringList{dev, R"("DeviceKey","k")", R"("DirectionKeyF","x")", R"("COMPortNo",2)"}
        << kDefaultDirections + " | key=k port=2 t=1 x:mm,1000, y:mm";
    // A second [AxisBegin] before an [AxisEnd] does not move on to axis 2. Axis 1 ends with unit b
    // and keeps 5 at level 0, and axis 2 stays at mm.
    QTest::newRow("axis block without end marker") << QStringList{dev,
                                                                  R"("[AxisBegin]","")",
                                                                  R"("AxisSlow",5)",
                                                                  R"("AxisUnit","a")",
                                                                  R"("[AxisBegin]","")",
                                                                  R"("AxisSlow",6)",
                                                                  R"("AxisUnit","b")",
                                                                  R"("[AxisEnd]","")",
                                                                  R"("[DeviceEnd]","")"}
                                                   << kDefaultDirections + " | key= port=1 t=1 x:b,5, y:mm";
    // Port numbers outside the accepted range are skipped, so COM1 remains.
    QTest::newRow("port 0 and 9 keep COM1")
        << QStringList{dev, R"("COMPortNo",0)", R"("COMPortNo",9)", R"("[DeviceEnd]","")"}
        << kDefaultDirections + " | " + kDefaultDevice;
    // The unreadable CommandTimeOut ends the device block. The AxisUnit that follows is ignored at
    // top level, DirectionButtonB is applied there, and the key read before the failure stays.
    QTest::newRow("failed block: the rest is read at top level")
        << QStringList{dev,
                       R"("DeviceKey","k")",
                       R"("CommandTimeOut","soon")",
                       R"("AxisUnit","z")",
                       R"("DirectionButtonB","-")",
                       R"("[DeviceEnd]","")"}
        << "BF=--- BB=-++ KF=+++ KB=--- | key=k port=1 t=1 x:mm,1000, y:mm";
    // .45E1 is 4.5 and reads back as slow speed 4. The second axis block fills axis 2.
    QTest::newRow("stage id and text values") << QStringList{dev,
                                                             R"("[AxisBegin]","")",
                                                             R"("AxisStageID","S1")",
                                                             R"("AxisSlow",.45E1)",
                                                             R"("[AxisEnd]","")",
                                                             R"("[AxisBegin]","")",
                                                             R"("AxisUnit","deg")",
                                                             R"("[AxisEnd]","")"}
                                              << kDefaultDirections + " | key= port=1 t=1 x:mm,4,S1 y:deg";
    // A quote left open takes the line break into the text; such a text could not be written
    // back, so the value stays as it was (and the direction still takes its place).
    QTest::newRow("texts with a line break keep their values")
        << QStringList{R"("DirectionKeyF","a)",
                       R"(b")",
                       R"("DirectionKeyF","c")",
                       dev,
                       R"("DeviceKey","k)",
                       R"(1")",
                       R"("[AxisBegin]","")",
                       R"("AxisUnit","x)",
                       R"(y")",
                       R"("AxisStageID","S)",
                       R"(2")",
                       R"("[AxisEnd]","")",
                       R"("[AxisBegin]","")",
                       R"("AxisUnit","deg")",
                       R"("[AxisEnd]","")"}
        << "BF=--- BB=+++ KF=+c+ KB=--- | key= port=1 t=1 x:mm,1000, y:deg";
}

void TestModMain::readingEdgeCases() {
    QFETCH(QStringList, lines);
    QFETCH(QString, state);
    Ports();
    // Rows are written the way the tool writes files: CP932 with CRLF line ends.
    WriteFile(TextCodec::ToCp932(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    ReadSettings();
    QCOMPARE(State(), state);
    // No edge case leaves the read device marked as changed.
    QVERIFY(!CurrentDevice->IsDirty());
}

void TestModMain::brokenFileLeavesNoDevice() {
    Ports();
    // Ends inside a quoted item before any device: no device, no message, nothing beyond.
    Dlg::ScriptedDialogs dialogs;
    // The open quote after b swallows the rest of the file, so the second entry and the device
    // line are never read.
    WriteFile("\"DirectionKeyF\",\"a\"\r\n\"DirectionKeyF\",\"b\r\n[Device],QX-742\r\n");
    ReadSettings();
    QCOMPARE(State(), QStringLiteral("BF=--- BB=+++ KF=a++ KB=--- | none"));
    QVERIFY(dialogs.Log().empty());
    // Without a device the file holds only the direction lines.
    WriteSettings();
    // The second DirectionKeyF entry is written with its default "+", not the "b" that was cut
    // off.
    QCOMPARE(FileBytes(), QByteArray("\"DirectionButtonF\",\"-\"\r\n\"DirectionButtonF\",\"-\"\r\n"
                                     "\"DirectionButtonB\",\"+\"\r\n\"DirectionButtonB\",\"+\"\r\n"
                                     "\"DirectionKeyF\",\"a\"\r\n\"DirectionKeyF\",\"+\"\r\n"
                                     "\"DirectionKeyB\",\"-\"\r\n\"DirectionKeyB\",\"-\"\r\n"));

    // After a device block the device stays.
    WriteFile(
        "\"[Device]\",\"QX-742\"\r\n\"DeviceKey\",\"k\"\r\n\"[DeviceEnd]\",\"\"\r\n\"DirectionKeyB\",\"+"
        "\r\n");
    // Here the open quote comes after a closed device block, so the device with key k survives and
    // the unfinished DirectionKeyB is not applied.
    ReadSettings();
    QCOMPARE(State(), kDefaultDirections + " | key=k port=1 t=1 x:mm,1000, y:mm");
}

// A value the file cannot hold (set past the dialogs' checks) cuts the device block short: the file
// on disk stays the complete one written before, and reads back with every axis.
void TestModMain::blockCutShortKeepsTheFile() {
    Ports();
    ReadSettings();
    CQX742J& y = *CurrentDevice->Axes(2);
    // Axis 2 gets values that differ from the defaults, so the final read proves the complete
    // earlier file was kept.
    y.SetStepPerPulse(0.002);
    y.SetUnit(QStringLiteral("deg"));
    WriteSettings();
    const QByteArray whole = FileBytes();
    QVERIFY(whole.endsWith("\"[DeviceEnd]\",\"\"\r\n"));
    // A quote or a line break in a text value cannot be stored in a quoted item.
    const std::function<void(CQX742J&)> spoilers[] = {
        [](CQX742J& x) { x.SetUnit(QStringLiteral("in\"")); },
        [](CQX742J& x) { x.SetUnit(QStringLiteral("a\r\nb")); },
        [](CQX742J& x) { x.SetStageID(QStringLiteral("ROT-2\" テーブル")); },
    };
    for (const auto& spoil : spoilers) {
        ReadSettings();
        // Each spoiler starts from a fresh read and spoils axis 1, so axis 2's values come before
        // the bad value only if the write would stop partway.
        spoil(*CurrentDevice->Axes(1));
        WriteSettings();
        QCOMPARE(FileBytes(), whole);
    }
    ReadSettings();
    // The file still carries the axes after the spoiled one.
    QCOMPARE(CurrentDevice->Axes(2)->StepPerPulse(), 0.002);
    QCOMPARE(CurrentDevice->Axes(2)->Unit(), QStringLiteral("deg"));
}

void TestModMain::createDevice() {
    Ports();
    // An unknown type gives false and makes no device.
    QVERIFY(!CreateDevice(QStringLiteral("QX-999")));
    QVERIFY(!CurrentDevice);
    QVERIFY(CreateDevice(QStringLiteral("QX-742")));
    std::weak_ptr<CQX742> first = CurrentDevice;
    // Another type changes nothing and still answers True.
    QVERIFY(CreateDevice(QStringLiteral("qx-742")));
    QVERIFY(CurrentDevice == first.lock());
    // The exact same name makes a new device and releases the first.
    QVERIFY(CreateDevice(QStringLiteral("QX-742")));
    QVERIFY(first.expired());
}

void TestModMain::startUpAndShutdown() {
    Dlg::ScriptedDialogs dialogs;
    // The unknown Stale line is skipped, and the direction line still applies.
    WriteFile("\"DirectionKeyF\",\"-\"\r\n\"Stale\",\"line\"\r\n");
    QPointer<QWidget> main;
    QVERIFY(StartUp([&] {
        // The device exists before the main window is made.
        if (!CurrentDevice || !ResourceWindow()) throw AppError(ErrNo::ObjectNotSet);
        main = new QWidget();
        return main.data();
    }));
    QVERIFY(ResourceWindow() != nullptr);
    QCOMPARE(frmResource::Instance(), ResourceWindow());
    // The resource window stays hidden, and the device uses its slot 0 as the port.
    QVERIFY(!ResourceWindow()->isVisible());
    QCOMPARE(MainWindow(), main.data());
    QVERIFY(main->isVisible());
    QCOMPARE(Join(DirectionKeyF), QStringLiteral("-++"));
    QCOMPARE(CurrentDevice->COMObj(), ResourceWindow()->PortSlot(0));

    // Other windows close, the most recently shown first, hidden ones too (last, when never shown).
    QStringList closed;
    ClosingWindow first(QStringLiteral("first"), &closed);
    ClosingWindow second(QStringLiteral("second"), &closed);
    ClosingWindow hidden(QStringLiteral("hidden"), &closed);  // never shown
    ClosingWindow third(QStringLiteral("third"), &closed);
    first.show();
    second.show();
    third.show();
    // Hiding and showing first again does not move it ahead of second and third in the close
    // order.
    first.hide();
    first.show();
    third.hide();
    ExitApplication();
    QCOMPARE(closed, (QStringList{"third", "second", "first", "hidden"}));
    QVERIFY(!first.isVisible());
    // ExitApplication closes the other windows but leaves the main window open.
    QVERIFY(main->isVisible());
    QVERIFY(!CurrentDevice);
    QVERIFY(!ResourceWindow());
    QVERIFY(!frmResource::Instance());
    // Rewritten completely even though nothing changed.
    QString expected = DefaultFile();
    // Only the first DirectionKeyF entry differs from the defaults, and the stale line is not
    // written back.
    expected.replace(QStringLiteral("\"DirectionKeyF\",\"+\"\r\n\"DirectionKeyF\""),
                     QStringLiteral("\"DirectionKeyF\",\"-\"\r\n\"DirectionKeyF\""));
    QCOMPARE(FileBytes(), expected.toLatin1());
    QVERIFY(dialogs.Log().empty());
    delete main.data();
}

void TestModMain::startUpFailureIsReported() {
    Dlg::ScriptedDialogs dialogs;
    // A factory that throws makes StartUp return false, with a single critical OK-only message.
    QVERIFY(!StartUp([]() -> QWidget* { throw AppError(ErrNo::ObjectNotSet); }));
    QCOMPARE(dialogs.Messages().size(), 1);
    QVERIFY(dialogs.Messages().front().startsWith(QStringLiteral("【Main】\r\n91  ")));
    QCOMPARE(dialogs.Log().front().style, int(Dlg::OKOnly | Dlg::Critical));
    // Undoes the partial start-up so the next test starts clean.
    ExitApplication();
}

// "--wire-log FILE" opens a transcript of the line at start-up; one that cannot be opened is
// reported and the tool runs without it.
void TestModMain::wireLogOfAServiceEngineer() {
    // The file name is accepted as the next argument or after "=". Without the option the result
    // is empty.
    QCOMPARE(WireLogArgument({"qx742tool", "--wire-log", "a.log"}), QStringLiteral("a.log"));
    QCOMPARE(WireLogArgument({"qx742tool", "--wire-log=b.log"}), QStringLiteral("b.log"));
    QCOMPARE(WireLogArgument({"qx742tool"}), QString());

    Dlg::ScriptedDialogs dialogs;
    const QString log = QDir(mDir->path()).filePath(QStringLiteral("wire.log"));
    // The log file is set before StartUp, which opens it.
    SetWireLogFile(log);
    QVERIFY(StartUp([] { return new QWidget(); }));
    QPointer<QWidget> main = MainWindow();
    ExitApplication();
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The transcript holds a start mark and an end mark written at exit.
    QVERIFY2(
        text.contains(QStringLiteral(" # qx742tool ")) && text.contains(QStringLiteral(" # qx742tool ended")),
        qPrintable(text));
    QVERIFY(dialogs.Log().empty());
    delete main.data();

    // A folder cannot be opened as the log. StartUp still succeeds, with one message.
    SetWireLogFile(mDir->path());  // a folder
    QVERIFY(StartUp([] { return new QWidget(); }));
    main = MainWindow();
    QCOMPARE(dialogs.Messages().size(), 1);
    QVERIFY(dialogs.Messages().front().startsWith(QStringLiteral("通信ログ ")));
    // Cleared so later start-ups open no log.
    SetWireLogFile(QString());
    ExitApplication();
    delete main.data();
}

namespace {
// Answers a question after running what the operator did meanwhile (made room on the disk).
class OperatorDialogs : public Dlg::ScriptedDialogs {
public:
    std::function<void()> beforeAnswer;
    int MsgBox(QWidget* parent, const QString& prompt, int style, const QString& title) override {
        // The operator's action runs while the question is still open, before the scripted answer
        // is returned.
        if (beforeAnswer) beforeAnswer();
        return ScriptedDialogs::MsgBox(parent, prompt, style, title);
    }
};
}  // namespace

// A settings file that cannot be written (here a folder stands in its place, as a full disk fails
// the write) is reported before the tool ends: "No" tries again after the operator made room,
// "Yes" ends without saving.
void TestModMain::settingsThatCannotBeWrittenAreReported() {
    for (const bool retry : {true, false}) {
        const QString path = SettingsFilePath();
        // A folder at the settings path makes the write at exit fail.
        QVERIFY(QDir().mkpath(path));
        OperatorDialogs dialogs;
        dialogs.AnswerMsg(retry ? Dlg::No : Dlg::Yes);
        dialogs.beforeAnswer = [&] {
            // On retry the folder is removed before "No" is answered, so the second attempt writes
            // a real file.
            if (retry) QVERIFY(QDir().rmdir(path));
        };
        QVERIFY(StartUp([] { return new QWidget(); }));
        QPointer<QWidget> main = MainWindow();
        ExitApplication();
        QCOMPARE(dialogs.Messages().size(), 1);
        QVERIFY2(dialogs.Messages().front().startsWith(
                     QStringLiteral("設定ファイル %1 を保存できませんでした。").arg(path)),
                 qPrintable(dialogs.Messages().front()));
        // A file exists only after a retry. "Yes" leaves the folder in place.
        QCOMPARE(QFileInfo(path).isFile(), retry);
        if (retry) QVERIFY(FileBytes().startsWith("\"DirectionButtonF\""));
        // Removes whichever form is left so the next round can make its folder.
        QVERIFY(QFile::remove(path) || QDir().rmdir(path));
        delete main.data();
    }
}

void TestModMain::mainWindowUnloadShutsDown() {
    Dlg::ScriptedDialogs dialogs;
    // Linked before StartUp so that unloading the main window runs the shutdown.
    ConnectMainWindow();
    QVERIFY(StartUp(CreateMainWindow));
    QPointer<QWidget> main = MainWindow();
    QVERIFY(main && main->isVisible());
    QCOMPARE(main->windowTitle(), QStringLiteral("QX-742 Tool"));
    QVERIFY(CurrentDevice);
    // Start-up only reads the settings. The file first appears at shutdown.
    QVERIFY(!QFile::exists(SettingsFilePath()));
    // Closing the main window releases the device and the resource window and writes the defaults.
    main->close();
    QVERIFY(!CurrentDevice);
    QVERIFY(!ResourceWindow());
    QCOMPARE(FileBytes(), DefaultFile().toLatin1());
    QVERIFY(dialogs.Log().empty());
    delete main.data();
}

// A quit while the line holds a program write: the block's end mark never leaves, and the shutdown
// tells the operator that the controller got a cut block.
void TestModMain::quitAfterABlockCutOnAHeldLineSaysSo() {
    Dlg::ScriptedDialogs dialogs;
    ShortConnectPause pause;
    MemorySerialPort* port = Ports().Port(1);
    // The controller takes the block's command line, then holds the line.
    port->SetResponder([](MemorySerialPort& p, const QByteArray& written) {
        // Answers the command line of the block, then holds output, so the write blocks partway.
        if (written.contains("!:")) p.PeerWrite("R\r\n");
        if (written.contains("F:P1D")) p.SetHoldOutput(true);
    });
    CurrentDevice = std::make_shared<CQX742>();
    CurrentDevice->SetPortNumber(1);
    QVERIFY(CurrentDevice->ConnectTest());
    // The quit request lands while DownloadPlan is still stuck on the held line.
    QTimer::singleShot(300, [] { RequestQuit([] {}); });
    {
        CommandScope scope;
        // The quit cuts the 20000-sized plan short, so the download fails.
        QVERIFY(!CurrentDevice->DownloadPlan(1, PlanOfSize(20000)));
    }
    ExitApplication();
    // The shutdown reports exactly one message, about the cut block.
    QCOMPARE(dialogs.Messages().size(), 1);
    QVERIFY2(dialogs.Messages().first().contains(QStringLiteral("途中で打ち切って")),
             qPrintable(dialogs.Messages().first()));
    // Releases the line and clears the quit and cancel flags so later tests are not affected.
    port->SetHoldOutput(false);
    ResetQuitState();
    CancelRequested = false;
}

// Qt's own buttons and file dialogs follow the tool's language once start-up has run.
void TestModMain::qtDialogsSpeakJapanese() {
    QVERIFY(LoadQtTranslations());
    // A second load returns true as well and changes nothing.
    QVERIFY(LoadQtTranslations());  // once is enough; again changes nothing
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("はい(&Y)"));
    // Any translated text proves the file dialog strings were loaded, without depending on the
    // exact wording.
    QVERIFY(QCoreApplication::translate("QFileDialog", "Save As") != QStringLiteral("Save As"));
}

QTEST_MAIN(TestModMain)
#include "tst_ModMain.moc"
