/*
 * Tests SerialPortQt together with the ModMsComm helpers OpenPort, SendText, ReadLine and
 * ClosePort that drive it. On Unix a pseudo-terminal plays the controller: PtyPeer opens the
 * master end and points QX742_COM1 at the slave, so SerialPortQt(1) opens that slave. The helpers
 * report failure through the global CommError, while the port's own methods throw AppError. The
 * tests cover settings parsing, device naming, when receive events fire, byte-exact transfer,
 * output paced by line speed, and the wording of failures.
 */
#include <QElapsedTimer>
#include <QtTest>
#include <functional>
#include <thread>

#include "platform/AppError.h"
#include "platform/SerialPortQt.h"
#include "serial/ModMsComm.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The controller's end of a pseudo-terminal whose other end is COM1 of the tool.
class PtyPeer {
public:
    // Opens a master end, unlocks its slave and exports the slave's path as QX742_COM1; if any
    // step fails, mMaster or mSlave stays unset and Ok() reports false.
    PtyPeer() {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY);
        // grantpt and unlockpt must both succeed before the port can open the slave side.
        if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) return;
        mSlave = QString::fromLocal8Bit(ptsname(mMaster));
        qputenv("QX742_COM1", mSlave.toLocal8Bit());
    }
    // Unsetting the variable before closing keeps later tests from finding a stale COM1 device.
    ~PtyPeer() {
        qunsetenv("QX742_COM1");
        HangUp();
    }
    // The controller's side goes away, as an unplugged adapter does.
    void HangUp() {
        // Closing the master makes the slave side see a hang-up, and setting -1 prevents a second
        // close.
        if (mMaster >= 0) close(mMaster);
        mMaster = -1;
    }
    bool Ok() const { return mMaster >= 0 && !mSlave.isEmpty(); }
    QString SlavePath() const { return mSlave; }
    // A failing QCOMPARE in this void helper returns only from Write, not from the calling test.
    void Write(const QByteArray& bytes) {
        QCOMPARE(write(mMaster, bytes.constData(), bytes.size()), bytes.size());
    }
    // Collects up to expected bytes and returns whatever has arrived when the timeout ends, so a
    // short result shows up as a mismatch in the caller.
    QByteArray Read(int expected, int timeoutMs = 2000) {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < expected && clock.elapsed() < timeoutMs) {
            pollfd p{mMaster, POLLIN, 0};
            // Each poll waits at most 20 ms, so the elapsed-time check runs regularly even when no
            // data comes.
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                const ssize_t n = read(mMaster, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<int>(n));
            }
        }
        return got;
    }

private:
    int mMaster = -1;
    QString mSlave;
};
#endif

}  // namespace

class tst_SerialPortQt : public QObject {
    Q_OBJECT
private slots:
    void settingsText_data();
    void settingsText();
    void deviceName();
    void missingDeviceFailsToOpen();
    void receiveEventsOnlyFromTheEventLoop();
    void writeAndReadThroughTheLine();
    void waitingBytesLastUntilTheLineSentThem();
    void failuresNameThePort();
};

// Settings text is speed, parity letter, data bits and stop bits; the parity letter is upper-cased
// on output, and 1.5 stop bits are accepted.
void tst_SerialPortQt::settingsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: refused
    QTest::newRow("usual") << "38400,N,8,1"
                           << "38400,N,8,1";
    QTest::newRow("one and a half stop bits") << "9600,e,7,1.5"
                                              << "9600,E,7,1.5";
    QTest::newRow("two stop bits") << "19200,O,8,2"
                                   << "19200,O,8,2";
    // Every malformed row is refused with PortSetting: a missing field, a speed that is not a
    // number, an unknown parity, nine data bits or three stop bits.
    QTest::newRow("missing field") << "38400,N,8"
                                   << "";
    QTest::newRow("speed not a number") << "fast,N,8,1"
                                        << "";
    QTest::newRow("unknown parity") << "38400,X,8,1"
                                    << "";
    QTest::newRow("nine data bits") << "38400,N,9,1"
                                    << "";
    QTest::newRow("three stop bits") << "38400,N,8,3"
                                     << "";
}

void tst_SerialPortQt::settingsText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Settings can be set and read back without opening the port.
    SerialPortQt port(1);
    if (expected.isEmpty()) {
        try {
            port.SetSettings(text);
            QFAIL("accepted");
        } catch (const AppError& e) {
            QCOMPARE(e.Number(), ErrNo::PortSetting);
        }
    } else {
        port.SetSettings(text);
        QCOMPARE(port.Settings(), expected);
    }
}

void tst_SerialPortQt::deviceName() {
#ifdef Q_OS_WIN
    QCOMPARE(SerialPortQt::DeviceName(3), QStringLiteral("COM3"));
#else
    qunsetenv("QX742_COM3");
    // Without the variable, COMn maps to /dev/ttyS(n−1); the variable overrides that mapping.
    QCOMPARE(SerialPortQt::DeviceName(3), QStringLiteral("/dev/ttyS2"));
    qputenv("QX742_COM3", "/dev/ttyUSB0");
    QCOMPARE(SerialPortQt::DeviceName(3), QStringLiteral("/dev/ttyUSB0"));
    qunsetenv("QX742_COM3");
#endif
}

