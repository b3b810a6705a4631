#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "device/CQX742.h"
#include "firmware/CQX742WaitROMCOMP.h"
#include "firmware/FirmwareUpdateCommand.h"
#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"
#include "support/MemoryPorts.h"
#include "support/TestFiles.h"

namespace {

// The controller's side of an update: "Started" (or the scripted answer) to "F:ROM", then every
// byte is data, answered with spinner characters; after a quiet spell "OK" comes, its two letters
// in separate arrivals among spinner characters.
class RomController {
public:
    explicit RomController(MemorySerialPort* port) : mPort(port) {
        port->SetResponder([this](MemorySerialPort&, const QByteArray& written) { Take(written); });
        mQuiet.setSingleShot(true);
        QObject::connect(&mQuiet, &QTimer::timeout, [this] {
            if (!sendOK) return;
            mPort->PeerWrite("|\b/\bO");
            mPort->PeerWriteAfter(30, "-\b\\\bK\r\n");
        });
    }

    QByteArray startedReply = "Started\r\n";
    QByteArray banner;  // sent this long after "Started", before any data
    int bannerAfterMs = 0;
    bool sendOK = true;
    int quietMs = 200;
    std::function<void(int piece)> onPiece;  // each arrival of data, counted from 1

    QByteArray request;  // what came before the data
    QByteArray data;
    int pieces = 0;
    qint64 msToData = -1;  // from the request to the first data

private:
    void Take(const QByteArray& written) {
        if (!mStarted) {
            request += written;
            if (request.endsWith("F:ROM\r\n")) {
                mStarted = true;
                if (!startedReply.isEmpty()) mPort->PeerWrite(startedReply);
                if (!banner.isEmpty()) mPort->PeerWriteAfter(bannerAfterMs, banner);
                mClock.start();
            }
            return;
        }
        if (data.isEmpty()) msToData = mClock.elapsed();
        data += written;
        ++pieces;
        mPort->PeerWrite("|\b");
        mQuiet.start(quietMs);
        if (onPiece) onPiece(pieces);
    }

    MemorySerialPort* mPort;
    QTimer mQuiet;
    QElapsedTimer mClock;
    bool mStarted = false;
};

frmCommTransfer* ProgressDialog() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<frmCommTransfer*>(w)) return d;
    return nullptr;
}

// Presses a button of the modal dialog named `dialog` once it is shown.
void PressWhenShown(const QString& dialog, const QString& button, bool* pressed = nullptr) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, dialog, button, pressed] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != dialog) return;
        if (auto* b = modal->findChild<QPushButton*>(button)) {
            timer->stop();
            timer->deleteLater();
            if (pressed) *pressed = true;
            b->click();
        }
    });
    timer->start(20);
}

}  // namespace

class TestFirmware : public QObject {
    Q_OBJECT

    MemoryPorts* mPorts = nullptr;
    MemorySerialPort* mPort = nullptr;
    CQX742* mDev = nullptr;
    QTemporaryDir mDir;

    QString RomFile(const QByteArray& content, const QString& name = QStringLiteral("fw.rom")) {
        return WriteTestFile(mDir.filePath(name), content);
    }

    // Every way out leaves the port to later commands and closes the progress dialog.
    void VerifyReleased() {
        QCOMPARE(mPorts->Resource().HandleObj(0), nullptr);
        QCOMPARE(mPort->RThreshold(), 0);
        QCOMPARE(ProgressDialog(), nullptr);
    }

private slots:
    void initTestCase() {
        mPorts = new MemoryPorts;
        mPort = mPorts->Port(1);
        mDev = new CQX742;
        mDev->SetPortNumber(1);
    }
    void cleanupTestCase() {
        delete mDev;
        delete mPorts;
    }
    void init() {
        CancelRequested = false;
        CommError = 0;
        SetROMCompletionTimeoutMs(0);
        if (mPort->PortOpen()) mPort->SetPortOpen(false);
        QVERIFY(OpenPort(mPort, 38400, QStringLiteral("N"), 8, 1, 2));
        mPort->TakeWritten();
        mPort->ClearLog();
    }

