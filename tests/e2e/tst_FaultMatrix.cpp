// Every fault the simulated controller can show, against every command family the tool has:
// each ends with its message (or the sound outcome where none is given), within its time-out,
// without a crash and without losing the file the operator chose.
//
// "-faults a,b" runs the rows of those faults only: CTest runs the matrix as one test a fault
// group, side by side (tests/e2e/CMakeLists.txt); without it every row runs.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <vector>

#include "e2e/SimRig.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"
#include "serial/ModMsComm.h"
#include "support/PlanSamples.h"
#include "support/QuickLine.h"
#include "support/TestFiles.h"

namespace {
constexpr int kTimeOutS = 1;      // reply time-out of the rig's controller
// The write limit: above the 2.1 s an 8 KiB piece takes on the paced line, far below the five
// minutes a held line would otherwise cost. Once a held line's hold has begun nothing large is
// written: its rows give up sooner, still later than a reply's time-out.
constexpr int kWriteLimitMs = 3000;
constexpr int kHeldWriteLimitMs = 1500;
constexpr int kStopTimeOutS = 2;  // its wait for the end of a motion or a store
// A run of the simulator's empty holder ends within milliseconds; one that has not by then gets
// the operator's stop.
constexpr int kRunEndMs = 2000;
// The longest any row may take: two connection-test queries, a stop wait and a margin for a
// loaded machine; nothing may wait for the five-minute write limit.
constexpr int kRowLimitMs = (2 + 2 * kTimeOutS + 2 * kStopTimeOutS) * 1000 + 8000;
constexpr int kBtnWrite = 0, kBtnRead = 1, kBtnRun = 2, kBtnConnect = 4, kBtnInit = 9;
// A drop after this many bytes cuts the connection test's first query.
constexpr int kDropInTestBytes = 3;

const QString kCardFile = QStringLiteral("card.csv");

const QStringList kFaults = {"silent", "interlock", "busy", "garbage",   "split",   "cut",  "no-end",
                             "hangup", "latency",   "gap",  "card-size", "no-comp", "hold", "drop"};

}  // namespace

class tst_FaultMatrix : public QObject {
    Q_OBJECT

public:
    // The faults whose rows run; empty: all.
    explicit tst_FaultMatrix(const QStringList& only) : mOnly(only) {}

private:
    Dlg::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    ShortConnectPause pause;
    QStringList mOnly;

private slots:
    void initTestCase() {
        for (const QString& fault : mOnly)
            QVERIFY2(kFaults.contains(fault), qPrintable("no such fault: " + fault));
#ifdef QX742_SPLIT_FAULTS
        // CTest runs the rows a fault group at a time: no fault may be left out of the groups.
        QStringList split = QStringLiteral(QX742_SPLIT_FAULTS).split(QLatin1Char(','));
        QStringList all = kFaults;
        split.sort();
        all.sort();
        QCOMPARE(split, all);
#endif
        QVERIFY(dir.isValid());
        QByteArray card = "[Plan]\r\n";
        // Small enough for a reply sent byte by byte to arrive within a row's limit.
        for (int i = 1; card.size() < 3000; ++i)
            card += QByteArray::number(i) + ",G01,10,20,,,,100,\r\n";
        QFile f(dir.filePath(kCardFile));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(card);
    }

    void cleanupTestCase() { SetWriteTimeoutMs(0); }

    void matrix_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("expected");  // how the outcome begins; empty: any ◎/●/○ line

