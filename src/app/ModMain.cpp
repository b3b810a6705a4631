#include "app/ModMain.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <vector>

#include "app/PreviewLink.h"
#include "device/CQX742.h"
#include "device/JogControl.h"
#include "device/ToolSettings.h"
#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/ISerialPortControl.h"
#include "platform/InstanceLock.h"
#include "platform/ModCommon.h"
#include "platform/SettingsFile.h"
#include "platform/SettingsPlaces.h"
#include "platform/SignalPipe.h"
#include "programs/PlanFileCutter.h"
#include "serial/ModMsComm.h"
#include "serial/WireLog.h"
#include "serial/frmResource.h"

std::shared_ptr<CQX742> CurrentDevice;

namespace {

frmResource* gResource = nullptr;
QString gWireLogFile;
WireLog* gWireLog = nullptr;
QPointer<QWidget> gMainWindow;
bool gExited = false;

const QString kMsgBlockCut = QStringLiteral(
    "送信中のデータを途中で打ち切って終了しました（通信線が保持されていました）。"
    "QX-742が受け取ったデータは不完全です。次の接続テストで受信を終わらせます。");

// Keeps the order in which windows were first shown, so that shutdown can close the most
// recent first.
class WindowOrder : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow()) {
                bool known = false;
                for (const auto& p : mShown)
                    known = known || p == w;
                if (!known) mShown.emplace_back(w);
            }
        }
        return QObject::eventFilter(watched, event);
    }

    // The loaded windows, visible or hidden, most recently first shown first; windows never shown
    // or shown before the watch began come last. Menus, tool tips and other pop-ups are parts of
    // their windows, not windows of their own.
    std::vector<QPointer<QWidget>> LoadedNewestFirst() const {
        std::vector<QPointer<QWidget>> result;
        for (auto it = mShown.rbegin(); it != mShown.rend(); ++it) {
            if (*it && IsWindowOfItsOwn(*it)) result.push_back(*it);
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            bool listed = false;
            for (const auto& p : result)
                listed = listed || p == w;
            if (!listed && IsWindowOfItsOwn(w)) result.emplace_back(w);
        }
        return result;
    }

    static bool IsWindowOfItsOwn(const QWidget* w) {
        if (!w->isWindow()) return false;
        const Qt::WindowType type = w->windowType();
        return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen;
    }

private:
    std::vector<QPointer<QWidget>> mShown;
};

WindowOrder& Windows() {
    static WindowOrder* order = [] {
        auto* o = new WindowOrder();
        if (QCoreApplication::instance()) {
            o->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(o);
        }
        return o;
    }();
    return *order;
}

// Closes the windows other than the resource and main windows, the most recent first, hidden
// ones too: a hidden window still holds what its close would release.
void UnloadOtherWindows() {
    for (const QPointer<QWidget>& w : Windows().LoadedNewestFirst()) {
        if (w && w != gResource && w != gMainWindow) w->close();
    }
}

}  // namespace

frmResource* ResourceWindow() {
    return gResource;
}

QWidget* MainWindow() {
    return gMainWindow;
}

bool CreateDevice(const QString& vType) {
    if (vType == DeviceTypeQX742()) {
        // The old controller goes first: it closes the port the new one takes.
        CurrentDevice.reset();
        CurrentDevice = std::make_shared<CQX742>();
    }
    return CurrentDevice != nullptr;
}

void ReadSettings() {
    // The old controller goes before the file is read: it closes the port the new one takes.
    CurrentDevice.reset();
    CurrentDevice = ReadToolSettings(SettingsReadPath());
    CurrentPreviewSettings() = ReadPreviewSettings(SettingsReadPath());
}

QString WriteSettings() {
    return WriteToolSettings(SettingsFilePath(), CurrentDevice.get(),
                             [](SettingsFile& file) { WritePreviewSettings(file, CurrentPreviewSettings()); });
}

namespace {
const QString kSettingsNotSaved = QStringLiteral(
    "設定ファイル %1 を保存できませんでした。\r\n%2\r\n\r\n保存せずに終了しますか？\r\n"
    "（「いいえ」で、空きを作ってから保存をやり直せます。）");

// A settings file that cannot be written (a full disk, a folder gone) is reported before the tool
// ends: the operator may make room and try again, or end without saving.
void SaveSettingsBeforeExit() {
    for (;;) {
        const QString failure = WriteSettings();
        if (failure.isEmpty()) return;
        const int answer = Dlg::MsgBox(kSettingsNotSaved.arg(SettingsFilePath(), failure),
                                       Dlg::YesNo | Dlg::Exclamation | Dlg::Default2);
        if (answer != Dlg::No) return;
    }
}
}  // namespace

