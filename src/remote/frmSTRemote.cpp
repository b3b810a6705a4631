/*
 * The remote window of a three-axis stage controller: per-axis jog, block-move, stop, home,
 * return-to-zero, reset and set-position buttons, and position labels that Timer1 refreshes. It
 * drives the controller through a CControlAxis panel, and the keys through a RemoteKeyboard that
 * drives that same panel. Every handler that may wait raises mHandlers through Depth. A connection
 * change (mReinit) and a close (mCloseRetry) are retried on a timer until no handler, wait or move
 * is running. Captured X, Y, Z go either to a plan grid got from mPlanGridSource or to a workbook
 * through CExcelOutputHelper.
 */
#include "remote/frmSTRemote.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include "device/CQX742.h"
#include "device/DeviceEvents.h"
#include "device/Directions.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/ModCommon.h"
#include "programs/CPlanGrid.h"
#include "remote/CControlAxis.h"
#include "remote/CExcelOutputHelper.h"
#include "remote/RemoteKeys.h"
#include "serial/CommandScope.h"
#include "serial/frmResource.h"

namespace {
// The prefix of every error report: Report appends the handler name, so a stop failure reads
// "frmSTRemote  cmdStop_Click".
const QString kName = QStringLiteral("frmSTRemote");

// Counts a running handler for the scope's lifetime and drops the count again when an exception
// leaves it. RequestClose, Form_QueryUnload and ReinitPanels defer while the count is above zero.
struct Depth {
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
    int& depth;
};
}  // namespace

frmSTRemote::frmSTRemote(QWidget* parent) : QWidget(parent) {
    setObjectName(kName);
    BuildWindow();
    // The panel must exist before the keyboard, which keeps a reference to it.
    mPanel = std::make_unique<CControlAxis>();
    mKeyboard = std::make_unique<RemoteKeyboard>(*mPanel);
    // Before the panel shows a message box, the keyboard forgets its held keys: their releases go
    // to the box.
    mPanel->SetBeforeMessage([this] { mKeyboard->Release(); });
    // Before a move, a focused block-size box's text is applied; the move goes ahead only when
    // this returns true.
    mPanel->SetBeforeMove([this](bool sizeMatters) { return ApplyFocusedBlockSize(sizeMatters); });
    mPanel->SetPositionRead([this](double x, double y, double z) { emit PositionRead(x, y, z); });
    mCloseRetry = new QTimer(this);
    mCloseRetry->setSingleShot(true);
    connect(mCloseRetry, &QTimer::timeout, this, [this] { RequestClose(); });
    // Single-shot, so several connection changes in a row start one reinitialization, which runs
    // later from the event loop and not inside the device's signal.
    mReinit = new QTimer(this);
    mReinit->setSingleShot(true);
    connect(mReinit, &QTimer::timeout, this, [this] { ReinitPanels(); });

    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    // Jog buttons are laid out axis by axis: the button at i*kJogsPerAxis + s is speed index s of
    // axis i.
    for (int i = 0; i < kAxes * kJogsPerAxis; ++i) {
        // Jogs follow the mouse button itself (any button), also when released off the button.
        cmdMoveF[i]->installEventFilter(this);
        cmdMoveB[i]->installEventFilter(this);
    }
    for (int i = 0; i < kAxes; ++i) {
        // Each axis has two block-move buttons: 2*i moves forward, 2*i + 1 moves backward.
        connect(cmdBlockMove[2 * i], &QPushButton::clicked, this, [this, i] { cmdBlockMove_Click(2 * i); });
        connect(cmdBlockMove[2 * i + 1], &QPushButton::clicked, this, [this, i] { cmdBlockMove_Click(2 * i + 1); });
        connect(cmdStop[i], &QPushButton::clicked, this, [this, i] { cmdStop_Click(i); });
        connect(cmdReturnH[i], &QPushButton::clicked, this, [this, i] { cmdReturnH_Click(i); });
        connect(cmdReturnR[i], &QPushButton::clicked, this, [this, i] { cmdReturnR_Click(i); });
        connect(cmdReset[i], &QPushButton::clicked, this, [this, i] { cmdReset_Click(i); });
        connect(cmdSetPosition[i], &QPushButton::clicked, this, [this, i] { cmdSetPosition_Click(i); });
        // The filter catches the box's focus changes and its Enter and Tab keys.
        txtBlockMoveSize[i]->installEventFilter(this);
    }
    connect(cmdReturnHEx, &QPushButton::clicked, this, [this] { cmdReturnHEx_Click(); });
    connect(cmdOutputXYZ, &QPushButton::clicked, this, &frmSTRemote::cmdOutputXYZ_Click);
    connect(cmdExcelOpenBook, &QPushButton::clicked, this, &frmSTRemote::cmdExcelOpenBook_Click);
    connect(cmdExcelNewBook, &QPushButton::clicked, this, &frmSTRemote::cmdExcelNewBook_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmSTRemote::cmdExit_Click);

    // The window sees every key before its controls do.
    qApp->installEventFilter(this);
    // The connection is kept so that the destructor can drop it; the application losing activation
    // means key releases will go elsewhere.
    mAppState = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) EndJogs();
    });
}

