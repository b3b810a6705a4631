#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <limits>

#include "platform/AppError.h"
#include "platform/MemorySerialPort.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"

using Arrivals = QList<QPair<int, QByteArray>>;  // delay from the start in ms, bytes

namespace {

frmCommTransfer* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<frmCommTransfer*>(w); d && d->isVisible()) return d;
    return nullptr;
}

void Open(MemorySerialPort& port) {
    QVERIFY(OpenPort(&port, 38400, QStringLiteral("N"), 8, 1, 2));
}

}  // namespace

class tst_ModMsComm : public QObject {
    Q_OBJECT
private slots:
    void init() {
        CommError = 0;
        CancelRequested = false;
        SetWriteTimeoutMs(0);
    }

    void readLine_data();
    void readLine();
    void readLineEventsRunOften();
    void readLineCancel();
    void readLineOnClosedPort();
    void readLineTimeOutsBeyondAnyClock_data();
    void readLineTimeOutsBeyondAnyClock();

    void sendTextPieces_data();
    void sendTextPieces();
    void sendTextWithProgressCancel();
    void sendTextWriteTimeOut_data();
    void sendTextWriteTimeOut();
    void sendTextFailures();
    void staleCancelIsKeptWithoutDialog();
    void heldWriteEndsAtACancelOrAQuit_data();
    void heldWriteEndsAtACancelOrAQuit();
    void heldWriteIsToldAfterAWhile();
    void urgentLinesAndEndMarksSurviveDrops();
    void stopPlacedByBlockKind_data();
    void stopPlacedByBlockKind();
    void exchangeInsideAnotherWaitIsRefused();
    void stalledImageIsGivenUp();

    void openPortSettingsAndReopen();
    void openPortFailures();
    void closePortAndClearBuffers();
};

void tst_ModMsComm::readLine_data() {
    QTest::addColumn<QString>("terminator");
    QTest::addColumn<Arrivals>("arrivals");
    QTest::addColumn<int>("timeOutMs");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("minElapsedMs");

    const QString crlf = QStringLiteral("\r\n");
    // The second part comes after the time-out counted from the call, but within it from the
    // first part: the time-out restarts on every arrival.
    QTest::newRow("BU then SY") << crlf << Arrivals{{300, "BU"}, {700, "SY\r\n"}} << 500 << "BUSY" << 0
                                << 650;
    QTest::newRow("OLD term NEW, then term")
        << crlf << Arrivals{{0, "OLD\r\nNEW"}, {150, "\r\n"}} << 500 << "NEW" << 0 << 100;
    QTest::newRow("A term B term in one read")
        << crlf << Arrivals{{0, "A\r\nB\r\n"}} << 500 << "A\r\nB" << 0 << 0;
    QTest::newRow("no input") << crlf << Arrivals{} << 300 << "" << -1 << 300;
    QTest::newRow("ABC then silence") << crlf << Arrivals{{100, "ABC"}} << 300 << "ABC" << -1 << 400;
    QTest::newRow("end of block") << QStringLiteral("\x1a") << Arrivals{{0, "1,2\r\n3\x1a"}} << 300
                                  << "1,2\r\n3" << 0 << 0;
    QTest::newRow("empty terminator takes first input")
        << QString() << Arrivals{{50, "XY"}} << 300 << "XY" << 0 << 0;
}

void tst_ModMsComm::readLine() {
    QFETCH(QString, terminator);
    QFETCH(Arrivals, arrivals);
    QFETCH(int, timeOutMs);
    QFETCH(QString, expected);
    QFETCH(int, error);
    QFETCH(int, minElapsedMs);

    MemorySerialPort port;
    Open(port);
    for (const auto& a : arrivals)
        port.PeerWriteAfter(a.first, a.second);
    CommError = 12345;
    QElapsedTimer clock;
    clock.start();
    const QString got = ReadLine(&port, terminator, timeOutMs * kOneSecond / 1000.0, false);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(got, expected);
    QCOMPARE(CommError, error);
    QVERIFY2(elapsed >= minElapsedMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < minElapsedMs + timeOutMs + 500, qPrintable(QString::number(elapsed)));
}