void tst_SerialPortQt::missingDeviceFailsToOpen() {
#ifdef Q_OS_WIN
    QSKIP("needs a device path");
#else
    qputenv("QX742_COM2", "/nonexistent/qx742-port");
    SerialPortQt port(2);
    // OpenPort returns false and leaves the reason in CommError instead of throwing; a device that
    // does not exist gives PortInvalid.
    QVERIFY(!OpenPort(&port, 38400, QStringLiteral("N"), 8, 1, 2));
    QCOMPARE(CommError, ErrNo::PortInvalid);
    QVERIFY(!port.PortOpen());
    // Sending on a port that never opened leaves PortNotOpen in CommError.
    SendText(&port, QStringLiteral("!:\r\n"));
    QCOMPARE(CommError, ErrNo::PortNotOpen);
    qunsetenv("QX742_COM2");
#endif
}

// The port's own waits deliver its readyRead at once; the tool's handlers must still get the
// receive event only when events run.
void tst_SerialPortQt::receiveEventsOnlyFromTheEventLoop() {
#ifndef Q_OS_UNIX
    QSKIP("pseudo-terminals only");
#else
    PtyPeer peer;
    QVERIFY(peer.Ok());
    SerialPortQt port(1);
    QVERIFY2(OpenPort(&port, 38400, QStringLiteral("N"), 8, 1, 2), qPrintable(QString::number(CommError)));
    int events = 0;
    // Every event raised here must be a receive event; the counter shows when, if ever, events
    // fire.
    connect(&port, &ISerialPortControl::OnComm, [&](int code) {
        QCOMPARE(code, ISerialPortControl::EvReceive);
        ++events;
    });

    // Threshold 0: no event, and the data stays for the next read.
    peer.Write("R\r\n");
    QTest::qWait(100);
    QCOMPARE(events, 0);
    // ReadLine returns the line without its CR LF terminator.
    QCOMPARE(ReadLine(&port, QStringLiteral("\r\n"), kOneSecond, false), QStringLiteral("R"));

    // From threshold 1 on, a receive event becomes possible as soon as one byte is waiting.
    port.SetRThreshold(1);
    // Input is seen without any event loop running.
    peer.Write("abc");
    QElapsedTimer clock;
    clock.start();
    // The buffer fills while the test only sleeps, with no event loop running, and still no event
    // has been delivered.
    while (port.InBufferCount() < 3 && clock.elapsed() < 2000)
        QThread::msleep(10);
    QCOMPARE(port.InBufferCount(), 3);
    QCOMPARE(events, 0);
    QCOMPARE(port.Input(), QStringLiteral("abc"));

    // A reply read inside a wait raises nothing, neither inside nor afterwards.
    peer.Write("B\r\n");
    QCOMPARE(ReadLine(&port, QStringLiteral("\r\n"), 2 * kOneSecond, false), QStringLiteral("B"));
    QCOMPARE(events, 0);
    QTest::qWait(50);
    QCOMPARE(events, 0);

    // Input left waiting after a wait is announced once events run.
    peer.Write("COMP\r\n");
    // WaitForInput returns once data arrives but delivers no event itself; QTRY_COMPARE runs the
    // event loop until exactly one event has come.
    QVERIFY(port.WaitForInput(2000));
    QCOMPARE(events, 0);
    QTRY_COMPARE(events, 1);
    QCOMPARE(port.Input(), QStringLiteral("COMP\r\n"));
    ClosePort(&port);
    // A normal close leaves CommError at 0.
    QCOMPARE(CommError, 0);
#endif
}

