// Makes the README's screenshots: the tool started as usual, connected to the simulated
// controller, with a sample program on the program page. Runs offscreen.
//   qx742-screenshots <qx742-sim> <output folder>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "app/MainWindowLink.h"
#include "app/ModMain.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"

namespace {

constexpr int kSimStartMs = 5000;

const char* const kSampleProgram =
    "1,G90,,,,,,,\r\n"
    "2,H,0,0,0,,,,\r\n"
    "3,G00,10,5,0,,,,0.5\r\n"
    "4,G01,20,5,0,,1,50,\r\n"
    "5,G02,30,15,0,10,1,20,\r\n"
    "6,G01,30,25,-2,,1,50,\r\n"
    "7,G04,,,,,0,,1\r\n"
    "8,LA1,5,,,,1,,0.2\r\n"
    "9,G00,0,0,0,,,,\r\n"
    "10,END,,,,,,,\r\n";

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

bool Save(QWidget* w, const QString& path) {
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: qx742-screenshots <qx742-sim> <output folder>\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outDir);

    QTemporaryDir work;
    const QString link = work.filePath(QStringLiteral("ttyQX742"));
    QProcess sim;
    sim.start(QString::fromLocal8Bit(argv[1]), {QStringLiteral("--link"), link});
    if (!sim.waitForStarted(kSimStartMs) || !sim.waitForReadyRead(kSimStartMs)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    qputenv("QX742_COM1", QFile::encodeName(link));
    SetSettingsFolder(work.path());  // leave no settings file behind
    Dlg::ScriptedDialogs dialogs;    // no modal window may wait for a person

    ConnectMainWindow();
    if (!StartUp(CreateMainWindow)) return 1;
    auto* main = qobject_cast<frmMain*>(MainWindow());
    if (!main) return 1;
    main->show();
    main->mnuDeviceConnectTest_Click();
    Settle(300);

    bool ok = Save(main, QDir(outDir).filePath(QStringLiteral("main-parameters.png")));
    main->SelectPage(frmMain::kPageProgram);
    if (CPlanGrid* plan = main->GetPlanGridObject())
        plan->DisplayPlanData(QString::fromLatin1(kSampleProgram));
    main->PlanNumberButton(3)->click();
    Settle(300);
    ok = Save(main, QDir(outDir).filePath(QStringLiteral("main-program.png"))) && ok;

    main->close();
    Settle(100);
    sim.terminate();
    sim.waitForFinished(2000);
    return ok ? 0 : 1;
}