// Every read lets events run often (a stop may be asked for while a reply is late); only a read
// that allows events ends at a cancel, and every read ends at a quit.
void tst_ModMsComm::readLineEventsRunOften() {
    constexpr qint64 kMeanTickGapMs = 25;
    constexpr qint64 kLongestTickGapMs = 250;  // well below the 400 ms read
    MemorySerialPort port;
    Open(port);
    QList<qint64> ticks;
    QElapsedTimer clock;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [&] { ticks << clock.elapsed(); });
    timer.start();
    for (bool eventsAllowed : {false, true}) {
        ticks.clear();
        clock.start();
        QTimer::singleShot(100, [] { CancelRequested = true; });
        ReadLine(&port, QStringLiteral("\r\n"), 0.4 * kOneSecond, eventsAllowed);
        const qint64 took = clock.elapsed();
        CancelRequested = false;
        // Events every few milliseconds on the whole; a busy machine may hold the process back
        // now and then, but never for the length of the read.
        QVERIFY2(ticks.size() >= 3 && ticks.size() >= took / kMeanTickGapMs,
                 qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks.size()).arg(took)));
        qint64 previous = 0;
        for (qint64 t : ticks) {
            QVERIFY2(t - previous <= kLongestTickGapMs,
                     qPrintable(QStringLiteral("gap %1 ms").arg(t - previous)));
            previous = t;
        }
        if (eventsAllowed) {
            QCOMPARE(CommError, 0);  // cancelled
            QVERIFY2(took < 300, qPrintable(QString::number(took)));
        } else {
            QCOMPARE(CommError, -1);  // ran its time
            QVERIFY2(took >= 400, qPrintable(QString::number(took)));
        }
    }
    // A quit ends any read at once, as a time-out.
    clock.start();
    QTimer::singleShot(50, [] { RequestQuit([] {}); });
    ReadLine(&port, QStringLiteral("\r\n"), 5 * kOneSecond, false);
    QCOMPARE(CommError, -1);
    QVERIFY(WaitEndedByQuit());
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    ResetQuitState();
    CancelRequested = false;
}

void tst_ModMsComm::readLineCancel() {
    MemorySerialPort port;
    Open(port);
    port.PeerWrite("PART");
    QTimer::singleShot(150, [] { CancelRequested = true; });
    QElapsedTimer clock;
    clock.start();
    const QString got = ReadLine(&port, QStringLiteral("\r\n"), 5 * kOneSecond, true);
    QCOMPARE(got, QStringLiteral("PART"));
    QCOMPARE(CommError, 0);
    QVERIFY(clock.elapsed() < 1000);
}

void tst_ModMsComm::readLineOnClosedPort() {
    MemorySerialPort port;
    QCOMPARE(ReadLine(&port, QStringLiteral("\r\n"), kOneSecond, false), QString());
    QCOMPARE(CommError, ErrNo::PortNotOpen);
}

// Time-outs come from the settings file: one too large for any clock still waits for the reply
// instead of acting as none (or overflowing the deadline); one that is not positive waits for
// nothing beyond the input already there.
void tst_ModMsComm::readLineTimeOutsBeyondAnyClock_data() {
    QTest::addColumn<double>("timeOut");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("error");

    QTest::newRow("1e300 days") << 1e300 << "R" << 0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "R" << 0;
    QTest::newRow("1e11 days, near the largest count of ms") << 1e11 << "R" << 0;
    QTest::newRow("negative") << -1.0 << "" << -1;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "" << -1;
}

void tst_ModMsComm::readLineTimeOutsBeyondAnyClock() {
    QFETCH(double, timeOut);
    QFETCH(QString, expected);
    QFETCH(int, error);

    MemorySerialPort port;
    Open(port);
    port.PeerWriteAfter(100, "R\r\n");
    QCOMPARE(ReadLine(&port, QStringLiteral("\r\n"), timeOut, false), expected);
    QCOMPARE(CommError, error);
}

