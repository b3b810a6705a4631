/*
 * Tests CQX742 program transfers: DownloadPlan, UploadPlan from a holder, and UploadPlanCF, which
 * reads a card file and may show the frmCommTransfer progress dialog. Rig's responder plays the
 * controller from its fields. It answers "F:PCS" with cardSizeLine and "F:PCU" with cardFile, plus
 * Ctrl-Z unless cardCut is set, recording the visible dialog's bar maximum and status at that
 * moment. Any other "F:P…U" gets holderReply. The slots check the bytes written, the returned
 * text, ErrMsg, that a failed read leaves the local file unchanged, the dialog size threshold and
 * cancellation. CancelRequested and CommError are globals, so init resets both.
 */
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "device/CQX742.h"
#include "platform/MemorySerialPort.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"
#include "support/MemoryPorts.h"
#include "support/QuickLine.h"
#include "support/TestFiles.h"

// A controller on COM1 whose far end answers the transfer commands from a script.
struct Rig {
    MemoryPorts ports;
    MemorySerialPort* port = ports.Port(1);
    std::unique_ptr<CQX742> dev = std::make_unique<CQX742>();
    QByteArray cardFile;      // answered to "F:PCU", followed by Ctrl-Z unless cardCut
    QByteArray cardSizeLine;  // answered to "F:PCS"
    QByteArray holderReply;   // answered to "F:P<n>U"
    bool cardCut = false;
    int dialogMaximum = -1;  // bar maximum of the progress dialog while the card is sent, -1: none
    QString dialogStatus;

    Rig() {
        OpenPort(port, 38400, QStringLiteral("N"), 8, 1, 2);
        port->SetResponder(MemorySerialPort::LineResponder([this](const QByteArray& line) -> QByteArray {
            // A null cardSizeLine means no reply at all; otherwise the line is sent with CR LF.
            if (line == "F:PCS") return cardSizeLine.isNull() ? QByteArray() : cardSizeLine + "\r\n";
            if (line == "F:PCU") {
                // The dialog is looked for when the file request arrives, so dialogMaximum shows
                // whether it was already up before any data was sent.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<frmCommTransfer*>(w); d && d->isVisible()) {
                        dialogMaximum = d->prgStatus->maximum();
                        dialogStatus = d->lblStatus->text();
                    }
                return cardCut ? cardFile : cardFile + '\x1a';
            }
            // This must come after the "F:PCU" check, because that command also starts with "F:P"
            // and ends with "U".
            if (line.startsWith("F:P") && line.endsWith("U")) return holderReply;
            return QByteArray();
        }));
        // Drops whatever was written while opening, so each test sees only its own commands.
        port->TakeWritten();
    }
};