frmSTRemote::~frmSTRemote() {
    qApp->removeEventFilter(this);
    disconnect(mAppState);
    if (Timer1) Timer1->stop();
    // Form_Unload: the controller reference, the output object and the panel controller go.
    mobjST = nullptr;
}

// --- Load, enabling, close

void frmSTRemote::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Form_Load runs on the first show only; later shows run only the base handler.
    if (mLoaded) return;
    mLoaded = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Form_Load();
}

void frmSTRemote::Form_Load() {
    // Any failure while loading is reported without stopping the timer or resetting the cursor.
    try {
        if (frmResource* res = frmResource::Instance()) setWindowIcon(res->AppIcon());
        LoadButtonImages();
        InitAxisPanels();
        WatchDevice();
        mOutput = std::make_unique<CExcelOutputHelper>();
    } catch (...) {
        Report(QStringLiteral(" Form_Load"), false, false);
    }
}

void frmSTRemote::LoadButtonImages() {
    frmResource* res = frmResource::Instance();
    if (!res) return;
    auto set = [res](QPushButton* b, const QString& key) { b->setIcon(QIcon(res->Picture(key))); };
    // Image names per axis: axes 1 and 3 are horizontal and axis 2 is vertical. The speed number
    // is appended, so axis 2 at speed index 2 gets "MoveUp3" and "MoveDown3".
    static const char* const kF[] = {"MoveLeft", "MoveUp", "MoveLeft"};
    static const char* const kB[] = {"MoveRight", "MoveDown", "MoveRight"};
    for (int i = 0; i < kAxes; ++i) {
        set(cmdReturnH[i], QStringLiteral("Home"));
        set(cmdStop[i], QStringLiteral("Stop"));
        set(cmdBlockMove[2 * i], QStringLiteral("MoveBlockLeft"));
        set(cmdBlockMove[2 * i + 1], QStringLiteral("MoveBlockRight"));
        for (int s = 0; s < kJogsPerAxis; ++s) {
            set(cmdMoveF[i * kJogsPerAxis + s], QLatin1String(kF[i]) + QString::number(s + 1));
            set(cmdMoveB[i * kJogsPerAxis + s], QLatin1String(kB[i]) + QString::number(s + 1));
        }
    }
    set(cmdReturnHEx, QStringLiteral("Home"));
}

