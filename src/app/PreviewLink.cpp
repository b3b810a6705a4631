/*
 * Keeps the single path preview window and the settings that describe it. It reads and writes the
 * preview's open flag and place in the settings file, and opens or raises the window for a main
 * window's program. Clicks on preview rows are routed back to that window's program grid.
 * NotePlace updates the shared CurrentPreviewSettings on each place change until
 * KeepPreviewStateForExit sets the exiting flag. After that, windows closed during shutdown no
 * longer alter what WritePreviewSettings saves.
 */
#include "app/PreviewLink.h"

#include <QPointer>

#include "mainwindow/frmMain.h"
#include "platform/SettingsFile.h"
#include "preview/PathView.h"
#include "preview/frmPathPreview.h"
#include "programs/CPlanGrid.h"
#include "programs/ProgramModel.h"

namespace {
const QString kKeyOpen = QStringLiteral("PreviewWindowOpen");
const QString kKeyLeft = QStringLiteral("PreviewWindowLeft");
const QString kKeyTop = QStringLiteral("PreviewWindowTop");
const QString kKeyWidth = QStringLiteral("PreviewWindowWidth");
const QString kKeyHeight = QStringLiteral("PreviewWindowHeight");

// A QPointer becomes null when the WA_DeleteOnClose window is deleted, so the next OpenPathPreview
// builds a new window.
QPointer<frmPathPreview>& Preview() {
    static QPointer<frmPathPreview> p;
    return p;
}

// Once true, NotePlace records nothing, so a preview closed during shutdown is still saved as
// open.
bool& Exiting() {
    static bool e = false;
    return e;
}

// The open state is recorded on every change, but the place only while the window is visible, so
// hiding it keeps the last shown place.
void NotePlace(const frmPathPreview& w) {
    if (Exiting()) return;
    PreviewSettings& s = CurrentPreviewSettings();
    s.open = w.isVisible();
    if (w.isVisible()) s.place = QRect(w.geometry().topLeft(), w.size());
}
}  // namespace

PreviewSettings& CurrentPreviewSettings() {
    static PreviewSettings s;
    return s;
}

// Unknown keys are skipped, and a bad value leaves only that field at its default.
PreviewSettings ReadPreviewSettings(const QString& path) {
    PreviewSettings out;
    int left = 0, top = 0, width = 0, height = 0;
    try {
        SettingsFile file;
        file.OpenRead(path);
        while (!file.AtEnd()) {
            QString key;
            SettingsValue value;
            file.ReadPair(key, value);
            try {
                if (key == kKeyOpen)
                    out.open = value.ToBoolean();
                else if (key == kKeyLeft)
                    left = value.ToInt32();
                else if (key == kKeyTop)
                    top = value.ToInt32();
                else if (key == kKeyWidth)
                    width = value.ToInt32();
                else if (key == kKeyHeight)
                    height = value.ToInt32();
            } catch (...) {
                // A value that does not convert keeps the default.
            }
        }
        file.Close();
    } catch (...) {
        // No file or a broken one: what was read so far.
    }
    // For example, Left 100, Top 50, Width 640 and Height 0 leave place empty, so the saved corner
    // is ignored and the window manager places the window.
    if (width > 0 && height > 0) out.place = QRect(left, top, width, height);
    return out;
}

void WritePreviewSettings(SettingsFile& file, const PreviewSettings& settings) {
    // A tool whose preview was never opened writes the file as it always has.
    if (!settings.open && settings.place.isEmpty()) return;
    file.WriteBoolean(kKeyOpen, settings.open);
    // An open flag with no place writes only the flag.
    if (settings.place.isEmpty()) return;
    file.WriteInt32(kKeyLeft, settings.place.left());
    file.WriteInt32(kKeyTop, settings.place.top());
    file.WriteInt32(kKeyWidth, settings.place.width());
    file.WriteInt32(kKeyHeight, settings.place.height());
}

void OpenPathPreview(frmMain& window) {
    QPointer<frmPathPreview>& preview = Preview();
    // Setup runs only for a new window; an existing one is just shown and raised below.
    if (!preview) {
        // Modeless and without an owner, like the remote window.
        preview = new frmPathPreview();
        preview->setAttribute(Qt::WA_DeleteOnClose);
        const QRect place = CurrentPreviewSettings().place;
        if (!place.isEmpty()) {
            preview->resize(place.size());
            preview->move(place.topLeft());
        }
        // The preview follows this main window's program.
        preview->SetModel(window.Program());
        frmPathPreview* w = preview;
        // With the preview as the context object, the connection ends when the preview is deleted.
        QObject::connect(w, &frmPathPreview::PlaceChanged, w, [w] { NotePlace(*w); });
        // With the main window as the context object, the connection ends with the main window;
        // the QPointer also guards a lambda already queued.
        QObject::connect(w, &frmPathPreview::RowClicked, &window,
                         [target = QPointer<frmMain>(&window)](int row) {
                             if (!target) return;
                             // The row is the program page's: that page comes first (unless it refuses to
                             // leave the other one), then an open cell edit is stored before the current cell
                             // moves.
                             if (!target->IsProgramPage() && !target->SelectPage(frmMain::kPageProgram))
                                 return;
                             if (CPlanGrid* grid = target->GetPlanGridObject())
                                 grid->Model().SetCurrentLine(row);
                         });
    }
    // Raising and activating bring an already open preview to the front.
    preview->show();
    preview->raise();
    preview->activateWindow();
}

void KeepPreviewStateForExit() {
    Exiting() = true;
}

void ShowPositionInPreview(double x, double y, double z) {
    if (Preview()) Preview()->SetLivePosition(x, y, z);
}
