// Makes the README's screenshots: the tool started as usual, connected to the simulated
// controller (paced at the line rate, so that transfers show their progress), and driven through
// its menus the way an operator would open each window. Runs offscreen.
//   qx742-screenshots <qx742-sim> <output folder>
// A window that this build does not have, or that did not appear, is named on the output as
// "not pictured" and the run fails.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/MainWindowLink.h"
#include "app/ModMain.h"
#include "app/PreviewLink.h"
#include "mainwindow/frmMain.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "preview/frmPathPreview.h"
#include "programs/CPlanGrid.h"
#include "serial/ModMsComm.h"

namespace {

constexpr int kSimStartMs = 5000;
constexpr int kSettleMs = 400;        // a window is pictured once it has been shown this long
constexpr int kWindowWaitMs = 20000;  // how long a window may take to appear
constexpr int kReadyWaitMs = 90000;   // how long a shown window may take to show what is pictured
constexpr int kTickMs = 50;
const char* const kSimBaud = "38400";

const char* const kSampleProgram =
    "1,G90,,,,,,,\r\n"
    "2,H,0,0,0,,,,\r\n"
    "3,G00,10,5,0,,,,0.5\r\n"
    "4,G01,20,5,0,,1,50,\r\n"
    "5,G02,30,15,,10,1,20,\r\n"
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

// The path preview opened from the tool menu, pictured to the right of the main window with the
// program's fourth line current and a position marker where the remote window would have read one.
bool SavePreviewBeside(frmMain* main, const QString& path) {
    main->Action(QStringLiteral("mnuToolPreview"))->trigger();
    frmPathPreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<frmPathPreview*>(w); p && p->isVisible()) preview = p;
    if (!preview) return false;
    preview->resize(620, main->height());
    main->Grid()->SetRow(4);
    ShowPositionInPreview(14, 5, 0);
    QElapsedTimer t;
    t.start();
    while (preview->Building() && t.elapsed() < kReadyWaitMs)
        Settle(kTickMs);
    Settle(kSettleMs);
    const QPixmap left = main->grab();
    const QPixmap right = preview->grab();
    QPixmap both(left.width() + right.width(), std::max(left.height(), right.height()));
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width(), 0, right);
    painter.end();
    preview->close();
    const bool ok = both.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

QWidget* VisibleWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

template <class T>
T* Child(QWidget* w, const char* name) {
    return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Clicks the first button of the window with that name or, failing that, that caption.
void Click(QWidget* w, const QString& button) {
    if (!w) return;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->objectName() == button) return b->click();
    }
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text() == button) return b->click();
    }
}

// A progress bar some way along, not yet at its end.
bool Moved(const QProgressBar* bar) {
    return bar && bar->value() > bar->minimum() + (bar->maximum() - bar->minimum()) / 10 &&
           bar->value() < bar->maximum();
}

bool Shows(QWidget* w, const char* label) {
    auto* l = Child<QLabel>(w, label);
    return l && !l->text().isEmpty();
}

void CloseWindow(QWidget* w) {
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->reject();
    else
        w->close();
}

// Watches for one window while the event loop runs (also inside a modal dialog's own loop):
// once it has been shown for a while, prepares it (fills a field, sends a command) and lets it
// settle again, waits until it shows what is worth picturing (a transfer under way), pictures it
// (when a file is given) and hands it on (closes it by default).
class Camera : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    using Ready = std::function<bool(QWidget*)>;

    Camera(const QString& window, const QString& path, Step then, Step prepare, Ready ready)
        : mWindow(window),
          mPath(path),
          mThen(std::move(then)),
          mPrepare(std::move(prepare)),
          mReady(std::move(ready)) {
        connect(&mTimer, &QTimer::timeout, this, &Camera::Tick);
        mTimer.start(kTickMs);
        mWaited.start();
    }

    bool Done() const { return mDone || mGaveUp; }
    bool Ok() const { return mOk; }
    QString Window() const { return mWindow; }