void frmSTRemote::InitAxisPanels() {
    // Releasing first keeps a key jog from outliving the panel setup. Without a controller, the
    // labels and boxes are cleared and every control is disabled.
    mKeyboard->Release();
    if (!mobjST) {
        for (int i = 0; i < kAxes; ++i) {
            lblPosition[i]->clear();
            lblUnit[i]->clear();
            txtBlockMoveSize[i]->clear();
            EnableAxisPanel(i, false);
        }
        return;
    }
    mPanel->Initiate3(mobjST, Timer1, lblPosition[0], lblPosition[1], lblPosition[2], lblUnit[0], lblUnit[1],
                      lblUnit[2], txtBlockMoveSize[0], txtBlockMoveSize[1], txtBlockMoveSize[2]);
    // The panels follow the controller's enabled state, and the position is read only from an
    // enabled controller.
    const bool enabled = mobjST->Enabled();
    for (int i = 0; i < kAxes; ++i)
        EnableAxisPanel(i, enabled);
    if (enabled) mPanel->ShowPosition();
}

void frmSTRemote::EnableAxisPanel(int i, bool enabled) {
    // cmdReturnHEx belongs to all axes, so the call for the last axis sets its final state.
    for (QWidget* w : {static_cast<QWidget*>(cmdSetPosition[i]), static_cast<QWidget*>(cmdReset[i]),
                       static_cast<QWidget*>(cmdReturnR[i]), static_cast<QWidget*>(cmdBlockMove[2 * i]),
                       static_cast<QWidget*>(cmdBlockMove[2 * i + 1]), static_cast<QWidget*>(cmdReturnH[i]),
                       static_cast<QWidget*>(cmdStop[i]), static_cast<QWidget*>(txtBlockMoveSize[i]),
                       static_cast<QWidget*>(cmdReturnHEx)})
        w->setEnabled(enabled);
    for (int s = 0; s < kJogsPerAxis; ++s) {
        cmdMoveF[i * kJogsPerAxis + s]->setEnabled(enabled);
        cmdMoveB[i * kJogsPerAxis + s]->setEnabled(enabled);
    }
}

void frmSTRemote::WatchDevice() {
    // Only a CQX742 has events to watch; any other controller gets no reinitialization on
    // connection changes.
    auto* device = dynamic_cast<CQX742*>(mobjST);
    if (!device) return;
    connect(&device->Events(), &DeviceEvents::ConnectionChanged, this, [this] { mReinit->start(0); });
    connect(&device->Events(), &DeviceEvents::StopAlarm, this, &frmSTRemote::ShowStopAlarm);
    connect(&device->Events(), &DeviceEvents::StopAlarmCleared, lblAlarm, &QLabel::hide);
}

void frmSTRemote::ReinitPanels() {
    // Not under a command that waits, nor under a jog or a move of this window.
    if (CommandScope::Active() || mHandlers > 0 || mPanel->Waiting() || mPanel->Moving()) {
        mReinit->start(kReinitRetryMs);
        return;
    }
    try {
        InitAxisPanels();
        // A new connection: an old stop alarm is no longer true.
        if (mobjST && mobjST->Enabled()) lblAlarm->hide();
    } catch (...) {
        // Reported under the load's name, since it repeats the load's panel setup.
        Report(QStringLiteral(" Form_Load"), false, false);
    }
}

void frmSTRemote::ShowStopAlarm(const QString& message) {
    lblAlarm->setText(message);
    lblAlarm->setToolTip(message);
    lblAlarm->show();
    lblAlarm->raise();
    // Raised above its siblings so that the alarm is not hidden behind the panels.
    QApplication::beep();
}

// True allows the close. While the line is held, the controller is not asked whether it is busy.
// An exception from IsBusy counts as not busy.
bool frmSTRemote::Form_QueryUnload() {
    // Closing is refused while the controller is busy (or this window's command still waits).
    if (mHandlers > 0 || mPanel->Waiting()) return false;
    try {
        if (mobjST && !mPanel->LineHeld() && mobjST->IsBusy()) return false;
    } catch (...) {
    }
    return true;
}