void ExitApplication() {
    gExited = true;
    KeepPreviewStateForExit();
    // Each step runs even when an earlier one failed.
    try {
        UnloadOtherWindows();
    } catch (...) {
    }
    try {
        SaveSettingsBeforeExit();
    } catch (...) {
    }
    try {
        // A stop still in the port gets its moment; one that cannot leave is not dropped silently.
        if (CurrentDevice && !CurrentDevice->LetStopGo(CQX742::kStopCloseWaitMs))
            Dlg::MsgBox(CQX742::MsgStopLostAtClose(), Dlg::OKOnly | Dlg::Exclamation);
    } catch (...) {
    }
    try {
        ISerialPortControl* port = CurrentDevice ? CurrentDevice->COMObj() : nullptr;
        if (CurrentDevice) CurrentDevice->ClearChildObject();
        // The last reference: the controller ends and closes its port.
        CurrentDevice.reset();
        // A transfer cut on a held line: its end mark never left, and the controller waits inside
        // the block (the next connection test closes it).
        if (port && EndMarkPending(port)) Dlg::MsgBox(kMsgBlockCut, Dlg::OKOnly | Dlg::Exclamation);
    } catch (...) {
    }
    try {
        // After the controller: the log hears the port close.
        if (gWireLog) gWireLog->Note(QStringLiteral("qx742tool ended"));
        delete gWireLog;
    } catch (...) {
    }
    gWireLog = nullptr;
    try {
        delete gResource;
    } catch (...) {
    }
    gResource = nullptr;
}

bool LoadQtTranslations() {
    static QTranslator* translator = nullptr;
    if (translator) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    // "qt_ja" bundles the base and serial port catalogues.
    if (!t->load(QLocale(QLocale::Japanese), QStringLiteral("qt"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

void SetWireLogFile(const QString& path) {
    gWireLogFile = path;
}

QString WireLogArgument(const QStringList& arguments) {
    static const QString option = QStringLiteral("--wire-log");
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == option) return arguments.value(i + 1);
        if (arguments.at(i).startsWith(option + QLatin1Char('=')))
            return arguments.at(i).mid(option.size() + 1);
    }
    return QString();
}

namespace {
void OpenWireLog() {
    if (gWireLogFile.isEmpty() || !gResource) return;
    auto* log = new WireLog();
    if (!log->Open(gWireLogFile)) {
        Dlg::MsgBox(log->Error(), Dlg::OKOnly | Dlg::Exclamation);
        delete log;
        return;
    }
    log->Watch(gResource->Slots());
    log->Note(QStringLiteral("qx742tool ") + QCoreApplication::applicationVersion() +
              QStringLiteral(" started"));
    gWireLog = log;
}
}  // namespace

bool StartUp(const MainWindowFactory& createMainWindow) {
    try {
        gExited = false;
        Windows();  // start watching the order of windows
        LoadQtTranslations();  // without them Qt's dialogs speak English; the tool still works
        // Split runs of instances that were killed left their pieces behind; with no other
        // instance running, none of them is in use.
        InstanceLock::Hold();
        InstanceLock::RemoveLeftovers({PlanCut::kPieceFolderPrefix});
        // Devices take their port controls from it, so it comes first.
        gResource = new frmResource();
        QApplication::setWindowIcon(gResource->AppIcon());
        OpenWireLog();
        ReadSettings();
        QWidget* window = createMainWindow ? createMainWindow() : nullptr;
        if (!window) throw AppError(ErrNo::ObjectNotSet);
        gMainWindow = window;
        window->show();
        return true;
    } catch (...) {
        ReportError(QStringLiteral("Main"));
        return false;
    }
}

void StopMotionForQuit() {
    CQX742* device = CurrentDevice.get();
    if (!device) return;
    try {
        device->Jog().Release();
    } catch (...) {
    }
    try {
        if (device->Status() == CQX742::kStatusRunning) device->CancelPlan();
    } catch (...) {
    }
    try {
        // Written at once, also while another command waits; harmless when nothing moves.
        if (device->Enabled()) device->SendStop(0, false);
    } catch (...) {
    }
}

namespace {
// Dialogs stacked over the main window, closed one by one; more would be a dialog that refuses.
constexpr int kMostStackedDialogs = 8;

void QuitAsExitButton() {
    for (int n = 0; n < kMostStackedDialogs; ++n) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == gMainWindow || !modal->close()) break;
    }
    // From the event loop: the closed dialogs' own waits return first.
    QTimer::singleShot(0, [] {
        if (gMainWindow) gMainWindow->close();
    });
}
}  // namespace

std::unique_ptr<QObject> WatchEndingSignals(std::function<void()> quit) {
    auto pipe = std::make_unique<SignalPipe>(SignalPipe::EndingSignals());
    if (!quit) quit = QuitAsExitButton;
    QObject::connect(pipe.get(), &SignalPipe::Received, pipe.get(), [quit = std::move(quit)] {
        StopMotionForQuit();
        quit();
    });
    return pipe;
}

int RunApplication(const MainWindowFactory& createMainWindow) {
    if (!StartUp(createMainWindow)) return 1;
    const std::unique_ptr<QObject> endingSignals = WatchEndingSignals();
    const int result = QApplication::exec();
    if (!gExited) ExitApplication();
    delete gMainWindow.data();
    return result;
}
