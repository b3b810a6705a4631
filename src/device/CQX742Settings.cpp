#include "device/CQX742.h"

// Device block of the settings file.

bool CQX742::WriteObject(SettingsFile& /*iFile*/) {
    return false;
}

bool CQX742::ReadObject(SettingsFile& /*iFile*/) {
    return false;
}

bool CQX742::SaveToFile(SettingsFile& iFile) {
    return WriteObject(iFile);
}

bool CQX742::LoadFromFile(SettingsFile& iFile) {
    return ReadObject(iFile);
}
