// Split execution and the firmware update against the simulated controller on a pseudo-terminal.

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "device/CQX742.h"
#include "e2e/SimRig.h"
#include "firmware/CQX742WaitROMCOMP.h"
#include "platform/ISerialPortControl.h"
#include "programs/PlanFileCutter.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"
#include "support/QuickLine.h"
#include "support/TestFiles.h"

namespace {

constexpr int kTranscriptWaitMs = 5000;
constexpr int kOkWaitMs = 30000;  // the simulator reports "OK" a second after the data

// Where each of `marks` appears in the transcript, in order; -1 from the first one missing.
int InOrder(const QString& transcript, const QStringList& marks, QString* missing) {
    int at = 0;
    for (const QString& m : marks) {
        at = transcript.indexOf(m, at);
        if (at < 0) {
            *missing = m;
            return -1;
        }
        at += m.size();
    }
    return at;
}

}  // namespace

class tst_SimSplitRun : public QObject {
    Q_OBJECT

    QTemporaryDir mDir;
    ShortConnectPause mPause;

    bool Connect(SimRig& rig, bool fastLine = false) {
        if (!rig.Start()) return false;
        if (fastLine) UseFastLine(*rig.dev);
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(10);
        return rig.dev->ConnectTest();
    }

private slots:
    void init() { CancelRequested = false; }

