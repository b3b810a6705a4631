/*
 * Computes the main window's enabled states, menu states and layout from plain inputs, without
 * touching any widget. ComputeControlStates decides the buttons, and ControlStates::Button maps a
 * button index to one of its flags. The menu functions take the connect-test button's state, plus
 * callbacks for the busy and parameter checks. The resize and placement functions turn twip
 * margins into pixels with the same round-to-nearest rule used by the dialogs.
 */
#include "mainwindow/MainWindowRules.h"

#include <QLocale>
#include <QStringLiteral>

namespace MainRules {

bool ControlStates::Button(int n) const {
    switch (n) {
        case kBtnWrite:
            return write;
        case kBtnRead:
            return read;
        case kBtnRun:
            return run;
        case kBtnConnectTest:
            return connectTest;
        case kBtnDetail:
            return detail;
        case kBtnRemote:
            return remote;
        case kBtnTerminal:
            return terminal;
        case kBtnInitMemsw:
            return initMemsw;
        default:
            return false;
    }
}

ControlStates ComputeControlStates(const ControlInputs& in) {
    ControlStates s;
    s.editMenu = in.programPage;
    // With no device, only editMenu, which follows the program page, can be on.
    if (!in.hasDevice) return s;  // everything off
    const bool P = in.programPage, E = in.enabled;
    s.planNumbers = P && E;
    // connectTest, detail, remote and initMemsw keep their constructed values in this branch.
    if (in.running) {
        // A run owns the port: only the stop and the busy-tested read and write stay usable.
        s.write = true;
        s.read = true;
        s.run = true;
        s.terminal = true;
        return s;
    }
    // Writing needs the controller enabled, and on the program page also an internal target.
    s.write = E && (!P || in.internalTarget);
    s.read = E;
    s.run = P && E;
    s.connectTest = in.testable;
    s.detail = true;
    s.remote = E;
    s.terminal = E;
    // Initialising parameters is offered only off the program page.
    s.initMemsw = E && !P;
    return s;
}

FileMenuState ComputeFileMenu(int gridRows, bool hasDevice, bool enabled, bool connectTestButtonEnabled) {
    FileMenuState f;
    f.saveAs = gridRows > 0;
    f.writeRom = hasDevice && enabled && connectTestButtonEnabled;
    return f;
}

DeviceMenuState ComputeDeviceMenu(bool hasDevice, bool connectTestButtonEnabled, bool enabled, bool testable,
                                  const std::function<bool()>& isBusy,
                                  const std::function<bool()>& checkMemsw) {
    DeviceMenuState d;
    if (!hasDevice || !connectTestButtonEnabled) return d;
    if (enabled) {
        // A busy controller turns every device menu item off; an empty isBusy counts as not busy.
        if (isBusy && isBusy()) return d;
        d.connectTest = testable;
        d.remote = true;
        d.detail = true;
        // Without a checkMemsw callback, autoConfig stays off.
        d.autoConfig = checkMemsw ? checkMemsw() : false;
        d.terminal = true;
    } else {
        d.connectTest = testable;
        d.detail = true;
    }
    return d;
}

EditMenuState ComputeEditMenu(int gridRows, bool clipboardHasText) {
    EditMenuState e;
    // Fewer than two grid rows turns items 1, 2, 5 and 6 off. With two or more rows, items 5 and 6
    // follow the clipboard, and the other items keep their defaults.
    if (gridRows < 2) {
        e.item[1] = e.item[2] = e.item[5] = e.item[6] = false;
    } else {
        e.item[5] = e.item[6] = clipboardHasText;
    }
    return e;
}

namespace {
int Tw(int twips, int twipsPerPixel) {
    return (twips + twipsPerPixel / 2) / twipsPerPixel;
}
}  // namespace

ResizeResult ComputeResize(const ResizeInput& in, int twipsPerPixel) {
    ResizeResult r;
    // At 15 twips per pixel, Tw(180) = 12. With innerWidth 800 and frameWidth 200, W = 588, and
    // frameLeft is the tab strip's left + 588 + Tw(90), which is 6, so left + 594.
    const int W = in.innerWidth - in.frameWidth - Tw(180, twipsPerPixel);
    const int H = in.innerHeight - in.tabStrip.top() - in.statusHeight - Tw(60, twipsPerPixel);
    r.frameLeft = in.tabStrip.left() + W + Tw(90, twipsPerPixel);
    r.tabStrip = QRect(in.tabStrip.topLeft(), QSize(qMax(0, W), qMax(0, H)));
    const int gap = Tw(40, twipsPerPixel);
    r.picture = QRect(in.picture.topLeft(),
                      QSize(qMax(0, W - in.picture.left() - gap), qMax(0, H - in.picture.top() - gap)));
    // Each size is clamped at 0, so a very small window gives empty rectangles rather than
    // negative ones.
    r.grid = QSize(qMax(0, r.picture.width() - gap), qMax(0, r.picture.height() - gap));
    return r;
}

QRect PlaceValueList(const QRect& cell, const QPoint& gridOrigin, int gridHeight, int listHeight,
                     int shrink) {
    const int left = gridOrigin.x() + cell.left();
    int top;
    // The list opens at the cell's top when it fits within the grid. Otherwise its bottom is
    // lifted to the cell's bottom less shrink. Example: cell top 300, height 20, list 100, grid
    // 350 gives 400 > 350, so top = origin.y + 300 + 20 - 100 - shrink.
    if (cell.top() + listHeight <= gridHeight)
        top = gridOrigin.y() + cell.top();
    else
        top = gridOrigin.y() + cell.top() + cell.height() - listHeight - shrink;
    return QRect(left, top, qMax(0, cell.width() - shrink), listHeight);
}

QRect PlaceTextBox(const QRect& cell, const QPoint& gridOrigin, int shrink) {
    return QRect(gridOrigin + cell.topLeft(),
                 QSize(qMax(0, cell.width() - shrink), qMax(0, cell.height() - shrink)));
}

}  // namespace MainRules
