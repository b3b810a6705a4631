// The main window while a command waits with events running: a quit unwinds the command first and
// then shuts down once; no second command, shortcut or page change gets in meanwhile; and a run is
// not stopped by the second click of the double-click that started it.

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "device/CQX742.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"
#include "support/MemoryPorts.h"
#include "support/PlanSamples.h"
#include "support/QuickLine.h"
#include "support/TestFiles.h"
#include "support/SimLink.h"

namespace {
constexpr int kPlanSize = 20000;      // three pieces of the output buffer: the write lets events run between
constexpr int kQuitLimitMs = 5000;    // far below any of the waits' own time-outs
constexpr int kSettleMs = 10000;      // for the controller to finish what a test left it doing
constexpr int kBtnWrite = 0, kBtnRead = 1, kBtnRun = 2, kBtnConnect = 4, kBtnInit = 9;

}  // namespace

class TestFrmMainGuards : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    Dlg::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<MemoryPorts> ports;
    std::unique_ptr<SimLink> link;
    std::unique_ptr<CQX742> dev;
    std::unique_ptr<frmMain> w;
    QByteArray wireAfterTrigger;
    bool triggered = false;

    // Runs action from the event loop as soon as a write holding text has left: that is, inside
    // the wait that follows it.
    void When(const QByteArray& text, std::function<void()> action) {
        triggered = false;
        wireAfterTrigger.clear();
        link->onWrite = [this, text, action](const QByteArray& written) {
            if (triggered) {
                wireAfterTrigger += written;
                return;
            }
            if (!written.contains(text)) return;
            triggered = true;
            QTimer::singleShot(0, w.get(), action);
        };
    }

    void NewWindow() {
        w = std::make_unique<frmMain>();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    // Puts the window into the state a situation starts from.
    void Prepare(int page, int target, const QString& plan) {
        QVERIFY(w->SelectPage(page));
        if (page == frmMain::kPageProgram) {
            w->GetPlanGridObject()->DisplayPlanData(plan);
            w->TargetTabs()->setCurrentIndex(target);
        }
    }

    void Settle() {
        link->onWrite = nullptr;
        ResetQuitState();
        CancelRequested = false;
        QTRY_VERIFY_WITH_TIMEOUT(!dev->IsBusy(), kSettleMs);
        QTest::qWait(200);
        ClearBuffers(dev->COMObj());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(!WriteTestFile(dir.filePath("card.csv"), CardFileOfSize(60000)).isEmpty());
        ports = std::make_unique<MemoryPorts>();
        qxsim::SimOptions options;
        options.cardPath = dir.filePath("card.csv").toStdString();
        link = std::make_unique<SimLink>(ports->Port(1), options);
        dev = std::make_unique<CQX742>();
        frmMain::SetDeviceProvider([this] { return dev.get(); });
        QVERIFY(dev->ConnectTest());
    }

    void cleanupTestCase() {
        w.reset();
        frmMain::SetUnloadHook(nullptr);
        frmMain::SetDeviceProvider(nullptr);
    }

    void cleanup() {
        w.reset();
        Settle();
    }

    void quitDuringACommand_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("button");
        QTest::addColumn<QByteArray>("trigger");
        QTest::addColumn<QByteArray>("notAfter");  // a step the command must not take after the quit

        const int P = frmMain::kPageParameters, G = frmMain::kPageProgram;
        QTest::newRow("connection test") << P << 0 << kBtnConnect << QByteArray("F:M1D") << QByteArray("F:MU");
        QTest::newRow("parameter initialisation") << P << 0 << kBtnInit << QByteArray("F:MI")
                                                  << QByteArray("F:MU");
        QTest::newRow("parameter read") << P << 0 << kBtnRead << QByteArray("F:MU") << QByteArray();
        QTest::newRow("parameter write") << P << 0 << kBtnWrite << QByteArray("F:MD") << QByteArray();
        QTest::newRow("program write") << G << 0 << kBtnWrite << QByteArray("F:P1D") << QByteArray("!:");
        QTest::newRow("program read") << G << 0 << kBtnRead << QByteArray("F:P1U") << QByteArray();
        QTest::newRow("card read") << G << 1 << kBtnRead << QByteArray("F:PCU") << QByteArray();
    }

    void quitDuringACommand() {
        QFETCH(int, page);
        QFETCH(int, target);
        QFETCH(int, button);
        QFETCH(QByteArray, trigger);
        QFETCH(QByteArray, notAfter);

        const QString plan = PlanOfSize(kPlanSize);
        QVERIFY(dev->DownloadPlan(1, plan));
        NewWindow();
        Prepare(page, target, plan);
        const QString local = dir.filePath("local.csv");
        QFile::remove(local);
        QFile old(local);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
        old.close();
        dialogs.AnswerFile(local);

        int shutdowns = 0;
        int depthAtShutdown = -1;
        QString statusAtShutdown;
        frmMain::SetUnloadHook([&] {
            ++shutdowns;
            depthAtShutdown = CommandScope::Depth();
            statusAtShutdown = w->StatusText();
        });
        QElapsedTimer clock;
        When(trigger, [&] {
            clock.start();
            w->close();
        });
        w->FunctionButton(button)->click();
        QVERIFY(triggered);
        QTRY_COMPARE_WITH_TIMEOUT(shutdowns, 1, kQuitLimitMs);
        QVERIFY2(clock.elapsed() < kQuitLimitMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(depthAtShutdown, 0);
        // The command had ended and restored its window before the shutdown ran.
        QVERIFY2(!statusAtShutdown.endsWith(QStringLiteral("...")), qPrintable(statusAtShutdown));
        QVERIFY(!w->isVisible());
        if (!notAfter.isEmpty()) QVERIFY2(!wireAfterTrigger.contains(notAfter), wireAfterTrigger.left(200));
        if (trigger == "F:P1D") QVERIFY(wireAfterTrigger.size() < plan.size());
        // The chosen file is either as it was or the whole card file, never a part of it.
        const QByteArray saved = ReadTestFile(local);
        QVERIFY(saved == "old\r\n" || saved == ReadTestFile(dir.filePath("card.csv")));
        QTest::qWait(50);
        QCOMPARE(shutdowns, 1);
        frmMain::SetUnloadHook(nullptr);
    }

    void noSecondCommandWhileOneRuns_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("button");
        QTest::addColumn<QByteArray>("trigger");
        QTest::addColumn<QString>("action");

        const int P = frmMain::kPageParameters, G = frmMain::kPageProgram;
        const struct {
            const char* name;
            int page;
            int button;
            const char* trigger;
        } situations[] = {{"program write", G, kBtnWrite, "F:P1D"},
                          {"parameter write", P, kBtnWrite, "F:MD"},
                          {"connection test", P, kBtnConnect, "F:M1D"}};
        for (const auto& s : situations) {
            for (const char* action : {"Ctrl+T", "Ctrl+O", "read button", "page tab"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(s.name, action)))
                    << s.page << s.button << QByteArray(s.trigger) << QString::fromLatin1(action);
        }
    }

    void noSecondCommandWhileOneRuns() {
        QFETCH(int, page);
        QFETCH(int, button);
        QFETCH(QByteArray, trigger);
        QFETCH(QString, action);

        NewWindow();
        Prepare(page, 0, PlanOfSize(kPlanSize));
        dialogs.Clear();
        const int opens = ports->Port(1)->OpenCount();
        When(trigger, [&] {
            if (action == "Ctrl+T") QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
            if (action == "Ctrl+O") QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
            if (action == "read button") QTest::mouseClick(w->FunctionButton(kBtnRead), Qt::LeftButton);
            if (action == "page tab") {
                QTabBar* tabs = w->PageTabs();
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1 - tabs->currentIndex()).center());
            }
        });
        w->FunctionButton(button)->click();
        QVERIFY(triggered);
        QCOMPARE(ports->Port(1)->OpenCount(), opens + (button == kBtnConnect ? 1 : 0));  // no second test
        QVERIFY(dialogs.Log().empty());                 // no file dialog inside the command
        // Only the command's own reads: the connection test reads the parameters once.
        QCOMPARE(wireAfterTrigger.count("F:MU"), button == kBtnConnect ? 1 : 0);
        QVERIFY(!wireAfterTrigger.contains("F:P1U"));
        QCOMPARE(w->IsProgramPage(), page == frmMain::kPageProgram);
        QVERIFY2(w->StatusText().startsWith(QStringLiteral("◎")), qPrintable(w->StatusText()));
        // Afterwards the same actions work again.
        QVERIFY(w->PageTabs()->isEnabled());
    }

    void aRunIsNotStoppedByItsOwnDoubleClickNorByCtrlT() {
        NewWindow();
        QStringList lines;
        for (int i = 1; i <= 5; ++i)
            lines << QStringLiteral("%1,G04,,,,,,,1000").arg(i);
        lines << QStringLiteral("6,END,,,,,,,");
        Prepare(frmMain::kPageProgram, 0, PlanOf(lines));
        w->FunctionButton(kBtnWrite)->click();
        QCOMPARE(w->StatusText(), QStringLiteral("◎書き込み成功"));

        // A double-click as the window system delivers it: a click, then a press, the double-click
        // and the release.
        QPushButton* run = w->FunctionButton(kBtnRun);
        QTest::mouseClick(run, Qt::LeftButton);
        QTest::mousePress(run, Qt::LeftButton);
        QTest::mouseDClick(run, Qt::LeftButton);
        QTest::mouseRelease(run, Qt::LeftButton);
        QTest::qWait(QApplication::doubleClickInterval());
        QVERIFY(w->IsRunning());

        link->TakeSent();
        const int opens = ports->Port(1)->OpenCount();
        QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
        QTest::qWait(200);
        QCOMPARE(ports->Port(1)->OpenCount(), opens);
        QCOMPARE(link->TakeSent(), QByteArray());  // not even a status query
        QVERIFY(w->IsRunning());

        w->FunctionButton(kBtnRun)->click();
        QVERIFY(!w->IsRunning());

        // Idle again, Ctrl+T runs the connection test.
        QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(ports->Port(1)->OpenCount(), opens + 1, kSettleMs);
    }
};

QTEST_MAIN(TestFrmMainGuards)
#include "tst_frmMainGuards.moc"