private:
    void Tick() {
        if (Done()) {
            mTimer.stop();
            // A modal window that is not the one awaited would hold the run forever.
            if (!mDone)
                if (QWidget* modal = QApplication::activeModalWidget()) CloseWindow(modal);
            return;
        }
        if (mWaited.elapsed() > (mSeen ? kReadyWaitMs : kWindowWaitMs)) {
            mGaveUp = true;
            return;
        }
        QWidget* w = VisibleWindow(mWindow);
        if (!w) {
            mShown.invalidate();
            return;
        }
        if (!mSeen) {
            mSeen = true;
            mWaited.start();
        }
        if (!mShown.isValid()) mShown.start();
        if (mShown.elapsed() < kSettleMs) return;
        if (mPrepare) {
            const Step prepare = std::exchange(mPrepare, Step());
            prepare(w);
            mShown.start();
            return;
        }
        if (mReady && !mReady(w)) return;
        mTimer.stop();
        mDone = true;
        mOk = mPath.isEmpty() || Save(w, mPath);
        // From the event loop: the hand-on may open a modal window of its own.
        if (mThen) QTimer::singleShot(0, w, [w, then = mThen] { then(w); });
    }

    QString mWindow;
    QString mPath;
    Step mThen;
    Step mPrepare;
    Ready mReady;
    QTimer mTimer;
    QElapsedTimer mWaited;
    QElapsedTimer mShown;
    bool mSeen = false;
    bool mDone = false;
    bool mGaveUp = false;
    bool mOk = false;
};

class Shooting {
public:
    Shooting(frmMain* main, const QString& outDir) : mMain(main), mOut(outDir) {}

    // Watches for a window; the picture goes to <name>.png unless the name is empty.
    void Watch(const QString& window, const QString& name, Camera::Step then = CloseWindow,
               Camera::Step prepare = {}, Camera::Ready ready = {}) {
        const QString path = name.isEmpty() ? QString() : QDir(mOut).filePath(name + QStringLiteral(".png"));
        mCameras.push_back(
            std::make_unique<Camera>(window, path, std::move(then), std::move(prepare), std::move(ready)));
    }

    // Runs a menu command as a click would (its menu is opened first, so that it is enabled as
    // the operator would find it), then waits until every watched window was handled.
    void Run(const char* menu, const char* action) {
        if (auto* m = Child<QMenu>(mMain, menu)) emit m->aboutToShow();
        QAction* a = mMain->findChild<QAction*>(QString::fromLatin1(action));
        if (!a || !a->isEnabled()) std::printf("menu command %s is missing or disabled\n", action);
        if (a) a->trigger();
        WaitAll();
    }

    void WaitAll() {
        for (;;) {
            bool all = true;
            for (const auto& c : mCameras)
                all = all && c->Done();
            if (all) break;
            Settle(kTickMs);
        }
    }

    // Every watched window that was to be pictured was; names the others.
    bool Report() const {
        bool ok = true;
        for (const auto& c : mCameras) {
            if (!c->Ok()) {
                std::printf("not pictured: %s\n", qPrintable(c->Window()));
                ok = false;
            }
        }
        return ok;
    }

private:
    frmMain* mMain;
    QString mOut;
    std::vector<std::unique_ptr<Camera>> mCameras;
};

