#include "app/ModMain.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTranslator>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

#include "device/CQX742.h"
#include "device/Directions.h"
#include "platform/AppError.h"
#include "platform/InstanceLock.h"
#include "platform/ModCommon.h"
#include "platform/ProgramFolders.h"
#include "platform/SettingsFile.h"
#include "programs/PlanFileCutter.h"
#include "serial/frmResource.h"

std::shared_ptr<CQX742> CurrentDevice;

namespace {

const QString kSettingsFileName = QStringLiteral("qx742tool.ini");
const QString kDeviceTypeQX742 = QStringLiteral("QX-742");
const QString kKeyDevice = QStringLiteral("[Device]");
constexpr int kStoredDirections = 2;  // entries 0 and 1 are kept in the file

QString gSettingsFolder;
frmResource* gResource = nullptr;
QPointer<QWidget> gMainWindow;
bool gExited = false;

// The direction lists with their keys, in the order of the file.
std::array<std::pair<QString, DirectionList*>, 4> DirectionKeys() {
    return {{{QStringLiteral("DirectionButtonF"), &DirectionButtonF},
             {QStringLiteral("DirectionButtonB"), &DirectionButtonB},
             {QStringLiteral("DirectionKeyF"), &DirectionKeyF},
             {QStringLiteral("DirectionKeyB"), &DirectionKeyB}}};
}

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

namespace {

// A folder where the settings file can be replaced: a temporary file can be made there (the
// check also holds for administrators, to whom permission bits mean little).
bool FolderIsWritable(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("qx742tool-XXXXXX.tmp")));
    return probe.open();
}

QString UserSettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString ProgramSettingsFolder() {
    return gSettingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : gSettingsFolder;
}

}  // namespace

QString SettingsFilePath() {
    // An installed copy keeps its settings per user, also when run by an administrator who could
    // write into the system's program folder; a copy kept in one folder keeps them beside its
    // executable while that folder takes files.
    const QString folder = ProgramSettingsFolder();
    const bool installed = !ProgramFolders::DataFolder(folder).isEmpty();
    if (!installed && FolderIsWritable(folder)) return QDir(folder).filePath(kSettingsFileName);
    const QString user = UserSettingsFolder();
    if (!user.isEmpty()) QDir().mkpath(user);
    return QDir(user.isEmpty() ? folder : user).filePath(kSettingsFileName);
}

QString SettingsReadPath() {
    const QString path = SettingsFilePath();
    if (QFileInfo::exists(path)) return path;
    // Before the first save in the user's folder, a file shipped beside the executable still counts.
    return QDir(ProgramSettingsFolder()).filePath(kSettingsFileName);
}

void SetSettingsFolder(const QString& folder) {
    gSettingsFolder = folder;
}

frmResource* ResourceWindow() {
    return gResource;
}

QWidget* MainWindow() {
    return gMainWindow;
}

bool CreateDevice(const QString& vType) {
    if (vType == kDeviceTypeQX742) {
        // The old controller goes first: it closes the port the new one takes.
        CurrentDevice.reset();
        CurrentDevice = std::make_shared<CQX742>();
    }
    return CurrentDevice != nullptr;
}

void ReadSettings() {
    ResetDirections();
    CurrentDevice.reset();
    const QString path = SettingsReadPath();
    if (QFileInfo::exists(path)) {
        SettingsFile file;
        try {
            file.OpenRead(path);
            const auto keys = DirectionKeys();
            std::array<int, 4> counters{};
            while (!file.AtEnd()) {
                QString key;
                QString value;
                file.ReadPair(key, value);
                bool isDirection = false;
                for (size_t i = 0; i < keys.size(); ++i) {
                    if (key != keys[i].first) continue;
                    isDirection = true;
                    if (counters[i] < kStoredDirections) {
                        if (SettingsFile::Holds(value)) (*keys[i].second)[size_t(counters[i])] = value;
                        ++counters[i];
                    }
                }
                if (!isDirection && key == kKeyDevice && CreateDevice(value)) {
                    // A failed block leaves its ErrMsg; the rest of the file is read on here.
                    CurrentDevice->LoadFromFile(file);
                }
            }
        } catch (...) {
            // A broken file: keep what was read so far, without a message.
            try {
                file.Close();
            } catch (...) {
            }
            return;
        }
        file.Close();
    }
    if (!CurrentDevice) CreateDevice(kDeviceTypeQX742);
}

void WriteSettings() {
    SettingsFile file;
    try {
        file.OpenWrite(SettingsFilePath());
        for (const auto& [key, list] : DirectionKeys()) {
            for (int i = 0; i < kStoredDirections; ++i)
                file.WriteText(key, (*list)[size_t(i)]);
        }
        if (CurrentDevice) {
            file.WriteText(kKeyDevice, CurrentDevice->Name());
            // A block cut short would lose the settings after it: the old file stays instead.
            if (!CurrentDevice->SaveToFile(file)) {
                file.Discard();
                return;
            }
        }
        file.Close();
    } catch (...) {
        // No message; the old file stays as it was.
        file.Discard();
    }
}

void ExitApplication() {
    gExited = true;
    // Each step runs even when an earlier one failed.
    try {
        UnloadOtherWindows();
    } catch (...) {
    }
    try {
        WriteSettings();
    } catch (...) {
    }
    try {
        if (CurrentDevice) CurrentDevice->ClearChildObject();
        // The last reference: the controller ends and closes its port.
        CurrentDevice.reset();
    } catch (...) {
    }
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

int RunApplication(const MainWindowFactory& createMainWindow) {
    if (!StartUp(createMainWindow)) return 1;
    const int result = QApplication::exec();
    if (!gExited) ExitApplication();
    delete gMainWindow.data();
    return result;
}
