// The tool's commands as the controller receives them, on a line paced at 38400 bit/s: a working
// session read back from the simulator's transcript, and the flow control and reply shapes a
// controller may give.

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "device/CQX742.h"
#include "device/CQX742J.h"
#include "e2e/SimRig.h"
#include "platform/ISerialPortControl.h"
#include "serial/ModMsComm.h"
#include "support/QuickLine.h"

namespace {
const QStringList kPaced = {QStringLiteral("--baud"), QStringLiteral("38400")};
constexpr int kTranscriptWaitMs = 3000;

// The transcript's received lines ("<"), in order, without their time stamps.
QStringList Received(const QString& log) {
    QStringList lines;
    static const QRegularExpression entry(QStringLiteral("^\\S+ \\S+ < (.*)$"),
                                          QRegularExpression::MultilineOption);
    for (auto it = entry.globalMatch(log); it.hasNext();)
        lines << it.next().captured(1);
    return lines;
}

// Index of the first of steps at or after from, each after the one before; -1 when out of order.
int InOrder(const QString& log, const QStringList& steps, int from = 0) {
    int at = from;
    for (const QString& step : steps) {
        const int next = log.indexOf(step, at);
        if (next < 0) return -1;
        at = next + 1;
    }
    return at;
}

constexpr int kLastReplyMs = 200;  // a queued status reply is on the line by then

// True once the controller has answered every status query it was sent.
bool AllQueriesAnswered(const SimRig& rig, int ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QString log = rig.Transcript();
        const int answered =
            log.count(QLatin1String("> R<CR><LF>")) + log.count(QLatin1String("> B<CR><LF>"));
        if (answered == log.count(QLatin1String("< !:<CR><LF>"))) return true;
        if (clock.elapsed() >= ms) return false;
        QTest::qWait(SimRig::kPollMs);
    }
}

QByteArray CardText(int lines) {
    QByteArray text("[Plan]\r\n");
    for (int n = 0; n < lines; ++n)
        text += QByteArray::number(n) + ",G01," + QByteArray::number(n % 50) + ",0,0,,,2,\r\n";
    return text;
}

}  // namespace