void frmSTRemote::closeEvent(QCloseEvent* event) {
    // A running jog is stopped first, whatever becomes of the close.
    EndJogs();
    // The operator's close waits for this window's own waits and is refused while busy; the tool's
    // shutdown closes it regardless (it runs only after every command has ended).
    if (event->spontaneous() && !mClosing) {
        event->ignore();
        RequestClose();
        return;
    }
    // From here on the close is accepted: timers stop and the device's signals to this window are
    // cut.
    mCloseRetry->stop();
    if (Timer1) Timer1->stop();
    // A closed window starts nothing more: its deletion may come inside any later wait.
    mReinit->stop();
    if (auto* device = dynamic_cast<CQX742*>(mobjST)) disconnect(&device->Events(), nullptr, this, nullptr);
    mPanel->StopWatching();
    event->accept();
}

void frmSTRemote::cmdExit_Click() {
    RequestClose();
}

void frmSTRemote::RequestClose() {
    EndJogs();
    // Nothing of this window is deleted under its own wait, and a stopping jog is waited for (the
    // controller ramps down) - unless its stop cannot even leave the port: then there is nothing
    // to wait for or ask, and the stop is the controller's to deliver.
    const auto* device = dynamic_cast<CQX742*>(mobjST);
    // A stop stuck at the port: close needs to wait for no ramp-down and ask nothing.
    const bool stopHeld = device && device->StopPending();
    // For example, a jog ramping down has Moving true and stopHeld false, so the close is retried
    // after kCloseRetryMs.
    if (mHandlers > 0 || mPanel->Waiting() || (mPanel->Moving() && !stopHeld)) {
        mCloseRetry->start(kCloseRetryMs);
        return;
    }
    if (!stopHeld && !Form_QueryUnload()) return;
    // mClosing is set only during close(), so only this call passes closeEvent's check.
    mClosing = true;
    close();
    mClosing = false;
}

void frmSTRemote::hideEvent(QHideEvent* event) {
    EndJogs();
    QWidget::hideEvent(event);
}

void frmSTRemote::changeEvent(QEvent* event) {
    // Deactivation ends jogs, since the key releases will go to the other window.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) EndJogs();
    QWidget::changeEvent(event);
}

// Exceptions are swallowed because close, hide and the error paths call this and must carry on.
void frmSTRemote::EndJogs() {
    try {
        mKeyboard->Release();
        mPanel->EndJog();
    } catch (...) {
    }
}

void frmSTRemote::Warn(const QString& message) {
    EndJogs();
    // Jogs end before the modal box takes the keyboard and mouse.
    Dlg::MsgBox(message, Dlg::OKOnly | Dlg::Exclamation, QString(), this);
}

void frmSTRemote::Report(const QString& handler, bool timerOff, bool pointerDefault) {
    // timerOff stops the position refresh, and pointerDefault restores the cursor.
    if (timerOff && Timer1) Timer1->stop();
    if (pointerDefault) unsetCursor();
    EndJogs();
    ReportError(kName + handler);
}

// --- Keys and mouse