void tst_ModMsComm::sendTextPieces_data() {
    QTest::addColumn<bool>("withProgress");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<bool>("dialog");

    QTest::newRow("20000 with progress") << true << 20000 << QList<int>{8192, 8192, 3616} << true;
    QTest::newRow("16384 with progress") << true << 16384 << QList<int>{8192, 8192} << false;
    QTest::newRow("16385 with progress") << true << 16385 << QList<int>{8192, 8192, 1} << true;
    QTest::newRow("20000 plain") << false << 20000 << QList<int>{8192, 8192, 3616} << false;
    QTest::newRow("empty text") << false << 0 << QList<int>{0} << false;
}

void tst_ModMsComm::sendTextPieces() {
    QFETCH(bool, withProgress);
    QFETCH(int, length);
    QFETCH(QList<int>, pieces);
    QFETCH(bool, dialog);

    MemorySerialPort port;
    Open(port);
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(QLatin1Char('A' + i % 26));

    // What the dialog shows while each piece goes out.
    QList<int> progress;
    bool sawDialog = false;
    port.SetResponder([&](MemorySerialPort&, const QByteArray&) {
        frmCommTransfer* d = OpenDialog();
        if (!d) return;
        sawDialog = true;
        QCOMPARE(d->windowTitle(), QStringLiteral("プログラムの書き込み"));
        QCOMPARE(d->lblStatus->text(), QStringLiteral("プログラムの書き込み中..."));
        QCOMPARE(d->prgStatus->maximum(), static_cast<int>(pieces.size()));
        progress << d->prgStatus->value();
    });

    CommError = 99;
    if (withProgress)
        SendTextWithProgress(&port, text);
    else
        SendText(&port, text);
    QCOMPARE(CommError, 0);
    QCOMPARE(port.Written(), text.toLatin1());
    const std::vector<int> sizes = port.WriteSizes();
    QCOMPARE(QList<int>(sizes.begin(), sizes.end()), pieces);
    QCOMPARE(sawDialog, dialog);
    if (dialog) QCOMPARE(progress, (QList<int>{0, 1, 2}));
    QVERIFY(!OpenDialog());
    QCOMPARE(CancelRequested, false);
}

void tst_ModMsComm::sendTextWithProgressCancel() {
    MemorySerialPort port;
    Open(port);
    int written = 0;
    port.SetResponder([&](MemorySerialPort&, const QByteArray&) {
        // The press is delivered when the writer lets events run after the second piece.
        if (++written == 2)
            QMetaObject::invokeMethod(OpenDialog()->cmdCancel, &QPushButton::click, Qt::QueuedConnection);
    });
    SendTextWithProgress(&port, QString(5 * 8192, QLatin1Char('x')));
    QCOMPARE(written, 2);
    QCOMPARE(CommError, 0);
    QCOMPARE(CancelRequested, false);
    QVERIFY(!OpenDialog());
}

void tst_ModMsComm::sendTextWriteTimeOut_data() {
    QTest::addColumn<bool>("withProgress");
    QTest::newRow("plain") << false;
    QTest::newRow("with progress") << true;
}

void tst_ModMsComm::sendTextWriteTimeOut() {
    QFETCH(bool, withProgress);
    MemorySerialPort port;
    Open(port);
    port.SetHoldOutput(true);
    SetWriteTimeoutMs(200);
    QElapsedTimer clock;
    clock.start();
    const QString text(20000, QLatin1Char('x'));
    withProgress ? SendTextWithProgress(&port, text) : SendText(&port, text);
    QCOMPARE(CommError, -1);
    QVERIFY(clock.elapsed() >= 200);
    QCOMPARE(port.WriteSizes(), std::vector<int>{8192});  // the rest is not written
    QVERIFY(!OpenDialog());
    QCOMPARE(CancelRequested, false);
}

