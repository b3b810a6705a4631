#pragma once

#include <QRect>
#include <QString>

class SettingsFile;
class frmMain;

// The path preview window of the application: one at a time, beside the main window, following the
// main window's program; its place and whether it was open are kept in the settings file under keys
// of its own (a file without them opens no preview and lets the window manager place it; a tool
// whose preview was never opened writes none of them).

struct PreviewSettings {
    bool open = false;
    QRect place;  // empty: never placed
};

// What the settings file says (defaults when it says nothing or cannot be read).
PreviewSettings ReadPreviewSettings(const QString& path);
void WritePreviewSettings(SettingsFile& file, const PreviewSettings& settings);
// The settings as they stand now (the preview's place and open state as last seen).
PreviewSettings& CurrentPreviewSettings();

// Opens the preview (or brings the open one to the front) for this main window's program.
void OpenPathPreview(frmMain& window);
// The application is ending: the open state stays as it is now, whatever closes the window next.
void KeepPreviewStateForExit();
// A position the remote window has read: shown by an open preview.
void ShowPositionInPreview(double x, double y, double z);