bool frmSTRemote::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The application-wide filter sees the Show event of every widget, popups included.
    if (type == QEvent::Show && watched->isWidgetType()) {
        // A popup (a context menu, a list) takes the keyboard without deactivating this window: the
        // key's release goes to it, so the key jog ends now.
        const auto* shown = static_cast<QWidget*>(watched);
        if (shown->isWindow() && shown->windowType() == Qt::Popup) EndJogs();
        return false;
    }
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Only keys of widgets in this window act, and only while it is enabled.
        if (!w || w->window() != this || !isEnabled()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // A key event travels up to the parents it is not taken by, and this filter sees each
        // delivery: act on its first one only.
        const KeySeen seen{key, int(type), key->key(), int(key->modifiers()), key->timestamp(), key->isAutoRepeat()};
        if (seen == mLastKey) return false;
        mLastKey = seen;
        if (type == QEvent::KeyPress) {
            // A key taken by the keyboard is consumed, so no control types it.
            if (Form_KeyDown(key)) return true;
            // Enter and Tab take a block-size box's text at once (Tab also moves on).
            for (int i = 0; i < kAxes; ++i) {
                // Only unmodified keys, where the keypad flag is allowed, so the keypad's Enter
                // counts too.
                if (watched != txtBlockMoveSize[i] || (key->modifiers() & ~Qt::KeypadModifier)) continue;
                if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                    ApplyBlockSize(i);
                    txtBlockMoveSize[i]->selectAll();
                    return true;
                }
                // Tab applies the text but is not consumed, so focus still moves on.
                if (key->key() == Qt::Key_Tab) ApplyBlockSize(i);
            }
            return false;
        }
        Form_KeyUp(key);
        return false;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick) {
        // A double click arrives in place of a second press, so it starts a jog like one.
        for (int i = 0; i < kAxes * kJogsPerAxis; ++i) {
            const bool f = watched == cmdMoveF[i];
            if (!f && watched != cmdMoveB[i]) continue;
            // A disabled jog button starts nothing.
            if (!static_cast<QWidget*>(watched)->isEnabled()) return false;
            if (type == QEvent::MouseButtonRelease)
                cmdMove_MouseUp(f, i);
            else
                cmdMove_MouseDown(f, i);
            return false;  // the button still shows itself pressed
        }
    }
    // Leaving the box always hands its text to the panel.
    if (type == QEvent::FocusOut) {
        for (int i = 0; i < kAxes; ++i)
            if (watched == txtBlockMoveSize[i]) txtBlockMoveSize_LostFocus(i);
    }
    if (type == QEvent::FocusIn) {
        for (int i = 0; i < kAxes; ++i)
            if (watched == txtBlockMoveSize[i]) QTimer::singleShot(0, txtBlockMoveSize[i], &QLineEdit::selectAll);
    }
    return false;
}

bool frmSTRemote::Form_KeyDown(QKeyEvent* event) {
    try {
        const Qt::KeyboardModifiers held =
            event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Alt+O is handled before the keyboard decodes it, and only on a real press, not a repeat.
        if (held == Qt::AltModifier && event->key() == Qt::Key_O && !event->isAutoRepeat()) {
            SharedMnemonicO();
            return true;
        }
        const int digit = PhysicalDigit(event->key(), event->nativeScanCode(), event->modifiers(),
                                        QGuiApplication::platformName());
        // Key handling counts as a handler, because a key may start a command that waits.
        Depth running(mHandlers);
        return mKeyboard->KeyDown(event->key(), digit, event->modifiers(), event->isAutoRepeat());
    } catch (...) {
        Report(QStringLiteral(" Form_KeyDown"), false, false);
        // After a failure the key is still consumed.
        return true;
    }
}

void frmSTRemote::Form_KeyUp(QKeyEvent* event) {
    try {
        // Releases are not counted in mHandlers.
        mKeyboard->KeyUp(event->key(), event->isAutoRepeat());
    } catch (...) {
    }
}

void frmSTRemote::SharedMnemonicO() {
    // Inside the output-target frame Alt+O opens a workbook; anywhere else it captures.
    QWidget* focus = QApplication::focusWidget();
    // A disabled target leaves Alt+O without effect.
    QPushButton* target = (focus && fraOutputTo->isAncestorOf(focus)) ? cmdExcelOpenBook : cmdOutputXYZ;
    if (target->isEnabled()) target->click();
}

void frmSTRemote::cmdMove_MouseDown(bool forward, int index) {
    // The button index gives the axis and the speed index: were kJogsPerAxis 4, index 5 would be
    // axis 2 (index 1) at speed index 1.
    const int axis = index / kJogsPerAxis;
    try {
        Depth running(mHandlers);
        mPanel->MoveStart(axis, index % kJogsPerAxis,
                          forward ? DirectionButtonF[size_t(axis)] : DirectionButtonB[size_t(axis)]);
    } catch (...) {
        Report(forward ? QStringLiteral("  cmdMoveF_MouseDown") : QStringLiteral("  cmdMoveB_MouseDown"), false,
               false);
    }
}