void tst_ModMsComm::sendTextFailures() {
    MemorySerialPort port;
    SendText(&port, QStringLiteral("P:S\r\n"));
    QCOMPARE(CommError, ErrNo::PortNotOpen);
    QVERIFY(port.WriteSizes().empty());

    Open(port);
    port.FailWrite(ErrNo::PortWrite);
    SendTextWithProgress(&port, QString(20000, QLatin1Char('x')));
    QCOMPARE(CommError, ErrNo::PortWrite);
    QVERIFY(!OpenDialog());
}

void tst_ModMsComm::staleCancelIsKeptWithoutDialog() {
    MemorySerialPort port;
    Open(port);
    CancelRequested = true;
    SendTextWithProgress(&port, QStringLiteral("G:1\r\n"));
    QCOMPARE(CommError, 0);
    QCOMPARE(port.Written(), QByteArray("G:1\r\n"));
    QCOMPARE(CancelRequested, true);
}

// A write the line holds back lets events run and ends at once at a cancel (CommError 0) or a quit
// (CommError -1): what it had not sent is dropped, not left to go out later.
void tst_ModMsComm::heldWriteEndsAtACancelOrAQuit_data() {
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("withProgress");
    QTest::newRow("cancel, plain") << false << false;
    QTest::newRow("cancel, with progress") << false << true;
    QTest::newRow("quit, plain") << true << false;
    QTest::newRow("quit, with progress") << true << true;
}

void tst_ModMsComm::heldWriteEndsAtACancelOrAQuit() {
    QFETCH(bool, quit);
    QFETCH(bool, withProgress);
    MemorySerialPort port;
    Open(port);
    port.SetHoldOutput(true);
    QTimer::singleShot(150, [quit] {
        if (quit)
            RequestQuit([] {});
        else
            CancelRequested = true;
    });
    QElapsedTimer clock;
    clock.start();
    const QString text(20000, QLatin1Char('x'));
    withProgress ? SendTextWithProgress(&port, text) : SendText(&port, text);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(CommError, quit ? -1 : 0);
    QCOMPARE(LastWaitEnd(), quit ? WaitEnd::Quit : WaitEnd::Cancelled);
    QCOMPARE(port.HeldOutput(), QByteArray());
    QCOMPARE(port.WriteSizes(), std::vector<int>{8192});
    QVERIFY(!OpenDialog());
    ResetQuitState();
    CancelRequested = false;
}

// After a few seconds without progress the windows are told that the line holds the write back,
// and told again when it moves.
void tst_ModMsComm::heldWriteIsToldAfterAWhile() {
    MemorySerialPort port;
    Open(port);
    port.SetHoldOutput(true);
    QList<bool> told;
    QElapsedTimer clock;
    qint64 toldAt = -1;
    auto c = connect(&LineWaitNotice::Instance(), &LineWaitNotice::HeldChanged, [&](bool held) {
        told << held;
        if (held) toldAt = clock.elapsed();
    });
    QTimer::singleShot(kHeldNoticeMs + 300, [&] { port.SetHoldOutput(false); });
    clock.start();
    SendText(&port, QStringLiteral("F:P1D\r\n"));
    disconnect(c);
    QCOMPARE(CommError, 0);
    QCOMPARE(told, (QList<bool>{true, false}));
    // Two millisecond clocks started apart may round one millisecond apart.
    QVERIFY2(toldAt >= kHeldNoticeMs - 1, qPrintable(QString::number(toldAt)));
    QVERIFY(!LineWaitNotice::Instance().Held());
}