    // Three pieces: holders 1, 2, 1; piece 2 stored while piece 1 runs; the added lines on the wire.
    void threePieces() {
        SimRig rig;
        // 150 KB would take 40 s at the controller's line rate; the order of things is the same.
        QVERIFY2(Connect(rig, true), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        const QString file = mDir.filePath(QStringLiteral("job.csv"));
        QVERIFY(!WriteTestFile(file, "[Plan]\r\n" + TimedProgram(750, 200)).isEmpty());  // 150000 bytes
        QVERIFY2(rig.dev->DoPlanFromFile(file), qPrintable(rig.dev->ErrMsg()));
        QVERIFY(rig.WaitTranscript(QStringLiteral("< P:H<CR><LF>"), kTranscriptWaitMs));
        const QString t = rig.Transcript();
        QString missing;
        // Each piece is stored before its holder is started, the next one while the last runs (a
        // piece whose transfer outlasts the run may be stored after that run ended) ...
        const QStringList storedFirst = {
            QStringLiteral("< P:R<CR><LF>"),       QStringLiteral("< P:C1<CR><LF>"),
            QStringLiteral("# program 1 stored"),  QStringLiteral("< P:P1<CR><LF>"),
            QStringLiteral("< P:S<CR><LF>"),       QStringLiteral("# program 2 stored"),
            QStringLiteral("< P:P2<CR><LF>"),      QStringLiteral("< P:S<CR><LF>"),
            QStringLiteral("# program 1 stored"),  QStringLiteral("< P:P1<CR><LF>"),
            QStringLiteral("< P:S<CR><LF>"),       QStringLiteral("< P:H<CR><LF>")};
        QVERIFY2(InOrder(t, storedFirst, &missing) >= 0, qPrintable(missing + QStringLiteral("\n") + t.right(3000)));
        // ... and no holder starts before the one before it has finished.
        const QStringList finished = {
            QStringLiteral("< P:S<CR><LF>"),         QStringLiteral("# program 1 finished"),
            QStringLiteral("< P:P2<CR><LF>"),        QStringLiteral("< P:S<CR><LF>"),
            QStringLiteral("# program 2 finished"),  QStringLiteral("< P:P1<CR><LF>"),
            QStringLiteral("< P:S<CR><LF>"),         QStringLiteral("# program 1 finished"),
            QStringLiteral("< P:H<CR><LF>")};
        QVERIFY2(InOrder(t, finished, &missing) >= 0, qPrintable(missing + QStringLiteral("\n") + t.right(3000)));
        QCOMPARE(t.count(QStringLiteral("< P:S<CR><LF>")), 3);
        // Each holder stored its piece whole, added lines included.
        QTemporaryDir pieces;
        QStringList sizes;
        for (const QString& piece : PlanCut::Cut(file, pieces.path()))
            sizes << QString::number(PlanCut::WireText(piece).size());
        QCOMPARE(sizes.size(), 3);
        QStringList stored;
        QRegularExpression storedNote(QStringLiteral("# program [12] stored: (\\d+) bytes"));
        for (auto it = storedNote.globalMatch(t); it.hasNext();)
            stored << it.next().captured(1);
        QCOMPARE(stored, sizes);
        QVERIFY(!t.contains(QStringLiteral("< P:E")));
    }

    // The image arrives whole, byte for byte as the controller counts it, and "OK" ends the update.
    void firmwareUpdate() {
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--rom-size"),
                    QStringLiteral("20000")});
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        const QString rom = mDir.filePath(QStringLiteral("fw.rom"));
        QVERIFY(!WriteTestFile(rom, AllByteValues(20000)).isEmpty());
        // A missed "OK" fails here rather than after the five minutes an operator waits.
        SetROMCompletionTimeoutMs(kOkWaitMs);
        const bool ok = rig.dev->WriteROMData(rom);
        SetROMCompletionTimeoutMs(0);
        QVERIFY2(ok, qPrintable(rig.dev->ErrMsg()));
        QVERIFY(!CancelRequested);
        QVERIFY(rig.Transcript().contains(QStringLiteral("# firmware data ended: 20000 bytes")));
        QCOMPARE(rig.resource->HandleObj(0), nullptr);
        // The line serves the next command.
        QVERIFY(!rig.dev->IsBusy());
        QVERIFY(rig.dev->GetFirmwareVerion().startsWith(QStringLiteral("QX-742")));
    }

    // A controller that does not start the update, or does not report its end: the message, and
    // the port's handler and threshold released.
    void firmwareNotCompleted_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("no Started") << QStringLiteral("--fault-no-started")
                                    << QStringLiteral("ROMデータの書き込みに失敗しました。");
        QTest::newRow("no OK") << QStringLiteral("--fault-no-ok")
                               << QStringLiteral("ROMデータの更新に失敗しました。");
    }
    void firmwareNotCompleted() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), fault});
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        const QString rom = mDir.filePath(QStringLiteral("fw3.rom"));
        QVERIFY(!WriteTestFile(rom, AllByteValues(3000)).isEmpty());
        SetROMCompletionTimeoutMs(4000);
        const bool ok = rig.dev->WriteROMData(rom);
        SetROMCompletionTimeoutMs(0);
        QVERIFY(!ok);
        QCOMPARE(rig.dev->ErrMsg(), message);
        QCOMPARE(rig.resource->HandleObj(0), nullptr);
        QCOMPARE(rig.dev->COMObj()->RThreshold(), 0);
    }

    // Cancelled during the data: the rest is not sent, the handler is gone.
    void firmwareCancelledMidData() {
        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--rom-size"),
                    QStringLiteral("40960")});
        QVERIFY2(Connect(rig), qPrintable(rig.Error() + rig.dev->ErrMsg()));
        const QString rom = mDir.filePath(QStringLiteral("fw2.rom"));
        QVERIFY(!WriteTestFile(rom, AllByteValues(5 * 8192)).isEmpty());
        // Cancelled once the first piece has gone out; the restart request is then closed.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::allWidgets()) {
                auto* d = qobject_cast<frmCommTransfer*>(w);
                if (!d || !d->isVisible()) continue;
                if (d->cmdCancel->text() == QStringLiteral("閉じる"))
                    d->cmdCancel->click();
                else if (d->prgStatus->value() >= 1)
                    CancelRequested = true;
            }
        });
        poll.start(5);
        QVERIFY2(rig.dev->WriteROMData(rom), qPrintable(rig.dev->ErrMsg()));
        QVERIFY(CancelRequested);
        QVERIFY(rig.WaitTranscript(QStringLiteral("# firmware data ended"), kTranscriptWaitMs));
        // The pieces up to the cancel, the one under way cut there, and not the rest.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("# firmware data ended: (\\d+) bytes")).match(rig.Transcript());
        QVERIFY(m.hasMatch());
        const int received = m.captured(1).toInt();
        QVERIFY2(received >= 8192 && received < 5 * 8192, qPrintable(m.captured(0)));
        QVERIFY(rig.dev->NeedsRestart());
        QCOMPARE(rig.resource->HandleObj(0), nullptr);
        QCOMPARE(rig.dev->COMObj()->RThreshold(), 0);
    }
};

QTEST_MAIN(tst_SimSplitRun)
#include "tst_SimSplitRun.moc"