// A program file longer than one holder, so that split execution has pieces to feed.
QString WriteLargeProgram(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("large.csv"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write("[Plan]\r\n");
    int line = 1;
    while (f.size() < 3 * 65536) {
        f.write(QByteArray::number(line) + ",G01," + QByteArray::number(line % 100) + ",5,0,,1,50,\r\n");
        ++line;
    }
    f.write(QByteArray::number(line) + ",END,,,,,,,\r\n");
    return path;
}

// A firmware file long enough to be seen in transfer at the line rate.
QString WriteRom(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("firmware.rom"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(QByteArray(256 * 1024, 'R'));
    return path;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qx742tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QX742_VERSION));  // as the tool shows it
    if (argc < 3) {
        std::fprintf(stderr, "usage: qx742-screenshots <qx742-sim> <output folder>\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outDir);

    QTemporaryDir work;
    const QString link = work.filePath(QStringLiteral("ttyQX742"));
    QProcess sim;
    sim.start(QString::fromLocal8Bit(argv[1]),
              {QStringLiteral("--link"), link, QStringLiteral("--baud"), QString::fromLatin1(kSimBaud)});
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
    ok = SavePreviewBeside(main, QDir(outDir).filePath(QStringLiteral("preview.png"))) && ok;

    Shooting shots(main, outDir);

    shots.Watch(QStringLiteral("frmQX742"), QStringLiteral("detail-settings"));
    shots.Run("mnuDevice", "mnuDeviceDeviceConfig");

    // Stage selection with the sample table's three-axis stage chosen.
    shots.Watch(QStringLiteral("frmQX742AutoSetting"), QStringLiteral("stage-selection"), CloseWindow,
                [](QWidget* w) {
                    auto* list = Child<QComboBox>(w, "cmbStageType");
                    if (!list) return;
                    for (int i = 0; i < list->count(); ++i) {
                        if (!list->itemText(i).contains(QStringLiteral("三軸"))) continue;
                        list->setCurrentIndex(i);
                        emit list->activated(i);
                        break;
                    }
                });
    shots.Run("mnuDevice", "mnuDeviceAutoConfig");

    // The terminal after one exchange: the version query and its reply.
    shots.Watch(QStringLiteral("frmTerminal"), QStringLiteral("terminal"), CloseWindow, [](QWidget* w) {
        if (auto* input = w->findChild<QLineEdit*>()) {
            input->setText(QStringLiteral("V:"));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(input, &press);
        }
    });
    shots.Run("mnuDevice", "mnuDeviceTerminal");

    shots.Watch(QStringLiteral("frmVersion"), QStringLiteral("version"));
    shots.Run("mnuHelp", "mnuHelpVersion");

    // The remote window stays open for its coordinate replacement dialog, then closes.
    shots.Watch(QStringLiteral("frmSTRemote"), QStringLiteral("remote"),
                [](QWidget* w) { Click(w, QStringLiteral("座標置換")); });
    shots.Watch(QStringLiteral("frmSetPosition"), QStringLiteral("set-position"), [](QWidget* w) {
        CloseWindow(w);
        QTimer::singleShot(kSettleMs, [] {
            if (QWidget* remote = VisibleWindow(QStringLiteral("frmSTRemote"))) remote->close();
        });
    });
    shots.Run("mnuDevice", "mnuDeviceRemote");
    Settle(kSettleMs * 2);

    // Split execution: the confirmation takes a large program file; its progress is pictured,
    // then cancelled.
    const QString program = WriteLargeProgram(work.path());
    shots.Watch(QStringLiteral("frmDoPlanConfirm"), QString(), [program](QWidget* w) {
        if (auto* name = Child<QTextEdit>(w, "txtFileName")) name->setPlainText(program);
        if (auto* name = Child<QPlainTextEdit>(w, "txtFileName")) name->setPlainText(program);
        if (auto* name = Child<QLineEdit>(w, "txtFileName")) name->setText(program);
        Click(w, QStringLiteral("cmdD0"));
    });
    // Pictured while a piece runs and the next one is being written.
    shots.Watch(
        QStringLiteral("frmDoPlan"), QStringLiteral("split-execution"),
        [](QWidget* w) { Click(w, QStringLiteral("cmdCancel")); }, {},
        [](QWidget* w) {
            return Shows(w, "lblStatus") && Shows(w, "lblStatus2") && Moved(Child<QProgressBar>(w, "prgStatus2"));
        });
    shots.Run("mnuTool", "mnuToolFileDo");

    // Firmware update: confirmed, a ROM file chosen, its transfer pictured, then cancelled.
    dialogs.AnswerFile(WriteRom(work.path()));
    shots.Watch(QStringLiteral("frmROMUpdateConfirmation"), QString(),
                [](QWidget* w) { Click(w, QStringLiteral("cmdOK")); });
    shots.Watch(
        QStringLiteral("frmCommTransfer"), QStringLiteral("firmware"), [](QWidget*) { CancelRequested = true; },
        {}, [](QWidget* w) { return Moved(Child<QProgressBar>(w, "prgStatus")); });
    shots.Run("mnuFile", "mnuFileWriteROMData");

    ok = shots.Report() && ok;

    main->close();
    Settle(100);
    sim.terminate();
    sim.waitForFinished(2000);
    return ok ? 0 : 1;
}