// Stops and end marks are never dropped: a cancel or a cleared buffer sends them again, each line
// after a line end of its own; a stop asked for inside a data block follows the block's end mark.
void tst_ModMsComm::urgentLinesAndEndMarksSurviveDrops() {
    MemorySerialPort port;
    Open(port);
    port.SetHoldOutput(true);
    {
        DataBlockScope block(&port);
        QTimer::singleShot(50, [&] {
            QVERIFY(SendUrgentLine(&port, QStringLiteral("L:1\r\n")));  // waits for the block's end
            CancelRequested = true;
        });
        SendText(&port, QStringLiteral("F:P1D\r\n") + QString(3000, QLatin1Char('x')));
        QCOMPARE(LastWaitEnd(), WaitEnd::Cancelled);
        QCOMPARE(port.HeldOutput(), QByteArray());
        QVERIFY(UrgentLinePending(&port));
        SendEndMark(&port, QString(QChar(26)));
        QCOMPARE(LastWaitEnd(), WaitEnd::Cancelled);
        QCOMPARE(port.HeldOutput(), QByteArray("\x1a"));
    }
    QCOMPARE(port.HeldOutput(), QByteArray("\x1aL:1\r\n"));
    // Nothing of a line had left: no empty command goes before them.
    ClearBuffers(&port);
    QCOMPARE(port.HeldOutput(), QByteArray("\x1aL:1\r\n"));
    CancelRequested = false;
    port.SetHoldOutput(false);
    QVERIFY(UrgentLinePending(&port) == false);
    QVERIFY(port.Written().endsWith("\x1aL:1\r\n"));
    QVERIFY(!port.Written().contains("\r\n\r\n"));
}

// A stop asked for while a block is written (from an event inside its wait): after the end mark
// for a text that drives nothing, at once with the block cut for one that feeds a running
// program, refused inside a firmware image.
void tst_ModMsComm::stopPlacedByBlockKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QByteArray>("held");      // the port's queue right after the request
    QTest::addColumn<QByteArray>("afterEnd");  // the queue once the writer has ended the block
    const QByteArray text = "F:P2D\r\n" + QByteArray(3000, 'x');
    QTest::newRow("program text") << int(BlockKind::Data) << true << text << QByteArray(text + "\x1aL:1\r\n");
    QTest::newRow("next piece of a run") << int(BlockKind::Motion) << true << QByteArray("\x1aL:1\r\n")
                                         << QByteArray("\x1aL:1\r\n");
    QTest::newRow("firmware image") << int(BlockKind::Image) << false << text << text;
}

void tst_ModMsComm::stopPlacedByBlockKind() {
    QFETCH(int, kind);
    QFETCH(bool, taken);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, afterEnd);
    MemorySerialPort port;
    Open(port);
    port.SetHoldOutput(true);
    bool answered = !taken;
    QByteArray atRequest;
    {
        DataBlockScope block(&port, BlockKind(kind));
        QTimer::singleShot(30, [&] {
            answered = SendUrgentLine(&port, QStringLiteral("L:1\r\n"));
            if (!answered) QCOMPARE(CommError, ErrNo::LineInImage);
            atRequest = port.HeldOutput();
            // The writer's next pieces come after the request.
            if (kind != int(BlockKind::Motion)) QTimer::singleShot(30, [] { CancelRequested = true; });
        });
        SendText(&port, QStringLiteral("F:P2D\r\n") + QString(3000, QLatin1Char('x')));
        SendText(&port, QString(500, QLatin1Char('y')));  // more of the block: refused once cut
        if (kind != int(BlockKind::Image)) SendEndMark(&port, QString(QChar(26)));
        CancelRequested = false;
        QCOMPARE(block.Cut(), kind == int(BlockKind::Motion));
    }
    QCOMPARE(answered, taken);
    QCOMPARE(atRequest, held);
    if (kind == int(BlockKind::Motion)) QCOMPARE(port.HeldOutput(), afterEnd);
    else if (kind == int(BlockKind::Data)) QVERIFY(port.HeldOutput().endsWith("\x1aL:1\r\n"));
    else QVERIFY(!port.HeldOutput().contains("L:1"));
    QCOMPARE(UrgentLinePending(&port), taken);
}