        const QStringList families = {"connect",   "position", "motion",         "program write",   "program read",
                                      "card read", "run",      "parameter read", "parameter write", "parameter init"};
        // The status text a row must end with where the tool fixes one; the others must only end
        // with a marked status line in time, without a crash or a lost file.
        const QMap<QString, QString> known = {
            {"silent/connect", "●接続テスト失敗 : QX-742から応答がありません。"},
            {"interlock/connect", "●接続テスト失敗 : QX-742はインターロック状態です。"},
            {"busy/connect", "●接続テスト失敗 : QX-742がBUSYです。"},
            {"split/connect", "◎接続テスト成功"},
            {"hangup/connect", "●接続テスト失敗 : "},
            {"drop/connect", "●接続テスト失敗 : "},
            {"busy/program write", "●QX-742がBUSYです。"},
            {"busy/program read", "●QX-742がBUSYです。"},
            {"busy/run", "●QX-742がBUSYです。"},
            {"busy/parameter read", "●QX-742がBUSYです。"},
            {"busy/parameter write", "●QX-742がBUSYです。"},
            {"busy/parameter init", "●QX-742がBUSYです。"},
            {"silent/position", "failed"},
            {"garbage/position", "failed"},
            {"cut/position", "failed"},
            {"interlock/motion", "failed"},
            {"busy/motion", "failed"},
            {"silent/parameter read", "●パラメータの読み出しに失敗しました。"},
            {"cut/parameter read", "●パラメータの読み出しに失敗しました。"},
            {"no-end/parameter read", "●パラメータの読み出しに失敗しました。"},
            {"silent/program read", "●プログラムの読み出しに失敗しました。"},
            {"cut/program read", "●プログラムの読み出しに失敗しました。"},
            {"silent/card read", "●プログラムの読み出しに失敗しました。ファイルサイズが取得できません。"},
            {"card-size/card read", "●プログラムの読み出しに失敗しました。受信ファイルサイズがCFカード側と一致しません。"},
            {"cut/card read", "●プログラムの読み出しに失敗しました。"},
            {"no-comp/run", "stopped"},
        };
        for (const QString& fault : kFaults) {
            if (!mOnly.isEmpty() && !mOnly.contains(fault)) continue;
            for (const QString& family : families) {
                QStringList args = {"--fault-" + fault};
                if (fault == "latency" || fault == "gap") args << "300";
                if (fault == "hold") args << "forever";
                // A dropped line inside the connection test; inside the other commands the hang-up
                // fault closes the line at their first command.
                if (fault == "drop" && family != "connect") continue;
                if (fault == "drop") args = {"--fault-drop", QString::number(kDropInTestBytes)};
                // Apart from the connection test's own rows, the fault starts after the window's
                // connection test (its query, the "COMM RES" write and the parameter read).
                if (family != "connect" && fault != "drop") args << "--after" << "3";
                QTest::newRow(qPrintable(fault + ", " + family)) << args << family << known.value(fault + "/" + family);
            }
        }
    }

    void matrix() {
        QFETCH(QStringList, fault);
        QFETCH(QString, family);
        QFETCH(QString, expected);

        // A held line must fail a row in seconds, not after the five-minute write limit.
        SetWriteTimeoutMs(fault.contains(QStringLiteral("--fault-hold")) ? kHeldWriteLimitMs : kWriteLimitMs);
        const QString card = dir.filePath(kCardFile);
        SimRig rig(fault + QStringList{"--baud", "38400", "--card", card});
        QVERIFY2(rig.Start(), qPrintable(rig.Error()));
        rig.dev->SetTimeOut(kTimeOutS);
        rig.dev->SetStopTimeOut(kStopTimeOutS);
        SimRig* r = &rig;
        frmMain::SetDeviceProvider([r] { return r->dev.get(); });
        frmMain w;
        w.show();
        dialogs.Clear();
        const QString local = dir.filePath("local.csv");
        QFile::remove(local);
        {
            QFile old(local);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old\r\n");
        }

        QElapsedTimer clock;
        clock.start();
        w.FunctionButton(kBtnConnect)->click();
        if (family == "connect") {
            if (expected.isEmpty())
                QVERIFY2(w.StatusText().startsWith(QStringLiteral("◎")) || w.StatusText().startsWith(QStringLiteral("●")),
                         qPrintable(w.StatusText()));
            else
                QVERIFY2(w.StatusText().startsWith(expected), qPrintable(w.StatusText()));
            if (!rig.dev->Enabled()) {
                // Not connected: nothing that needs the line is offered.
                for (int n : {kBtnWrite, kBtnRead, kBtnRun, kBtnInit})
                    QVERIFY(!w.FunctionButton(n)->isEnabled());
                QVERIFY(w.FunctionButton(kBtnConnect)->isEnabled());
            }
            QVERIFY2(clock.elapsed() < kRowLimitMs, qPrintable(QString::number(clock.elapsed())));
            frmMain::SetDeviceProvider(nullptr);
            return;
        }
        QVERIFY2(rig.dev->Enabled(), qPrintable(w.StatusText()));
        clock.restart();

        QString outcome;
        if (family == "position") {
            int a = 0, b = 0, c = 0;
            outcome = rig.dev->GetPosition(a, b, c) ? "ok" : "failed";
        } else if (family == "motion") {
            outcome = rig.dev->Move(100, -100, 0) ? "ok" : "failed";
        } else if (family.startsWith("parameter")) {
            const int button = family.endsWith("read") ? kBtnRead : family.endsWith("write") ? kBtnWrite : kBtnInit;
            QVERIFY(w.FunctionButton(button)->isEnabled());
            w.FunctionButton(button)->click();
            outcome = w.StatusText();
        } else {
            QVERIFY(w.SelectPage(frmMain::kPageProgram));
            // The holder read and run is the simulator's own (empty) one: filling it first would be
            // a command under the fault already.
            const QString plan = PlanOfSize(20000);
            w.GetPlanGridObject()->DisplayPlanData(plan);
            if (family == "card read") {
                w.TargetTabs()->setCurrentIndex(1);
                dialogs.AnswerFile(local);
            }
            clock.restart();
            const int button = family == "program write" ? kBtnWrite : family == "run" ? kBtnRun : kBtnRead;
            if (w.FunctionButton(button)->isEnabled()) w.FunctionButton(button)->click();
            if (family == "run") {
                // A run ends by its "COMP" or, when that never comes, by the operator's stop.
                QTest::qWaitFor([&] { return !w.IsRunning(); }, kRunEndMs);
                if (w.IsRunning()) {
                    w.FunctionButton(kBtnRun)->click();
                    outcome = w.IsRunning() ? "still running" : "stopped";
                } else {
                    outcome = w.StatusText();
                }
            } else {
                outcome = w.StatusText();
            }
        }
        if (expected.isEmpty()) {
            // Whatever the answer, the command has ended with its outcome on the status line.
            const bool device = family == "position" || family == "motion";
            QVERIFY2(device || outcome.startsWith(QStringLiteral("◎")) || outcome.startsWith(QStringLiteral("●")) ||
                         outcome.startsWith(QStringLiteral("○")) || outcome.contains("COMP") || outcome == "stopped" ||
                         outcome.isEmpty(),
                     qPrintable(outcome));
        } else {
            QVERIFY2(outcome.startsWith(expected), qPrintable(outcome));
        }
        QVERIFY2(clock.elapsed() < kRowLimitMs, qPrintable(QString::number(clock.elapsed())));
        // The chosen file is the old one or the whole card file, never a part of it.
        const QByteArray saved = ReadTestFile(local);
        QVERIFY(saved == "old\r\n" || saved == ReadTestFile(card) || fault.contains("--fault-card-size"));
        // A line that went away leaves the tool not connected.
        if (fault.contains("--fault-drop") || fault.contains("--fault-hangup")) QTRY_VERIFY(!rig.dev->Enabled());
        frmMain::SetDeviceProvider(nullptr);
    }
};

int main(int argc, char** argv) {
    // "-faults a,b" is this test's own; the rest go to Qt Test.
    QStringList only;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "-faults") == 0 && i + 1 < argc) {
            only = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts);
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    QApplication app(count, args.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_FaultMatrix test(only);
    return QTest::qExec(&test, count, args.data());
}

#include "tst_FaultMatrix.moc"