    // The image goes out byte for byte (NUL, Ctrl-Z and bytes above 0x7F included), in pieces of
    // the output buffer; the bar counts the pieces; "OK" assembled from two arrivals ends it.
    void imageSentByteForByte_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("one buffer") << 8192 << QList<int>{8192};
        QTest::newRow("one byte more") << 8193 << QList<int>{8192, 1};
        QTest::newRow("several buffers") << 3 * 8192 + 100 << QList<int>{8192, 8192, 8192, 100};
    }
    void imageSentByteForByte() {
        QFETCH(int, size);
        QFETCH(QList<int>, pieces);
        RomController far(mPort);
        int barMaximum = -1;
        far.onPiece = [&](int) {
            if (frmCommTransfer* d = ProgressDialog()) barMaximum = d->prgStatus->maximum();
        };
        const QByteArray rom = AllByteValues(size);
        QVERIFY(mDev->WriteROMData(RomFile(rom)));
        QCOMPARE(far.request, QByteArray("F:ROM\r\n"));
        QCOMPARE(far.data.size(), rom.size());
        QVERIFY(far.data == rom);
        std::vector<int> sizes = mPort->WriteSizes();
        QCOMPARE(QList<int>(sizes.begin() + 1, sizes.end()), pieces);
        QCOMPARE(barMaximum, int(pieces.size()));
        VerifyReleased();
    }

    // No "Started": no data, the write failure message.
    void requestNotAnswered_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("silence") << QByteArray();
        QTest::newRow("another text") << QByteArray("Error\r\n");
    }
    void requestNotAnswered() {
        QFETCH(QByteArray, reply);
        RomController far(mPort);
        far.startedReply = reply;
        QVERIFY(!mDev->WriteROMData(RomFile(AllByteValues(100))));
        QCOMPARE(mDev->ErrMsg(), QStringLiteral("ROMデータの書き込みに失敗しました。"));
        QCOMPARE(mPort->Written(), QByteArray("F:ROM\r\n"));
        VerifyReleased();
    }

    // The controller gets its 200 ms after "F:ROM" even when "Started" comes at once; what it sends
    // meanwhile (here a banner with "OK" in it, in two pieces) is read before the data and does not
    // count as the end of the update.
    void inputBeforeTheDataIsNoReport() {
        RomController far(mPort);
        far.startedReply = "Started";
        far.banner = "\r\nROM writer OK\r\n";
        far.bannerAfterMs = 80;
        far.sendOK = false;
        SetROMCompletionTimeoutMs(600);
        QVERIFY(!mDev->WriteROMData(RomFile(AllByteValues(100))));
        QCOMPARE(mDev->ErrMsg(), QStringLiteral("ROMデータの更新に失敗しました。"));
        QVERIFY2(far.msToData >= CQX742WaitROMCOMP::kStartedWaitMs,
                 qPrintable(QString::number(far.msToData)));
        QCOMPARE(far.data, AllByteValues(100));
        VerifyReleased();
    }

    void noCompletionReport() {
        RomController far(mPort);
        far.sendOK = false;
        SetROMCompletionTimeoutMs(600);
        QVERIFY(!mDev->WriteROMData(RomFile(AllByteValues(9000))));
        QCOMPARE(mDev->ErrMsg(), QStringLiteral("ROMデータの更新に失敗しました。"));
        VerifyReleased();
        // A later reply stays for the command that asked for it.
        mPort->PeerWrite("R\r\n");
        QCoreApplication::processEvents();
        QCOMPARE(mPort->PendingInput(), QByteArray("R\r\n"));
        mPort->Input();
    }

    // A cancel during the data: the rest is not sent, and the restart request stays on screen until
    // the operator closes it; the controller counts as not connected until the next test.
    void cancelDuringData() {
        RomController far(mPort);
        far.onPiece = [](int piece) {
            if (piece == 1) CancelRequested = true;
        };
        QString shown;
        QString button;
        bool stillShown = false;
        QTimer::singleShot(700, [&] {
            if (frmCommTransfer* d = ProgressDialog()) {
                shown = d->lblStatus->text();
                button = d->cmdCancel->text();
            }
        });
        QTimer::singleShot(1800, [&] {
            if (frmCommTransfer* d = ProgressDialog()) {
                stillShown = d->isVisible();
                d->cmdCancel->click();
            }
        });
        QVERIFY(mDev->WriteROMData(RomFile(AllByteValues(5 * 8192))));
        QVERIFY(stillShown);
        QVERIFY(CancelRequested);
        QCOMPARE(far.data, AllByteValues(8192));
        QCOMPARE(shown, QStringLiteral("送信を中止しました。\r\n\r\nQX-742を再起動してください。"));
        QCOMPARE(button, QStringLiteral("閉じる"));
        QVERIFY(mDev->NeedsRestart());
        QVERIFY(!mDev->Enabled());
        VerifyReleased();
        // The restarted controller answers the next connection test.
        mPort->SetResponder(MemorySerialPort::LineResponder(
            [](const QByteArray& line) { return line == "!:" ? QByteArray("R\r\n") : QByteArray(); }));
        CQX742::SetConnectTestPauseMs(20);
        QVERIFY(mDev->ConnectTest());
        CQX742::SetConnectTestPauseMs(0);
        QVERIFY(!mDev->NeedsRestart());
    }

    void lineGoneDuringData() {
        RomController far(mPort);
        far.onPiece = [this](int piece) {
            if (piece == 2) mPort->FailWrite(ErrNo::PortWrite);
        };
        QVERIFY(!mDev->WriteROMData(RomFile(AllByteValues(4 * 8192))));
        QCOMPARE(mDev->ErrMsg(), QStringLiteral("ROMデータの書き込みに失敗しました。"));
        mPort->FailWrite(0);
        VerifyReleased();
    }

    void badRomFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        const QString missing = mDir.filePath(QStringLiteral("missing.rom"));
        const QString empty = RomFile(QByteArray(), QStringLiteral("empty.rom"));
        QTest::newRow("missing") << missing << QStringLiteral("ROMファイルが存在しません。 ") + missing;
        QTest::newRow("folder") << mDir.path()
                                << QStringLiteral("ROMファイルが存在しません。 ") + mDir.path();
        QTest::newRow("empty") << empty << QStringLiteral("ROMファイルにデータが入っていません。 ") + empty;
    }
    void badRomFiles() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QVERIFY(!mDev->WriteROMData(file));
        QCOMPARE(mDev->ErrMsg(), message);
        QCOMPARE(mPort->Written(), QByteArray());
    }

    // The main window's command: nothing reaches the controller unless confirmed and a file chosen.
    void commandDeclinedOrNoFile_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmation declined") << false;
        QTest::newRow("file dialog cancelled") << true;
    }
    void commandDeclinedOrNoFile() {
        QFETCH(bool, confirm);
        Dlg::ScriptedDialogs dialogs;  // the file dialog answers cancel
        QMainWindow window;
        short result = 0;
        PressWhenShown(QStringLiteral("frmROMUpdateConfirmation"),
                       confirm ? QStringLiteral("cmdOK") : QStringLiteral("cmdCancel"));
        RunFirmwareUpdate(window, *mDev, result);
        QCOMPARE(result, short(confirm ? -1 : 0));
        QCOMPARE(dialogs.Log().size(), size_t(confirm ? 1 : 0));
        QCOMPARE(mPort->Written(), QByteArray());
    }

    // During the update the window takes no input, while the progress dialog's button still works;
    // the completion dialog follows success.
    void commandRunsTheUpdate() {
        Dlg::ScriptedDialogs dialogs;
        const QString rom = RomFile(AllByteValues(3 * 8192));
        dialogs.AnswerFile(rom);
        RomController far(mPort);
        QMainWindow window;
        window.setObjectName(QStringLiteral("frmMain"));
        auto* central = new QPushButton(QStringLiteral("x"), &window);
        window.setCentralWidget(central);
        QAction* action =
            window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Open"));
        window.show();
        bool centralEnabled = true, actionEnabled = true, cancelEnabled = false, stillShown = false;
        far.onPiece = [&](int piece) {
            if (piece != 2) return;
            centralEnabled = central->isEnabled();
            actionEnabled = action->isEnabled();
            if (frmCommTransfer* d = ProgressDialog()) cancelEnabled = d->cmdCancel->isEnabled();
            stillShown = window.isVisible();
        };
        bool completed = false;
        short result = 0;
        PressWhenShown(QStringLiteral("frmROMUpdateConfirmation"), QStringLiteral("cmdOK"));
        PressWhenShown(QStringLiteral("frmROMUpdateComplete"), QStringLiteral("cmdOK"), &completed);
        RunFirmwareUpdate(window, *mDev, result);
        QVERIFY(completed);
        QVERIFY(far.data == AllByteValues(3 * 8192));
        QVERIFY(!centralEnabled);
        QVERIFY(!actionEnabled);
        QVERIFY(cancelEnabled);
        QVERIFY(stillShown);
        QVERIFY(window.isVisible());
        QVERIFY(central->isEnabled());
        QVERIFY(action->isEnabled());
        QVERIFY(!CancelRequested);
        QCOMPARE(dialogs.Messages(), QStringList());
        VerifyReleased();
    }

    // A failed update shows its message. An error inside the command (here the message itself
    // fails, a cancel having been pressed meanwhile) leaves no cancel behind for the next one.
    void commandShowsTheFailure() {
        const auto run = [this](Dlg::ScriptedDialogs& dialogs) {
            dialogs.AnswerFile(RomFile(AllByteValues(100)));
            RomController far(mPort);
            far.startedReply.clear();
            QMainWindow window;
            short result = 0;
            PressWhenShown(QStringLiteral("frmROMUpdateConfirmation"), QStringLiteral("cmdOK"));
            RunFirmwareUpdate(window, *mDev, result);
        };
        {
            Dlg::ScriptedDialogs dialogs;
            run(dialogs);
            QCOMPARE(dialogs.Messages(), QStringList{QStringLiteral("ROMデータの書き込みに失敗しました。")});
            QCOMPARE(dialogs.Log().back().style, int(Dlg::OKOnly | Dlg::Exclamation));
        }
        struct FailingDialogs : Dlg::ScriptedDialogs {
            int MsgBox(QWidget*, const QString&, int, const QString&) override {
                CancelRequested = true;
                throw AppError(ErrNo::ObjectNotSet);
            }
        } failing;
        QVERIFY_THROWS_EXCEPTION(AppError, run(failing));
        QVERIFY(!CancelRequested);
    }
};

QTEST_MAIN(TestFirmware)
#include "tst_Firmware.moc"
