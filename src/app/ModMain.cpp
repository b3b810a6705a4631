#include "app/ModMain.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

#include "device/CQX742.h"
#include "device/Directions.h"
#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/SettingsFile.h"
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

// Closes the windows other than the resource and main windows, the most recent first.
void UnloadOtherWindows() {
    std::vector<QPointer<QWidget>> others;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != gResource && w != gMainWindow && w->isVisible()) others.emplace_back(w);
    }
    for (auto it = others.rbegin(); it != others.rend(); ++it) {
        if (*it) (*it)->close();
    }
}

}  // namespace

QString SettingsFilePath() {
    const QString folder =
        gSettingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : gSettingsFolder;
    return QDir(folder).filePath(kSettingsFileName);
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
    const QString path = SettingsFilePath();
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
                        (*keys[i].second)[size_t(counters[i])] = value;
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
            CurrentDevice->SaveToFile(file);
        }
        file.Close();
    } catch (...) {
        // Written so far stays; no message.
        try {
            file.Close();
        } catch (...) {
        }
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

bool StartUp(const MainWindowFactory& createMainWindow) {
    try {
        gExited = false;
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
