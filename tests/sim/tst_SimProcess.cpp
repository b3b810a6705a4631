/*
 * Runs the simulator executable as a child process and checks it from outside. It must print a
 * /dev/ device path, serve the protocol on that path and on a symlink to it, log the traffic, and
 * remove the link on exit. It must also refuse to overwrite a regular file and drop the line after
 * a set number of bytes. StartSim launches the process and reads its first output line; OpenPort
 * and ReadReply talk to the device under deadlines, so a hung simulator fails a check instead of
 * stalling the run.
 */
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kStartMs = 5000;
constexpr int kReplyMs = 3000;

// Starts the simulator and answers the device path it prints.
QString StartSim(QProcess& proc, const QStringList& args) {
    proc.start(QStringLiteral(QX742_SIM_EXE), args);
    // A failed start yields an empty string, which then fails the caller's startsWith("/dev/")
    // check.
    if (!proc.waitForStarted(kStartMs)) return {};
    const QDeadlineTimer deadline(kStartMs);
    // Polls in 50 ms steps because a read may wake on a partial line; after the deadline readLine
    // returns whatever arrived, possibly nothing.
    while (!proc.canReadLine() && !deadline.hasExpired())
        proc.waitForReadyRead(50);
    return QString::fromLocal8Bit(proc.readLine()).trimmed();
}

bool OpenPort(QSerialPort& port, const QString& name) {
    port.setPortName(name);
    // 38400 bit/s, 8 data bits, no parity, one stop bit and hardware flow control, the line
    // settings the controller uses.
    port.setBaudRate(38400);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::HardwareControl);
    return port.open(QIODevice::ReadWrite);
}

QByteArray ReadReply(QSerialPort& port, const QByteArray& end) {
    QByteArray got;
    const QDeadlineTimer deadline(kReplyMs);
    // Returns the partial reply on timeout, so a failed comparison shows what actually arrived.
    while (!got.endsWith(end) && !deadline.hasExpired()) {
        if (port.waitForReadyRead(20)) got += port.readAll();
    }
    return got;
}

}  // namespace

class TestSimProcess : public QObject {
    Q_OBJECT
private slots:
    void servesReconnectsAndStops();
    void refusesToReplaceRegularFile();
    void dropsConnectionAfterBytes();
};

void TestSimProcess::servesReconnectsAndStops() {
    QTemporaryDir dir;
    const QString link = dir.filePath("qx742");
    const QString logPath = dir.filePath("sim.log");
    // The link points nowhere, and the simulator must replace it rather than fail.
    QFile::link("/nonexistent", link);  // a stale link is replaced
    QProcess proc;
    const QString device = StartSim(proc, {"--link", link, "--log", logPath});
    QVERIFY2(device.startsWith("/dev/"), qPrintable(device));
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    // The tool connects, disconnects and connects again, first on the printed path, then on the link.
    for (const QString& name : {device, link}) {
        QSerialPort port;
        QVERIFY2(OpenPort(port, name), qPrintable(port.errorString()));
        // Discards leftover bytes so that each pass starts from an empty line.
        port.clear();
        port.write("!:\r\n");
        QCOMPARE(ReadReply(port, "\r\n"), QByteArray("R\r\n"));
        port.write("F:MU\r\n");
        // This reply ends with Ctrl-Z instead of CR LF, and its comma count checks the number of
        // fields.
        QCOMPARE(ReadReply(port, "\x1a").count(','), 66);
        port.close();
    }

    proc.terminate();
    QVERIFY(proc.waitForFinished(kStartMs));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray transcript = log.readAll();
    // The log marks received lines with " < " and sent lines with " > ", with CR and LF written
    // out as text.
    QVERIFY(transcript.contains(" < !:<CR><LF>\n"));
    QVERIFY(transcript.contains(" > R<CR><LF>\n"));
}

void TestSimProcess::refusesToReplaceRegularFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("mine");
    f.close();
    QProcess proc;
    proc.start(QStringLiteral(QX742_SIM_EXE), {"--link", path});
    QVERIFY(proc.waitForFinished(kStartMs));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 2);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("mine"));
}

void TestSimProcess::dropsConnectionAfterBytes() {
    QTemporaryDir dir;
    const QString link = dir.filePath("qx742");
    QProcess proc;
    QVERIFY(StartSim(proc, {"--link", link, "--fault-drop", "5"}).startsWith("/dev/"));
    QSerialPort port;
    QVERIFY2(OpenPort(port, link), qPrintable(port.errorString()));
    port.write("!:\r\n");
    // "!:\r\n" is four bytes, so "R" is the fifth; after it the simulator closes the line, exits
    // with 0 and removes the link.
    QCOMPARE(ReadReply(port, "R"), QByteArray("R"));  // the fifth byte, then the line is gone
    QVERIFY(proc.waitForFinished(kStartMs));
    QCOMPARE(proc.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_SimProcess.moc"