void frmSTRemote::cmdMove_MouseUp(bool forward, int index) {
    try {
        Depth running(mHandlers);
        // Only the axis is needed to end a jog. A failure here also stops the position timer.
        mPanel->MoveEnd(index / kJogsPerAxis);
    } catch (...) {
        Report(forward ? QStringLiteral("  cmdMoveF_MouseUp") : QStringLiteral("  cmdMoveB_MouseUp"), true, false);
    }
}

// --- Buttons

void frmSTRemote::cmdBlockMove_Click(int index) {
    // For example, index 3 is axis 2 (index 1) moving backward.
    const int axis = index / 2;
    try {
        Depth running(mHandlers);
        mPanel->BlockMove(axis, index % 2 == 0 ? DirectionButtonF[size_t(axis)] : DirectionButtonB[size_t(axis)]);
    } catch (...) {
        Report(QStringLiteral("  cmdBlockMove_Click"), true, true);
    }
}

void frmSTRemote::cmdStop_Click(int index) {
    try {
        // A stop is not counted in mHandlers, so it never delays a close or a reinitialization.
        mPanel->StopJ(index);
    } catch (...) {
        Report(QStringLiteral("  cmdStop_Click"), true, true);
    }
}

void frmSTRemote::cmdReturnH_Click(int index) {
    try {
        Depth running(mHandlers);
        mPanel->ReturnH(index);
    } catch (...) {
        Report(QStringLiteral("  cmdReturnH_Click"), true, true);
    }
}

void frmSTRemote::cmdReturnHEx_Click() {
    try {
        Depth running(mHandlers);
        mPanel->ReturnHAll();
    } catch (...) {
        Report(QStringLiteral("  cmdReturnHEx_Click"), true, true);
    }
}

void frmSTRemote::cmdReturnR_Click(int index) {
    try {
        Depth running(mHandlers);
        mPanel->ReturnR(index);
    } catch (...) {
        Report(QStringLiteral("  cmdReturnR_Click"), true, true);
    }
}

void frmSTRemote::cmdReset_Click(int index) {
    try {
        Depth running(mHandlers);
        mPanel->Reset(index);
    } catch (...) {
        Report(QStringLiteral("  cmdReset_Click"), false, true);
    }
}

void frmSTRemote::Timer1_Timer() {
    try {
        Depth running(mHandlers);
        // The refresh counts as a handler, so a reinitialization or close waits for it.
        mPanel->ShowPosition();
    } catch (...) {
        Report(QStringLiteral("  Timer1_Timer"), true, false);
    }
}

void frmSTRemote::txtBlockMoveSize_LostFocus(int index) {
    try {
        // Unlike ApplyBlockSize, the text goes to the panel even when unchanged.
        mPanel->SetBlockMoveSize(index, txtBlockMoveSize[index]);
    } catch (...) {
        Report(QStringLiteral("  txtBlockMoveSize_LostFocus"), false, false);
    }
}

bool frmSTRemote::ApplyBlockSize(int index) {
    try {
        // Unchanged text counts as applied without calling the panel; a refusal by the panel gives
        // false.
        if (txtBlockMoveSize[index]->text() == mPanel->BlockSizeText(index)) return true;
        return mPanel->SetBlockMoveSize(index, txtBlockMoveSize[index]);
    } catch (...) {
        Report(QStringLiteral("  txtBlockMoveSize_LostFocus"), false, false);
        return false;
    }
}

// With no box focused, every move may go ahead. A refused size stops a block move (sizeMatters)
// but not a jog.
bool frmSTRemote::ApplyFocusedBlockSize(bool sizeMatters) {
    for (int i = 0; i < kAxes; ++i) {
        if (!txtBlockMoveSize[i]->hasFocus()) continue;
        // Refused text goes back to the size in force; a block move does not go by it.
        return ApplyBlockSize(i) || !sizeMatters;
    }
    return true;
}

// --- Coordinates

