#pragma once

#include <QString>

// Where the settings file "qx742tool.ini" is, for every program of the tool (the window and
// qx742ctl look in the same places).

// The settings file beside the executable, or in the user's configuration folder for an
// installed copy (one with a data folder) and when the executable's folder is not writable.
QString SettingsFilePath();
// The file read at start-up: SettingsFilePath() when it exists, else the one beside the executable.
QString SettingsReadPath();
// Another folder for the settings file (tests); an empty text restores the executable's folder.
void SetSettingsFolder(const QString& folder);