// An exchange started from an event inside another's wait (a poll's timer during a move's
// set-up) is refused: it writes nothing, and its give-up cannot drop the other's lines.
void tst_ModMsComm::exchangeInsideAnotherWaitIsRefused() {
    MemorySerialPort port;
    Open(port);
    port.SetHoldOutput(true);
    int nestedError = 0;
    QTimer::singleShot(30, [&] {
        SendTextUntil(&port, QStringLiteral("Q:\r\n"), 0);
        nestedError = CommError;
        // Refused, not timed out: the poll has nothing of its own to give up.
        QVERIFY(LastWaitEnd() != WaitEnd::TimedOut);
        QVERIFY(ReadLine(&port, QStringLiteral("\r\n"), kOneSecond, false).isEmpty());
        QCOMPARE(CommError, ErrNo::LineBusy);
        port.SetHoldOutput(false);
    });
    SendText(&port, QStringLiteral("M:1+P1000\r\n"));
    QCOMPARE(nestedError, ErrNo::LineBusy);
    QCOMPARE(CommError, 0);
    QCOMPARE(LastWaitEnd(), WaitEnd::Done);
    QCOMPARE(port.Written(), QByteArray("M:1+P1000\r\n"));
}

// A firmware image the line has taken nothing of for the stall limit is given up at once: the
// rest is dropped (the controller would read it as commands).
void tst_ModMsComm::stalledImageIsGivenUp() {
    SetImageStallMs(150);
    MemorySerialPort port;
    Open(port);
    port.SetHoldOutput(true);
    QElapsedTimer clock;
    clock.start();
    {
        DataBlockScope image(&port, BlockKind::Image);
        SendText(&port, QString(3000, QLatin1Char('x')));
    }
    SetImageStallMs(0);
    QCOMPARE(LastWaitEnd(), WaitEnd::Stalled);
    QCOMPARE(CommError, -1);
    QCOMPARE(port.HeldOutput(), QByteArray());
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void tst_ModMsComm::openPortSettingsAndReopen() {
    MemorySerialPort port;
    QVERIFY(OpenPort(&port, 9600, QStringLiteral("E"), 7, 2, 0));
    port.PeerWrite("stale");
    QVERIFY(OpenPort(&port, 38400, QStringLiteral("N"), 8, 1.5, 2));
    QCOMPARE(CommError, 0);
    QCOMPARE(port.OpenCount(), 2);
    QVERIFY(port.PortOpen());
    QCOMPARE(port.Settings(), QStringLiteral("38400,N,8,1.5"));
    QCOMPARE(port.Handshaking(), 2);
    QCOMPARE(port.OutBufferSize(), kOpenOutBufferSize);
    QCOMPARE(port.InputLen(), 0);
    QCOMPARE(port.InBufferCount(), 0);
    QVERIFY(OpenPort(&port, 38400, QStringLiteral("N"), 8, 1, 2));
    QCOMPARE(port.Settings(), QStringLiteral("38400,N,8,1"));
}

void tst_ModMsComm::openPortFailures() {
    MemorySerialPort busy;
    busy.FailOpen(ErrNo::PortOpen);
    QVERIFY(!OpenPort(&busy, 38400, QStringLiteral("N"), 8, 1, 2));
    QCOMPARE(CommError, ErrNo::PortOpen);
    QVERIFY(!busy.PortOpen());

    MemorySerialPort port;
    QVERIFY(!OpenPort(&port, 38400, QStringLiteral("X"), 8, 1, 2));
    QCOMPARE(CommError, ErrNo::PortSetting);
    QVERIFY(!port.PortOpen());
}

void tst_ModMsComm::closePortAndClearBuffers() {
    MemorySerialPort port;
    CommError = 5;
    ClosePort(&port);  // closed already
    QCOMPARE(CommError, 0);

    Open(port);
    port.PeerWrite("junk");
    port.SetHoldOutput(true);
    port.Output(QStringLiteral("pending"));
    CommError = 77;
    ClearBuffers(&port);
    QCOMPARE(CommError, 77);  // success leaves it as it was
    QCOMPARE(port.InBufferCount(), 0);
    QCOMPARE(port.OutBufferCount(), 0);

    port.PeerWrite("more");
    ClosePort(&port);
    QCOMPARE(CommError, 0);
    QVERIFY(!port.PortOpen());

    ClearBuffers(&port);
    QCOMPARE(CommError, ErrNo::PortNotOpen);
}

QTEST_MAIN(tst_ModMsComm)
#include "tst_ModMsComm.moc"
