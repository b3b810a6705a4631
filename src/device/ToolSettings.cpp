#include "device/ToolSettings.h"

#include <QFileInfo>
#include <array>
#include <utility>

#include "device/CQX742.h"
#include "device/Directions.h"
#include "platform/AppError.h"
#include "platform/SettingsFile.h"

namespace {

const QString kKeyDevice = QStringLiteral("[Device]");
constexpr int kStoredDirections = 2;  // entries 0 and 1 are kept in the file

// The direction lists with their keys, in the order of the file.
std::array<std::pair<QString, DirectionList*>, 4> DirectionKeys() {
    return {{{QStringLiteral("DirectionButtonF"), &DirectionButtonF},
             {QStringLiteral("DirectionButtonB"), &DirectionButtonB},
             {QStringLiteral("DirectionKeyF"), &DirectionKeyF},
             {QStringLiteral("DirectionKeyB"), &DirectionKeyB}}};
}

}  // namespace

QString DeviceTypeQX742() {
    return QStringLiteral("QX-742");
}

std::shared_ptr<CQX742> ReadToolSettings(const QString& path) {
    ResetDirections();
    std::shared_ptr<CQX742> device;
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
                if (isDirection || key != kKeyDevice) continue;
                if (value == DeviceTypeQX742()) {
                    // The old controller goes first: it closes the port the new one takes.
                    device.reset();
                    device = std::make_shared<CQX742>();
                }
                // A block of another type goes to the controller there is. A failed block leaves
                // its ErrMsg; the rest of the file is read on here.
                if (device) device->LoadFromFile(file);
            }
        } catch (...) {
            // A broken file: keep what was read so far, without a message.
            try {
                file.Close();
            } catch (...) {
            }
            return device;
        }
        file.Close();
    }
    if (!device) device = std::make_shared<CQX742>();
    return device;
}

bool IsToolSettingsFile(const QString& path) {
    SettingsFile file;
    bool known = false;
    try {
        file.OpenRead(path);
        const auto keys = DirectionKeys();
        while (!known && !file.AtEnd()) {
            QString key;
            QString value;
            file.ReadPair(key, value);
            known = key == kKeyDevice;
            for (const auto& entry : keys)
                known = known || key == entry.first;
        }
        file.Close();
    } catch (...) {
        try {
            file.Close();
        } catch (...) {
        }
    }
    return known;
}

QString WriteToolSettings(const QString& path, CQX742* device,
                          const std::function<void(SettingsFile&)>& writeMore) {
    SettingsFile file;
    try {
        file.OpenWrite(path);
        for (const auto& [key, list] : DirectionKeys()) {
            for (int i = 0; i < kStoredDirections; ++i)
                file.WriteText(key, (*list)[size_t(i)]);
        }
        if (writeMore) writeMore(file);
        if (device) {
            file.WriteText(kKeyDevice, device->Name());
            // A block cut short would lose the settings after it: the old file stays instead.
            if (!device->SaveToFile(file)) {
                file.Discard();
                return device->ErrMsg().isEmpty() ? ErrNo::Description(ErrNo::PathNotFound)
                                                  : device->ErrMsg();
            }
        }
        file.Close();
        return QString();
    } catch (const AppError& e) {
        // The old file stays as it was.
        file.Discard();
        return e.Description();
    } catch (...) {
        file.Discard();
        return ErrNo::Description(ErrNo::PathNotFound);
    }
}