void tst_SerialPortQt::writeAndReadThroughTheLine() {
#ifndef Q_OS_UNIX
    QSKIP("pseudo-terminals only");
#else
    PtyPeer peer;
    QVERIFY(peer.Ok());
    SerialPortQt port(1);
    // Before opening, the output buffer has its default size, and OpenPort changes it to
    // kOpenOutBufferSize.
    QCOMPARE(port.OutBufferSize(), SerialPortQt::kDefaultOutBufferSize);
    QVERIFY(OpenPort(&port, 38400, QStringLiteral("N"), 8, 1, 0));
    QCOMPARE(port.OutBufferSize(), kOpenOutBufferSize);
    // Resizing the output buffer of an open port throws.
    QVERIFY_THROWS_EXCEPTION(AppError, port.SetOutBufferSize(1024));  // fixed while open

    SendText(&port, QString::fromLatin1("P:H\r\n"));
    QCOMPARE(CommError, 0);
    // SendText returns only when nothing is left waiting in the output buffer.
    QCOMPARE(port.OutBufferCount(), 0);
    QCOMPARE(peer.Read(5), QByteArray("P:H\r\n"));

    // A text larger than the line's buffers: the peer drains it while the tool waits piece by piece.
    QByteArray text(20000, 'x');
    // Printable characters cycling over 90 values make any lost or reordered byte visible in the
    // comparison.
    for (int i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(' ' + i % 90);
    QByteArray received;
    // The thread empties the master side while SendText is still writing the 20000 bytes.
    std::thread drain([&] { received = peer.Read(text.size(), 10000); });
    SendText(&port, QString::fromLatin1(text));
    drain.join();
    QCOMPARE(CommError, 0);
    QCOMPARE(received, text);

    // Bytes above 127 go through unchanged.
    SendText(&port, QString::fromLatin1("\xb1\x1a"));
    QCOMPARE(peer.Read(2), QByteArray("\xb1\x1a"));
    peer.Write("\xb2\xff\r\n");
    // Received bytes map one-to-one onto Latin-1 characters, so 0xB2 and 0xFF come back as the
    // same code points.
    QCOMPARE(ReadLine(&port, QStringLiteral("\r\n"), kOneSecond, false), QString::fromLatin1("\xb2\xff"));
    ClosePort(&port);
#endif
}

// A pseudo-terminal takes KBs at once; what waits to be sent still counts until the line could have
// sent it at its speed, so a transfer's progress and its cancel follow the line.
void tst_SerialPortQt::waitingBytesLastUntilTheLineSentThem() {
#ifndef Q_OS_UNIX
    QSKIP("pseudo-terminals only");
#else
    PtyPeer peer;
    QVERIFY(peer.Ok());
    SerialPortQt port(1);
    QVERIFY(OpenPort(&port, 38400, QStringLiteral("N"), 8, 1, 0));
    constexpr int kOneSecondOfLine = 3840;  // 10 bits a character at 38400 bit/s
    QByteArray received;
    // The drain expects both blocks, 2 × 3840 = 7680 bytes.
    std::thread drain([&] { received = peer.Read(2 * kOneSecondOfLine, 10000); });
    QElapsedTimer clock;
    clock.start();
    port.Output(QString(kOneSecondOfLine, QLatin1Char('a')));
    // The pseudo-terminal takes the bytes at once, yet right after Output more than half a
    // second's worth still counts as waiting.
    QVERIFY2(port.OutBufferCount() > kOneSecondOfLine / 2, qPrintable(QString::number(port.OutBufferCount())));
    QVERIFY(!port.WaitForOutputDrained(0));
    // SendText waits until both blocks could have left at 38400 bit/s, about 2000 ms; the 1900 ms
    // bound allows for timer slack.
    SendText(&port, QString(kOneSecondOfLine, QLatin1Char('b')));  // waits for both
    QCOMPARE(CommError, 0);
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(port.OutBufferCount(), 0);
    drain.join();
    QCOMPARE(received.size(), 2 * kOneSecondOfLine);

    // Discarded output is not waited for.
    port.Output(QString(kOneSecondOfLine, QLatin1Char('c')));
    // ClearOutBuffer drops the waiting count at once, so there is nothing left to wait for.
    port.ClearOutBuffer();
    QCOMPARE(port.OutBufferCount(), 0);
    ClosePort(&port);
#endif
}

// In the operator's language, naming the port and the device behind it.
void tst_SerialPortQt::failuresNameThePort() {
#ifndef Q_OS_UNIX
    QSKIP("pseudo-terminals only");
#else
    // Runs the action and returns the description of the AppError it throws, or a fixed marker
    // when it throws nothing.
    const auto description = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const AppError& e) {
            return e.Description();
        }
        return QStringLiteral("no failure");
    };
    qputenv("QX742_COM2", "/nonexistent/qx742-port");
    SerialPortQt missing(2);
    // A failed open names both the COM port and the device path behind it.
    QCOMPARE(description([&] { missing.SetPortOpen(true); }),
             QStringLiteral("COM2 (/nonexistent/qx742-port) が見つかりません。"));
    qunsetenv("QX742_COM2");

    PtyPeer peer;
    QVERIFY(peer.Ok());
    SerialPortQt port(1);
    // Output before opening already names the device the variable points to, which is the
    // pseudo-terminal's slave.
    QCOMPARE(description([&] { port.Output(QStringLiteral("x")); }),
             QStringLiteral("COM1 (%1) が開かれていません。").arg(peer.SlavePath()));
    QVERIFY(OpenPort(&port, 38400, QStringLiteral("N"), 8, 1, 0));
    // Closing the master hangs up the line; up to 100 waits of 20 ms give the port time to notice
    // and throw the disconnection failure.
    peer.HangUp();
    QCOMPARE(description([&] {
                 for (int i = 0; i < 100; ++i)
                     port.WaitForInput(20);
             }),
             QStringLiteral("COM1 (%1) が切断されました。").arg(peer.SlavePath()));
#endif
}

QTEST_MAIN(tst_SerialPortQt)
#include "tst_SerialPortQt.moc"
