#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "programs/frmDoPlan.h"

#include "device/CQX742.h"
#include "platform/AppError.h"
#include "platform/System.h"
#include "programs/PlanFileCutter.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/QuickLine.h"
#include "support/SplitController.h"
#include "support/TestFiles.h"

namespace {

constexpr int kWatchdogMs = 30000;  // a run that hangs is cancelled by the test after this

QByteArray Program(int lines) {
    QByteArray out;
    for (int i = 1; i <= lines; ++i) {
        QByteArray line = QByteArray::number(i) + ",G01,10,20,,,,100,";
        out += line + QByteArray(28 - line.size(), '5') + "\r\n";
    }
    return out;
}

// The program lines of the started pieces, without the lines the cut added.
QByteArray ProgramOf(const QList<QByteArray>& texts) {
    QByteArray out;
    for (QByteArray t : texts) {
        if (t.startsWith(PlanCut::kContinueLine + "\r\n")) t.remove(0, PlanCut::kContinueLine.size() + 2);
        if (t.endsWith(PlanCut::kEndLine + "\r\n")) t.chop(PlanCut::kEndLine.size() + 2);
        out += t;
    }
    return out;
}

QStringList PieceFolders() {
    return QDir(Sys::TempFolder()).entryList({QStringLiteral("split-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace

class TestSplitRun : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    MemoryPorts* mPorts = nullptr;
    MemorySerialPort* mPort = nullptr;
    CQX742* mDev = nullptr;
    QTemporaryDir mDir;
    QTemporaryDir mOwnTemp;
    QString mFile;  // 150000 bytes: three pieces
    QStringList mFoldersSeen;
    bool mWatchdogFired = false;

    // Runs the file with a watchdog; remembers the folders of pieces that the run made.
    bool Run(const QString& file) {
        mWatchdogFired = false;
        mFoldersSeen.clear();
        const QStringList before = PieceFolders();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [this] {
            mWatchdogFired = true;
            CancelRequested = true;
        });
        QTimer spy;
        connect(&spy, &QTimer::timeout, [this, before] {
            for (const QString& f : PieceFolders())
                if (!before.contains(f) && !mFoldersSeen.contains(f)) mFoldersSeen << f;
        });
        spy.start(20);
        watchdog.start(kWatchdogMs);
        const bool ok = mDev->DoPlanFromFile(file);
        return ok;
    }

    void VerifyNoPiecesLeft() {
        for (const QString& f : mFoldersSeen)
            QVERIFY2(!QDir(Sys::TempFolder()).exists(f), qPrintable(f));
    }

private slots:
    void initTestCase() {
        // A temporary folder of this process's own: other tests running beside this one make and
        // remove piece folders of their own, which the leftover check must not see.
        QVERIFY(mOwnTemp.isValid());
        qputenv("TMPDIR", QFile::encodeName(mOwnTemp.path()));
        mPorts = new MemoryPorts;
        mPort = mPorts->Port(1);
        mDev = new CQX742;
        mDev->SetPortNumber(1);
        mPort->SetResponder(MemorySerialPort::LineResponder(
            [](const QByteArray& line) { return line == "!:" ? QByteArray("R\r\n") : QByteArray(); }));
        QVERIFY(mDev->ConnectTest());
        mFile = WriteTestFile(mDir.filePath(QStringLiteral("job.csv")), "[Plan]\r\n" + Program(5000));
        QVERIFY(!mFile.isEmpty());
    }
    void cleanupTestCase() {
        delete mDev;
        delete mPorts;
    }
    void init() {
        CancelRequested = false;
        CommError = 0;
        mPort->FailWrite(0);
        if (!mPort->PortOpen()) OpenPort(mPort, 38400, QStringLiteral("N"), 8, 1, 2);
        mPort->TakeWritten();
        mDev->SetStopTimeOut(60);
    }

    // Holders 1, 2, 1; each piece is written while the one before it runs; the controller is
    // asked for readiness before each start; the pieces together are the file's program.
    void threePiecesRunInTurn() {
        SplitController far(mPort);
        QVERIFY(Run(mFile));
        QVERIFY(!mWatchdogFired);
        const QList<QByteArray> expected = {"P:R",   "P:C1",    "F:P1D",   "<block>", "!:",   "P:P1",
                                            "P:S",   "F:P2D",   "<block>", "!:",      "P:P2", "P:S",
                                            "F:P1D", "<block>", "!:",      "P:P1",    "P:S",  "P:H"};
        QCOMPARE(far.commands, expected);
        QCOMPARE(far.startedHolders, (QList<int>{1, 2, 1}));
        QVERIFY(far.startedTexts[0].endsWith("9999999,END,,,,,,,\r\n"));
        QVERIFY(far.startedTexts[1].startsWith("1,CM,,,,,,,\r\n"));
        QVERIFY(far.startedTexts[1].endsWith("9999999,END,,,,,,,\r\n"));
        QVERIFY(far.startedTexts[2].startsWith("1,CM,,,,,,,\r\n"));
        QVERIFY(!far.startedTexts[0].contains("[Plan]"));
        QCOMPARE(ProgramOf(far.startedTexts), Program(5000));
        QVERIFY(!mFoldersSeen.isEmpty());
        VerifyNoPiecesLeft();
    }

    // A file within one holder runs unchanged from holder 1.
    void smallFileRunsAsItIs() {
        SplitController far(mPort);
        const QString file = WriteTestFile(mDir.filePath(QStringLiteral("small.csv")),
                                           "[Plan]\n1,G04,,,,,,,100\n2,END,,,,,,,\n");
        QVERIFY(Run(file));
        QCOMPARE(far.startedHolders, QList<int>{1});
        QCOMPARE(far.startedTexts[0], QByteArray("1,G04,,,,,,,100\r\n2,END,,,,,,,\r\n"));
        QCOMPARE(far.commands.last(), QByteArray("P:H"));
    }

    // A piece that reports its end before the next piece's transfer begins is not lost.
    void endReportedAtOnce() {
        SplitController far(mPort);
        far.compDelayMs = -1;
        QVERIFY(Run(mFile));
        QVERIFY2(!mWatchdogFired, "the run waited for an end that had come");
        QCOMPARE(far.startedHolders, (QList<int>{1, 2, 1}));
        QCOMPARE(far.commands.last(), QByteArray("P:H"));
    }

    // A cancel at each stage: what has not started never starts, what runs is stopped with "P:E"
    // (whose late reply is read, not left for the next query), and "P:H" always ends the run.
    // The held-line text fits its label whole at the width the window gives it.
    void heldLineTextShownWhole() {
        LineWaitNotice::Instance().SetHeld(true);
        frmDoPlan dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.lblHeld->text(), LineHeldText());
        QVERIFY(dialog.lblHeld->heightForWidth(dialog.lblHeld->width()) <= dialog.lblHeld->height());
        LineWaitNotice::Instance().SetHeld(false);
    }

    void cancel_data() {
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QList<QByteArray>>("tail");  // the commands after the trigger
        QTest::addColumn<int>("started");
        QTest::addColumn<int>("compDelayMs");  // a running piece outlasts the cancel
        QTest::newRow("while piece 1 is written")
            << QByteArray("F:P1D") << 1 << QList<QByteArray>{"<block>", "P:H"} << 0 << 50;
        QTest::newRow("while piece 2 is written")
            << QByteArray("F:P2D") << 1 << QList<QByteArray>{"<block>", "P:E", "P:H"} << 1 << 3000;
        QTest::newRow("while the controller stores piece 2")
            << QByteArray("!:") << 2 << QList<QByteArray>{"P:H"} << 1 << 50;
        QTest::newRow("while piece 2 runs")
            << QByteArray("P:S") << 2 << QList<QByteArray>{"P:E", "P:H"} << 2 << 3000;
    }
    void cancel() {
        QFETCH(QByteArray, at);
        QFETCH(int, occurrence);
        QFETCH(QList<QByteArray>, tail);
        QFETCH(int, started);
        QFETCH(int, compDelayMs);
        SplitController far(mPort);
        far.compDelayMs = compDelayMs;
        int triggerIndex = -1;
        far.onCommand = [&](const QByteArray& command, int count) {
            if (command == at && count == occurrence) {
                CancelRequested = true;
                triggerIndex = static_cast<int>(far.commands.size());
            }
        };
        QVERIFY(Run(mFile));
        QVERIFY(!mWatchdogFired);
        QVERIFY(CancelRequested);
        QVERIFY(triggerIndex > 0);
        QCOMPARE(far.commands.mid(triggerIndex), tail);
        QCOMPARE(far.startedHolders.size(), started);
        // Every started piece was a whole one.
        for (const QByteArray& t : far.startedTexts)
            QVERIFY(t.endsWith(PlanCut::kEndLine + "\r\n"));
        // The reply to "P:E" was read by the run: nothing is left to answer a later query.
        QTest::qWait(far.stopReplyDelayMs + 200);
        QCOMPARE(mPort->PendingInput(), QByteArray());
        VerifyNoPiecesLeft();
    }

    // Failures end the run as failures, with their description, and never start a partial piece.
    void writeFailureDuringTheNextPiece() {
        SplitController far(mPort);
        far.onCommand = [&](const QByteArray& command, int) {
            if (command == "F:P2D") mPort->FailWrite(ErrNo::PortWrite);
        };
        QVERIFY(!Run(mFile));
        QVERIFY(mDev->ErrMsg().startsWith(QStringLiteral("[CQX742_DownloadPlanFile] 8015:")));
        QCOMPARE(far.startedHolders, QList<int>{1});
        QVERIFY(!CancelRequested);
        VerifyNoPiecesLeft();
    }

    void lineGoneWhilePieceRuns() {
        SplitController far(mPort);
        far.onCommand = [&](const QByteArray& command, int count) {
            if (command == "P:P2") far.compDelayMs = 5000;  // piece 2 runs long
            if (command == "P:S" && count == 2)
                QTimer::singleShot(200, [this] { mPort->SetPortOpen(false); });
        };
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!Run(mFile));
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY2(mDev->ErrMsg().contains(QStringLiteral(":Operation valid only when the port is open")),
                 qPrintable(mDev->ErrMsg()));
        QVERIFY(!CancelRequested);
        QCOMPARE(far.startedHolders.size(), 2);
        VerifyNoPiecesLeft();
    }

    void controllerThatStaysBusyStartsNothing() {
        SplitController far(mPort);
        far.status = "B";
        mDev->SetStopTimeOut(1);
        QVERIFY(!Run(mFile));
        QCOMPARE(mDev->ErrMsg(), QStringLiteral("[CQX742_DoPlan] QX-742がBUSYのまま応答しません。"));
        QCOMPARE(far.Count("P:S"), 0);
        QCOMPARE(far.commands.last(), QByteArray("P:H"));
        VerifyNoPiecesLeft();
    }

    // Bad input: a clear message, nothing sent, nothing left behind.
    void badFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // null: not created
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QStringLiteral("none.csv") << QByteArray()
                                 << QStringLiteral("[CQX742_PlanFileCutter] 53:");
        QTest::newRow("empty")
            << QStringLiteral("empty.csv") << QByteArray("")
            << QStringLiteral("[CQX742_PlanFileCutter] プログラム・ファイルにプログラムがありません。 ");
        QTest::newRow("oversize line")
            << QStringLiteral("long.csv") << "1,G04,,,,,,," + QByteArray(70000, '1') + "\r\n"
            << QStringLiteral("[CQX742_PlanFileCutter] プログラムファイルの1行目が長すぎて");
        // The controller would end the piece at the Ctrl-Z and take the rest as unknown commands.
        QByteArray ctrlZ = "[Plan]\r\n" + Program(5000);
        ctrlZ.insert(ctrlZ.indexOf("\r\n1000,") + 2, '\x1a');
        QTest::newRow("Ctrl-Z before line 1000")
            << QStringLiteral("ctrlz.csv") << ctrlZ
            << QStringLiteral(
                   "[CQX742_PlanFileCutter] "
                   "プログラム・ファイルの1001行目に制御文字（0x1a）があるため、読み込めません。 ");
    }
    void badFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString file = mDir.filePath(name);
        if (!content.isNull()) QVERIFY(!WriteTestFile(file, content).isEmpty());
        const QStringList before = PieceFolders();
        QVERIFY(!Run(file));
        QVERIFY2(mDev->ErrMsg().startsWith(message), qPrintable(mDev->ErrMsg()));
        QCOMPARE(mPort->Written(), QByteArray());
        QCOMPARE(PieceFolders(), before);
    }
};

QTEST_MAIN(TestSplitRun)
#include "tst_SplitRun.moc"
