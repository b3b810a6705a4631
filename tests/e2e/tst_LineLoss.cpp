// A line that goes away under the main window (the adapter pulled; here the simulator ends and its
// pseudo-terminal closes): noticed at once, the command ends with its failure text and the port's
// description, the window is back to not connected, nothing spins, no file is lost, and the
// connection test connects again once the device is back.

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include <csignal>
#include <sys/resource.h>

#include "e2e/SimRig.h"
#include "mainwindow/MainTexts.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"
#include "serial/ModMsComm.h"
#include "support/PlanSamples.h"
#include "support/QuickLine.h"
#include "support/TestFiles.h"

namespace {
constexpr int kNoticeMs = 3000;         // from the pull to the end of the command
constexpr int kIdleWatchMs = 1500;      // how long an idle tool is watched after the pull
constexpr double kIdleCpuLimit = 0.3;   // seconds of CPU in that time: nothing spins
constexpr int kBtnWrite = 0, kBtnRead = 1, kBtnRun = 2, kBtnConnect = 4;

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Pulls the line from outside the tool's thread once the simulator has logged a command: the
// tool may be inside a read that lets no events run.
class Puller {
public:
    Puller(SimRig& rig, const QString& after, int delayMs) {
        mThread = std::thread([&rig, after, delayMs, this] {
            while (!mStop && !after.isEmpty() && !rig.Transcript().contains(after))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (mStop) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            rig.PullLine();
            mClock.start();
            mPulled = true;
        });
    }
    ~Puller() {
        mStop = true;
        mThread.join();
    }
    bool Pulled() const { return mPulled; }
    qint64 SincePull() const { return mClock.elapsed(); }

private:
    std::atomic<bool> mStop{false};
    std::atomic<bool> mPulled{false};
    QElapsedTimer mClock;
    std::thread mThread;
};
}  // namespace

class tst_LineLoss : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

    Dlg::ScriptedDialogs dialogs;
    QTemporaryDir dir;

private slots:
    void lineGoesAway_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("pullAfter");  // the simulator's transcript entry after which it is pulled
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("status");     // how the status line begins afterwards

        QTest::newRow("idle") << "idle" << QString() << 0 << QStringLiteral("●");
        QTest::newRow("program write") << "write" << "< F:P1D" << 500 << MainText::PlanWriteFailed();
        QTest::newRow("card read") << "card" << "< F:PCU" << 500 << MainText::PlanReadFailed();
        QTest::newRow("parameter read") << "parameters" << "< F:MU" << 0 << MainText::MemswReadFailed();
        QTest::newRow("program run") << "run" << "< P:S" << 500 << QStringLiteral("●");
    }

    void lineGoesAway() {
        QFETCH(QString, situation);
        QFETCH(QString, pullAfter);
        QFETCH(int, delayMs);
        QFETCH(QString, status);

        SimRig rig({QStringLiteral("--baud"), QStringLiteral("38400"), QStringLiteral("--card"),
                    dir.filePath("card.csv")});
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(1);
        rig.dev->SetStopTimeOut(5);
        QVERIFY(rig.dev->ConnectTest());
        SimRig* r = &rig;
        frmMain::SetDeviceProvider([r] { return r->dev.get(); });
        frmMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString local = dir.filePath("local.csv");
        QFile::remove(local);
        {
            QFile old(local);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old\r\n");
        }

        if (situation == "write" || situation == "card" || situation == "run") {
            QVERIFY(w.SelectPage(frmMain::kPageProgram));
            QString plan = PlanOfSize(60000);
            if (situation == "run") {
                plan = PlanOf({"1,G04,,,,,,,1000", "2,G04,,,,,,,1000", "3,G04,,,,,,,1000", "4,END,,,,,,,"});
                QVERIFY(rig.dev->DownloadPlan(1, plan));
            }
            w.GetPlanGridObject()->DisplayPlanData(plan);
            if (situation == "card") {
                w.TargetTabs()->setCurrentIndex(1);
                dialogs.AnswerFile(local);
            }
        }

        double cpuBefore = 0;
        {
            Puller puller(rig, pullAfter, delayMs);
            const int button = situation == "write" ? kBtnWrite : situation == "run" ? kBtnRun : kBtnRead;
            if (situation != "idle") w.FunctionButton(button)->click();
            QTRY_VERIFY_WITH_TIMEOUT(puller.Pulled(), 20000);
            // The command ends (a run: its watch ends) soon after the pull, not after a time-out.
            QTRY_VERIFY_WITH_TIMEOUT(!w.IsRunning() && w.StatusText().startsWith(status) &&
                                         !rig.dev->Enabled(),
                                     kNoticeMs);
            QVERIFY2(puller.SincePull() < kNoticeMs, qPrintable(QString::number(puller.SincePull())));
            cpuBefore = CpuSeconds();
        }
        // With the reason, where the failure text carries one.
        if (situation != "parameters") QVERIFY2(w.StatusText().size() > status.size(), qPrintable(w.StatusText()));
        // Back to not connected: only the connection test (and the tools without the line) is offered.
        // (The window hears of it from the event loop once the command has ended.)
        QTRY_VERIFY(!w.FunctionButton(kBtnRead)->isEnabled());
        QVERIFY(w.FunctionButton(kBtnConnect)->isEnabled());
        QVERIFY(!w.FunctionButton(kBtnRun)->isEnabled());
        // Nothing spins on the dead line.
        QTest::qWait(kIdleWatchMs);
        const double cpu = CpuSeconds() - cpuBefore;
        QVERIFY2(cpu < kIdleCpuLimit, qPrintable(QString::number(cpu)));
        // No file lost or half-replaced.
        QCOMPARE(ReadTestFile(local), QByteArray("old\r\n"));

        // The device comes back: the connection test connects again.
        QVERIFY2(rig.PlugBack(), qPrintable(rig.Error()));
        w.FunctionButton(kBtnConnect)->click();
        QCOMPARE(w.StatusText().left(8), QStringLiteral("◎接続テスト成功").left(8));
        QVERIFY(rig.dev->Enabled());
        frmMain::SetDeviceProvider(nullptr);
    }

    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(!WriteTestFile(dir.filePath("card.csv"), CardFileOfSize(60000)).isEmpty());
    }
};

QTEST_MAIN(tst_LineLoss)
#include "tst_LineLoss.moc"