void frmSTRemote::cmdSetPosition_Click(int index) {
    // One dialog serves all axes.
    Q_UNUSED(index);
    try {
        EndJogs();
        // No dialog while the line is held, a command waits or an axis moves.
        if (mPanel->LineHeld() || mPanel->Waiting() || mPanel->Moving()) return;
        Depth running(mHandlers);
        {
            // The scope is held while the dialog is open, so ReinitPanels defers; it ends before
            // the position is read again.
            CommandScope scope;
            frmSetPosition dialog(this);
            dialog.mQX742 = dynamic_cast<CQX742*>(mobjST);
            dialog.Form_Load();
            dialog.exec();
        }
        mPanel->ShowPosition();
    } catch (...) {
        Report(QStringLiteral(" cmdSetPosition_Click"), false, false);
    }
}

void frmSTRemote::cmdOutputXYZ_Click() {
    try {
        // The positions come from the labels' text; any label that is not a number fails the
        // capture as a type mismatch.
        double xyz[kAxes] = {0, 0, 0};
        for (int i = 0; i < kAxes; ++i)
            if (!ReadsAsNumber(lblPosition[i]->text(), &xyz[i])) throw AppError(ErrNo::TypeMismatch);
        // The first option writes to the plan grid; with no grid available the capture is dropped
        // silently.
        if (optOutputTo[0]->isChecked()) {
            CPlanGrid* grid = mPlanGridSource ? mPlanGridSource() : nullptr;
            if (grid) grid->SetXYZCoord(xyz[0], xyz[1], xyz[2]);
            return;
        }
        Depth running(mHandlers);
        // An empty Message means the operator declined to overwrite a formula, so nothing is
        // shown.
        if (!mOutput->SetXYZCoord(xyz[0], xyz[1], xyz[2], this) && !mOutput->Message().isEmpty())
            Warn(mOutput->Message());
    } catch (...) {
        Report(QStringLiteral(" cmdOutputXYZ_Click"), false, false);
    }
}

void frmSTRemote::ShowBook() {
    static const QString kTitle = QStringLiteral("出力先");
    const QString book = mOutput->BookFileName();
    if (book.isEmpty()) {
        fraOutputTo->setTitle(kTitle);
        fraOutputTo->setToolTip(QString());
        return;
    }
    // The file name is elided in the middle to fit the frame's width less 16 pixels; the tooltip
    // keeps the full path.
    const QString title = kTitle + QStringLiteral(": ") + QFileInfo(book).fileName();
    fraOutputTo->setTitle(
        fraOutputTo->fontMetrics().elidedText(title, Qt::ElideMiddle, fraOutputTo->width() - 16));
    fraOutputTo->setToolTip(QDir::toNativeSeparators(book));
}

void frmSTRemote::cmdExcelOpenBook_Click() {
    try {
        Depth running(mHandlers);
        EndJogs();
        const QString name = mOutput->GetExcelFileName(this);
        // An empty name with an empty Message is a cancel; with a Message it is a failure.
        if (name.isEmpty()) {
            if (!mOutput->Message().isEmpty()) Warn(mOutput->Message());
            return;
        }
        const bool taken = mOutput->OpenDataSheet(name, this);
        // The frame is updated either way, since a refused workbook leaves none taken.
        ShowBook();
        if (taken)
            optOutputTo[1]->setChecked(true);
        else
            Warn(mOutput->Message());
    } catch (...) {
        Report(QStringLiteral(" cmdExcelOpenBook_Click"), false, false);
    }
}

void frmSTRemote::cmdExcelNewBook_Click() {
    try {
        Depth running(mHandlers);
        EndJogs();
        // kNewBook makes the helper ask for a name; a cancelled dialog gives false with an empty
        // Message, and nothing is shown.
        const bool taken = mOutput->OpenDataSheet(CExcelOutputHelper::kNewBook, this);
        ShowBook();
        if (taken)
            optOutputTo[1]->setChecked(true);
        else if (!mOutput->Message().isEmpty())
            Warn(mOutput->Message());
    } catch (...) {
        Report(QStringLiteral(" cmdExcelNewBook_Click"), false, false);
    }
}