class TestPlanTransfer : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void init() {
        CancelRequested = false;
        CommError = 0;
    }

    void downloadSendsCommandTextAndEndMark_data() {
        QTest::addColumn<int>("plan");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("holder 0") << 1 << QByteArray("F:P1D\r\n");
        QTest::newRow("holder F") << 16 << QByteArray("F:P16D\r\n");
    }
    void downloadSendsCommandTextAndEndMark() {
        QFETCH(int, plan);
        QFETCH(QByteArray, command);
        Rig rig;
        QVERIFY(rig.dev->DownloadPlan(plan, QStringLiteral("1,G90,,,,,,,\r\n2,END,,,,,,,\r\n")));
        // The command carries the plan number in decimal, followed by the text sent verbatim and a
        // Ctrl-Z end mark.
        QCOMPARE(rig.port->TakeWritten(), command + "1,G90,,,,,,,\r\n2,END,,,,,,,\r\n\x1a");
    }

    void downloadOfEmptyTextSendsNothing() {
        Rig rig;
        // Empty text counts as success and writes nothing, not even the command.
        QVERIFY(rig.dev->DownloadPlan(3, QString()));
        QVERIFY(rig.port->Written().isEmpty());
    }

    // A write that never reached the line must not be taken for a success.
    void downloadFailsWhenTheLineFails() {
        Rig rig;
        rig.port->FailWrite(ErrNo::PortWrite);
        QVERIFY(!rig.dev->DownloadPlan(1, QStringLiteral("1,END,,,,,,,\r\n")));
        QVERIFY2(rig.dev->ErrMsg().startsWith(QStringLiteral("[CQX742_DownloadPlan] 8015:")),
                 qPrintable(rig.dev->ErrMsg()));

        // A closed port must also fail with a message.
        Rig closed;
        ClosePort(closed.port);
        QVERIFY(!closed.dev->DownloadPlan(1, QStringLiteral("1,END,,,,,,,\r\n")));
        QVERIFY(!closed.dev->ErrMsg().isEmpty());
    }

    // The progress dialog clears the cancel request when it closes; the write must still report it.
    void cancelledLongWriteStaysCancelled() {
        Rig rig;
        // Long enough that the write is still in progress, with the dialog open, when Cancel is
        // clicked.
        const QString text(20000, QLatin1Char('1'));
        QTimer presser;
        QObject::connect(&presser, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<frmCommTransfer*>(w); d && d->isVisible()) {
                    d->cmdCancel->click();
                    presser.stop();
                }
        });
        // A zero-interval timer fires from the event loop that runs while the dialog is open. It
        // clicks Cancel once the dialog is visible.
        presser.start(0);
        // A cancelled download still returns true, keeps CancelRequested set, sends only part of
        // the text and still ends with the end mark.
        QVERIFY(rig.dev->DownloadPlan(1, text));
        QVERIFY(CancelRequested);
        const QByteArray sent = rig.port->TakeWritten();
        QVERIFY(sent.size() < 20000);
        QVERIFY(sent.endsWith('\x1a'));
        CancelRequested = false;
    }

    void uploadReplies_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("errMsgSet");
        // A missing final CR LF is added. No reply gives an empty result with no error. Text
        // without the Ctrl-Z end mark gives an empty result and sets ErrMsg.
        QTest::newRow("CR LF added") << QByteArray("1,CM,,,,,,,\x1a") << "1,CM,,,,,,,\r\n" << false;
        QTest::newRow("CR LF kept") << QByteArray("1,CM,,,,,,,\r\n\x1a") << "1,CM,,,,,,,\r\n" << false;
        QTest::newRow("no reply") << QByteArray() << "" << false;
        QTest::newRow("cut short") << QByteArray("1,G90,,,,,,,\r\n2,G0") << "" << true;
    }
    void uploadReplies() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QFETCH(bool, errMsgSet);
        Rig rig;
        rig.holderReply = reply;
        QCOMPARE(rig.dev->UploadPlan(4), expected);
        QCOMPARE(rig.port->TakeWritten(), QByteArray("F:P4U\r\n"));
        QCOMPARE(!rig.dev->ErrMsg().isEmpty(), errMsgSet);
    }

    void cardReadKeepsFileAndDropsHeader() {
        QTemporaryDir dir;
        const QString local = dir.filePath("card.csv");
        Rig rig;
        rig.cardFile = "[Plan]\r\n1,G90,,,,,,,\r\n2,END,,,,,,,\r\n";
        rig.cardSizeLine = QByteArray::number(rig.cardFile.size());
        // Plan 3 is selected with P:P3, then the size is asked for and the file requested. The
        // returned text drops the "[Plan]" line, while the local file keeps every byte. A file
        // this small shows no dialog.
        QCOMPARE(rig.dev->UploadPlanCF(3, local), QStringLiteral("1,G90,,,,,,,\r\n2,END,,,,,,,\r\n"));
        QCOMPARE(rig.port->TakeWritten(), QByteArray("P:P3\r\nF:PCS\r\nF:PCU\r\n"));
        QCOMPARE(ReadTestFile(local), rig.cardFile);
        QCOMPARE(rig.dialogMaximum, -1);
    }

    void cardReadFailures_data() {
        QTest::addColumn<QByteArray>("sizeLine");
        QTest::addColumn<QString>("errMsgStart");
        // The 14-byte card file is answered with no size, with text that is not a number (tag and
        // code 13), or with a size of 99.
        QTest::newRow("no size") << QByteArray() << "ファイルサイズが取得できません。";
        QTest::newRow("size not a number") << QByteArray("abc") << "[CQX742_UploadPlanCF] 13:";
        QTest::newRow("size differs") << QByteArray("99") << "受信ファイルサイズがCFカード側と一致しません。";
    }
    void cardReadFailures() {
        QFETCH(QByteArray, sizeLine);
        QFETCH(QString, errMsgStart);
        QTemporaryDir dir;
        Rig rig;
        rig.cardFile = "1,END,,,,,,,\r\n";
        rig.cardSizeLine = sizeLine;
        // Every failure returns an empty string.
        QCOMPARE(rig.dev->UploadPlanCF(1, dir.filePath("x.csv")), QString());
        QVERIFY2(rig.dev->ErrMsg().startsWith(errMsgStart), qPrintable(rig.dev->ErrMsg()));
    }

    // Silence before the end mark: the read is complete when the reported size arrived; otherwise
    // it fails and the old file stays as it was.
    void cardReadEndedBySilence_data() {
        QTest::addColumn<int>("extraSize");
        QTest::newRow("all of the reported size") << 0;
        QTest::newRow("short of the reported size") << 1;
    }
    void cardReadEndedBySilence() {
        QFETCH(int, extraSize);
        QTemporaryDir dir;
        const QString local = dir.filePath("kept.csv");
        {
            QFile old(local);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        Rig rig;
        rig.cardFile = "[Plan]\r\n1,G90,,,,,,,\r\n";
        rig.cardCut = true;
        // With extraSize 0, silence comes only after the full reported size, so the read succeeds.
        // With 1, one byte is missing: the read fails and "old" is kept.
        rig.cardSizeLine = QByteArray::number(rig.cardFile.size() + extraSize);
        if (extraSize == 0) {
            QCOMPARE(rig.dev->UploadPlanCF(1, local), QStringLiteral("1,G90,,,,,,,\r\n"));
            QCOMPARE(ReadTestFile(local), rig.cardFile);
            return;
        }
        QCOMPARE(rig.dev->UploadPlanCF(1, local), QString());
        QCOMPARE(rig.dev->ErrMsg(), QStringLiteral("受信ファイルサイズがCFカード側と一致しません。"));
        QCOMPARE(ReadTestFile(local), QByteArray("old"));
    }

    // Large files stream through a bounded buffer and show the progress dialog above 16384 bytes.
    void cardReadProgressThreshold_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("maximum");
        // The bar maximum matches one step per 16384 bytes, rounded up: 16385 gives 2 and 40000
        // gives 3. 16384 bytes or fewer show no dialog.
        QTest::newRow("16384: no dialog") << 16384 << -1;
        QTest::newRow("16385: two steps") << 16385 << 2;
        QTest::newRow("40000") << 40000 << 3;
    }
    void cardReadProgressThreshold() {
        QFETCH(int, size);
        QFETCH(int, maximum);
        QTemporaryDir dir;
        const QString local = dir.filePath("big.csv");
        Rig rig;
        QByteArray content;
        // Numbered rows are repeated and then cut to exactly size bytes. With no "[Plan]" line,
        // the returned text is as long as the file.
        for (int i = 1; content.size() < size; ++i)
            content += QByteArray::number(i) + ",G01,1,2,,,,100,\r\n";
        content.truncate(size);
        rig.cardFile = content;
        rig.cardSizeLine = QByteArray::number(size);
        QCOMPARE(rig.dev->UploadPlanCF(1, local).size(), size);
        QCOMPARE(rig.dialogMaximum, maximum);
        QCOMPARE(ReadTestFile(local), content);
        // The status shows the size with thousands separators.
        if (size == 40000) QVERIFY(rig.dialogStatus.endsWith(QStringLiteral("Size: 40,000Byte")));
        // No progress dialog may remain as a top-level widget after the read.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<frmCommTransfer*>(w));
    }

    // A read that never reached its end mark leaves the file that was there before.
    void cardReadCancel() {
        QTemporaryDir dir;
        const QString local = dir.filePath("c.csv");
        {
            QFile old(local);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[Plan]\r\n1,END,,,,,,,\r\n");
        }
        Rig rig;
        // Only 20000 of the reported 50000 bytes arrive, and the rest never comes.
        rig.cardFile = QByteArray(20000, 'x');
        rig.cardCut = true;  // the rest never comes
        rig.cardSizeLine = "50000";
        // After 150 ms a cancel is requested, and 30 ms later the peer sends late bytes. The read
        // must stop well before the silence time-out and consume those bytes.
        QTimer::singleShot(150, [&] {
            CancelRequested = true;
            rig.port->PeerWriteAfter(30, "late data");
        });
        QElapsedTimer t;
        t.start();
        QCOMPARE(rig.dev->UploadPlanCF(1, local), QString());
        QVERIFY(t.elapsed() < 900);  // well inside the 1 s silence time-out
        QCOMPARE(rig.dev->ErrMsg(), QStringLiteral("受信ファイルサイズがCFカード側と一致しません。"));
        QCOMPARE(ReadTestFile(local), QByteArray("[Plan]\r\n1,END,,,,,,,\r\n"));
        // A Ctrl-C byte (0x03) must follow the file request when the read is cancelled.
        QVERIFY(rig.port->TakeWritten().endsWith("F:PCU\r\n\x03"));
        QVERIFY(rig.port->PendingInput().isEmpty());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<frmCommTransfer*>(w));
        // CancelRequested is global and stays set after the cancel, so it is cleared here.
        CancelRequested = false;
    }
};

QTEST_MAIN(TestPlanTransfer)
#include "tst_PlanTransfer.moc"
