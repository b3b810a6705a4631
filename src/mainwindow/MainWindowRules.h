#pragma once

#include <QRect>
#include <QString>
#include <functional>

// What the main window decides, kept apart from the widgets so that it can be driven alone.
namespace MainRules {

// Function button numbers of the main window (number 3 is not used).
enum FunctionButton {
    kBtnWrite = 0,
    kBtnRead = 1,
    kBtnRun = 2,
    kBtnConnectTest = 4,
    kBtnDetail = 5,
    kBtnRemote = 6,
    kBtnTerminal = 7,
    kBtnQuit = 8,
    kBtnInitMemsw = 9,
    kBtnPause = 10,
    kFunctionButtonCount = 11
};

struct ControlInputs {
    bool hasDevice = false;
    bool programPage = false;     // P
    bool enabled = false;         // E: the controller is connected
    bool testable = false;        // T: a connection test can run
    bool running = false;         // R: button 2 reads the stop caption
    bool internalTarget = false;  // I: target "内部" selected
};

struct ControlStates {
    // Buttons 0, 1, 2, 4, 5, 6, 7 and 9; 8 and 10 are never decided here.
    bool write = false;
    bool read = false;
    bool run = false;
    bool connectTest = false;
    bool detail = false;
    bool remote = false;
    bool terminal = false;
    bool initMemsw = false;
    bool planNumbers = false;  // holder frame, its sixteen buttons and the target tabs
    bool editMenu = false;

    bool Button(int n) const;
};

ControlStates ComputeControlStates(const ControlInputs& in);

// A click on the target tabs, with the program page shown: writing to the card is not offered.
inline bool WriteEnabledForTarget(bool internalTarget) {
    return internalTarget;
}

// Menu enabling, evaluated when a top-level menu opens.
struct FileMenuState {
    bool open = true;
    bool saveAs = false;
    bool writeRom = false;
    bool quit = true;
};
FileMenuState ComputeFileMenu(int gridRows, bool hasDevice, bool enabled, bool connectTestButtonEnabled);

struct DeviceMenuState {
    bool connectTest = false;
    bool detail = false;
    bool autoConfig = false;
    bool remote = false;
    bool terminal = false;
};
// isBusy and checkMemsw are asked only when the rule needs them (each is an exchange or a check).
DeviceMenuState ComputeDeviceMenu(bool hasDevice, bool connectTestButtonEnabled, bool enabled, bool testable,
                                  const std::function<bool()>& isBusy,
                                  const std::function<bool()>& checkMemsw);

// Item k of the edit menu enabled, for k = 0..10 (separators included, always "enabled").
struct EditMenuState {
    bool item[11] = {true, true, true, true, true, true, true, true, true, true, true};
};
EditMenuState ComputeEditMenu(int gridRows, bool clipboardHasText);

// The tool menu's split execution follows the firmware update rule.
inline bool ToolFileDoEnabled(const FileMenuState& f) {
    return f.writeRom;
}
inline bool HelpVersionEnabled(bool connectTestButtonEnabled) {
    return connectTestButtonEnabled;
}

// The program number of holder button index 0..15; 1 when none is selected (index < 0).
inline int PlanNumberOfIndex(int index) {
    return (index >= 0 && index < 16) ? index + 1 : 1;
}

// Window size floor and the layout of the resizable parts (all in pixels).
struct ResizeInput {
    QRect tabStrip;  // geometry of the page tab strip
    int innerWidth = 0;
    int innerHeight = 0;
    int frameWidth = 0;    // width of the function button frame
    int statusHeight = 0;  // height of the status bar
    QRect picture;         // geometry of the panel inside the tab strip (relative to the tab strip's parent)
};
struct ResizeResult {
    int frameLeft = 0;
    QRect tabStrip;
    QRect picture;
    QSize grid;
};
ResizeResult ComputeResize(const ResizeInput& in, int twipsPerPixel);

// Placement of the value list over a cell: below the cell's top when it fits inside the grid, else opening
// upwards so that it ends at the cell's lower edge. Cell and grid positions in the panel's coordinates.
QRect PlaceValueList(const QRect& cell, const QPoint& gridOrigin, int gridHeight, int listHeight, int shrink);
QRect PlaceTextBox(const QRect& cell, const QPoint& gridOrigin, int shrink);

}  // namespace MainRules