class tst_SimProtocol : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    // One session of the tool's commands; then the order and framing of what the controller got.
    void sessionAsTheControllerSeesIt() {
        QTemporaryDir card;
        QVERIFY(card.isValid());
        const QByteArray cardText = CardText(800);  // about 17 KB: 4.5 s on the line
        {
            QFile f(card.filePath(QStringLiteral("3.csv")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(cardText);
        }
        SimRig rig(kPaced + QStringList{QStringLiteral("--card"), card.path()});
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(10);

        // Two connection tests: each one opens the link and then switches the echo off.
        for (int i = 0; i < 2; ++i)
            QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
        QVERIFY2(rig.WaitTranscript(QStringLiteral("# parameter 1 = OFF"), kTranscriptWaitMs),
                 qPrintable(rig.Transcript()));

        // A card read longer than many reply time-outs: the time-out limits the silence between
        // arrivals, not the whole reply.
        const QString local = card.filePath(QStringLiteral("local.csv"));
        QElapsedTimer clock;
        clock.start();
        const QString read = rig.dev->UploadPlanCF(3, local);
        QVERIFY2(clock.elapsed() > 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(read, QString::fromLatin1(cardText.mid(8)));

        // Home returns with axis 2 reversed, one axis and all three.
        rig.dev->Axes(2)->SetReverseOrigin(true);
        const bool axisHome = rig.dev->Axes(2)->ReturnH();
        const bool allHome = rig.dev->ReturnH();
        rig.dev->Axes(2)->SetReverseOrigin(false);
        QVERIFY(axisHome);
        QVERIFY(allHome);

        // A program written, run to its end, and the parameter block written back.
        PlanEndWatch watch;
        rig.dev->SetPlanObserver(&watch);
        QVERIFY(rig.dev->DownloadPlan(5, QStringLiteral("0,G04,,,,,,,100\r\n1,END,,,,,,,\r\n")));
        QVERIFY(rig.dev->StartPlan(5));
        QTRY_COMPARE_WITH_TIMEOUT(watch.calls, 1, 5000);
        rig.dev->SetPlanObserver(nullptr);
        QVERIFY2(rig.dev->GetMEMSW(), qPrintable(rig.dev->ErrMsg()));
        QVERIFY2(rig.dev->SetMEMSW(), qPrintable(rig.dev->ErrMsg()));
        QVERIFY2(
            rig.WaitTranscript(QStringLiteral("# parameter block: 67 values received"), kTranscriptWaitMs),
            qPrintable(rig.Transcript()));
        rig.Stop();

        const QString log = rig.Transcript();
        // "F:M1D" and "OFF" after each connection test's status query; each test opened the link.
        QVERIFY2(log.count(QLatin1String("# link opened")) >= 2, qPrintable(log));
        int at = 0;
        for (int i = 0; i < 2; ++i) {
            at = InOrder(log, {"< !:<CR><LF>", "< F:M1D<CR><LF>", "< OFF<SUB>"}, at);
            QVERIFY2(at > 0, qPrintable(log));
        }
        QVERIFY2(InOrder(log, {"< P:P3<CR><LF>", "< F:PCS<CR><LF>", "< F:PCU<CR><LF>"}, at) > 0,
                 qPrintable(log));
        QVERIFY2(InOrder(log, {"< H:2-<CR><LF>", "< H:W+-+<CR><LF>"}, at) > 0, qPrintable(log));
        QVERIFY2(InOrder(log,
                         {"< F:P5D<CR><LF>", "< P:R<CR><LF>", "< P:P5<CR><LF>", "< P:C1<CR><LF>",
                          "< P:S<CR><LF>", "> COMP<CR><LF>", "< P:H<CR><LF>"},
                         at) > 0,
                 qPrintable(log));
        // Every command line ends with CR LF; after a block's Ctrl-Z only the next command comes.
        for (const QString& line : Received(log)) {
            const bool block = line.endsWith(QLatin1String("<SUB>"));
            QVERIFY2(block || line.endsWith(QLatin1String("<CR><LF>")) || line.endsWith(QLatin1String(")")),
                     qPrintable(line));
        }
        for (const char* note :
             {"# refused", "# out of order", "# line without CR", "# empty line", "# stray Ctrl-Z"})
            QVERIFY2(!log.contains(QLatin1String(note)), qPrintable(note + (": " + log)));
    }

    // A program larger than the pseudo-terminal holds goes out at the line's pace: the writes
    // wait for the controller's flow control, and the status query after them is answered at once.
    void pacedWriteWaitsForTheLine() {
        SimRig rig(kPaced);
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(10);
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
        // Three pieces of the output buffer, far more than the pseudo-terminal and the
        // controller's buffer hold.
        QString program;
        while (program.size() < 2 * kOpenOutBufferSize + 1000)
            program += QStringLiteral("%1,G01,1,2,3,,,2,\r\n").arg(program.size());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.dev->DownloadPlan(1, program));
        // 17 KB at 3840 bytes a second: most of it is written only as the line takes it.
        QVERIFY2(clock.elapsed() > 3000, qPrintable(QString::number(clock.elapsed())));
        // The wait's status queries queued up behind the data: their late replies are still on
        // the way when it ends, and the tool reads the next reply as the first line that comes
        // (a known tool fault, see the session notes). Let them all arrive before reading back.
        QVERIFY2(AllQueriesAnswered(rig, 10000), qPrintable(rig.Transcript()));
        QTest::qWait(kLastReplyMs);
        QCOMPARE(rig.dev->UploadPlan(1), program);
    }

    // A held line: the write waits out its limit instead of pretending to succeed.
    void heldLineRunsOutTheWriteLimit() {
        SimRig rig(kPaced + QStringList{QStringLiteral("--fault-hold"), QStringLiteral("forever"),
                                        QStringLiteral("--after"), QStringLiteral("2")});
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(2);
        // The hold begins inside the connection test's parameter block, whose bytes then wait in
        // the driver's queue: that write runs out the limit too.
        SetWriteTimeoutMs(2000);
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
        QVERIFY2(rig.WaitTranscript(QStringLiteral("line held for ever"), kTranscriptWaitMs),
                 qPrintable(rig.Transcript()));
        QString program;
        while (program.size() < 30000)
            program += QStringLiteral("%1,G01,1,2,3,,,2,\r\n").arg(program.size());
        QElapsedTimer clock;
        clock.start();
        rig.dev->DownloadPlan(1, program);
        const qint64 took = clock.elapsed();
        SetWriteTimeoutMs(0);
        QCOMPARE(CommError, -1);
        QVERIFY2(took >= 2000 && took < 20000, qPrintable(QString::number(took)));
    }

    // Shapes of replies a controller may give that the tool takes as the plain ones: a session of
    // moves, positions, parameters, a program written and read, a card read and a run.
    void replyShapesAccepted_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("status text") << QStringList{"--reply-status-text"};
        QTest::newRow("sign first") << QStringList{"--reply-position", "sign-first"};
        QTest::newRow("zeros") << QStringList{"--reply-position", "zeros"};
        QTest::newRow("plus") << QStringList{"--reply-position", "plus"};
        QTest::newRow("parameter blanks") << QStringList{"--reply-parameter-blanks"};
        QTest::newRow("no final line end") << QStringList{"--reply-no-final-line-end"};
        QTest::newRow("stray lines") << QStringList{"--reply-stray"};
        QTest::newRow("text before COMP") << QStringList{"--reply-text-before-comp"};
        QTest::newRow("late COMP") << QStringList{"--reply-late-comp"};
    }

    void replyShapesAccepted() {
        QFETCH(QStringList, args);
        QTemporaryDir card;
        QVERIFY(card.isValid());
        const QByteArray cardText = CardText(20);
        {
            QFile f(card.filePath(QStringLiteral("4.csv")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(cardText);
        }
        SimRig rig(args + QStringList{QStringLiteral("--card"), card.path()});
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(5);
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
        QVERIFY(rig.dev->Move(-1234, 56, 0));
        QVERIFY(!rig.dev->IsBusy());
        int p1 = 0, p2 = 0, p3 = 7;
        QVERIFY(rig.dev->GetPosition(p1, p2, p3));
        QCOMPARE(QList<int>({p1, p2, p3}), QList<int>({-1234, 56, 0}));
        QVERIFY2(rig.dev->GetMEMSW(), qPrintable(rig.dev->ErrMsg()));
        QCOMPARE(rig.dev->MEMSW(1), QStringLiteral("HI"));
        const QString program = QStringLiteral("0,G04,,,,,,,100\r\n1,END,,,,,,,\r\n");
        QVERIFY(rig.dev->DownloadPlan(2, program));
        QCOMPARE(rig.dev->UploadPlan(2), program);
        // Known tool fault: the size request reads the line that follows "P:P" n, whatever it is.
        QEXPECT_FAIL("stray lines", "a stray line after P:P is taken for the card file size", Abort);
        QCOMPARE(rig.dev->UploadPlanCF(4, card.filePath(QStringLiteral("local.csv"))),
                 QString::fromLatin1(cardText.mid(8)));

        PlanEndWatch watch;
        rig.dev->SetPlanObserver(&watch);
        QVERIFY(rig.dev->StartPlan(2));
        QTRY_COMPARE_WITH_TIMEOUT(watch.calls, 1, 5000);
        QVERIFY2(watch.received.contains(QStringLiteral("COMP")), qPrintable(watch.received));
        QTest::qWait(500);  // whatever follows the end reaches nobody
        QCOMPARE(watch.calls, 1);
        rig.dev->SetPlanObserver(nullptr);
        QVERIFY(rig.dev->WaitNotBusy());
        // A late second "COMP" must not be read as the next exchange's reply.
        QCOMPARE(rig.dev->GetFirmwareVerion(), QStringLiteral("QX-742 SIMULATOR Ver1.00"));
    }

    // A card read cancelled while the controller still sends: the next command gets its own reply.
    void cancelledCardReadLeavesTheLineClean_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("stops at once") << QStringList();
        QTest::newRow("bytes after the stop") << QStringList{"--reply-card-after-stop"};
    }

    void cancelledCardReadLeavesTheLineClean() {
        QFETCH(QStringList, args);
        QTemporaryDir card;
        QVERIFY(card.isValid());
        {
            QFile f(card.filePath(QStringLiteral("1.csv")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(CardText(2000));
        }
        SimRig rig(kPaced + args + QStringList{QStringLiteral("--card"), card.path()});
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(5);
        QVERIFY2(rig.dev->ConnectTest(), qPrintable(rig.dev->ErrMsg()));
        CancelRequested = false;
        QTimer::singleShot(1000, [] { CancelRequested = true; });
        const QString read = rig.dev->UploadPlanCF(1, card.filePath(QStringLiteral("local.csv")));
        const bool cancelled = CancelRequested;
        CancelRequested = false;
        QVERIFY(read.isEmpty());
        QVERIFY(cancelled);
        QVERIFY2(rig.WaitTranscript(QStringLiteral("stopped by Ctrl-C"), kTranscriptWaitMs),
                 qPrintable(rig.Transcript()));
        // Known tool fault: only what arrived within 100 ms of the Ctrl-C is discarded.
        QEXPECT_FAIL("bytes after the stop", "card bytes after the settle time reach the next reply", Abort);
        QCOMPARE(rig.dev->GetFirmwareVerion(), QStringLiteral("QX-742 SIMULATOR Ver1.00"));
        QCOMPARE(rig.dev->IsBusyEx(), 0);
    }
};

QTEST_MAIN(tst_SimProtocol)
#include "tst_SimProtocol.moc"
