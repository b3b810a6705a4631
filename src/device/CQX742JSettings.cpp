#include "device/CQX742J.h"

// Axis block of the settings file.

bool CQX742J::WriteObject(SettingsFile& /*iFile*/) {
    return false;
}

bool CQX742J::ReadObject(SettingsFile& /*iFile*/) {
    return false;
}
