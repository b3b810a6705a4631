/*
 * Edits a controller's connection and axis settings in a fixed-size dialog: the port, the command
 * and stop time-outs, and for each of three axes its display amount per pulse and its unit.
 * BuildWindow lays out and wires the widgets, then Form_Load copies the controller's values into
 * the boxes and into the per-axis arrays mStepPerPulse and mUnit. The tab bar shows one axis at a
 * time in the same two boxes, and each switch first checks and stores the tab being left. Save
 * checks every value and refuses while the controller is busy; only then does it write them all to
 * the controller. Leaving with unsaved edits asks first.
 */
#include "device/frmQX742.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "device/CQX742.h"
#include "device/DetailSettingsRules.h"
#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/GuardedTabBar.h"
#include "platform/ModCommon.h"
#include "platform/PortAccess.h"
#include "platform/TextBoxes.h"
#include "platform/WindowLook.h"
#include "serial/CommandScope.h"
#include "serial/frmResource.h"

namespace {

const QString kFormName = QStringLiteral("frmQX742");
constexpr double kFontPointSize = 10.2;
constexpr int kWidthTw = 4764;
// The device hint under the port list takes two lines; everything below it moves down by this.
constexpr int kHintShiftTw = 360;
// The hint shift is added once to the height here and to the top of every widget below the hint.
constexpr int kHeightTw = 3948 + kHintShiftTw;
constexpr int kStepKeyMode = 2;     // digits, "." and Backspace
constexpr int kSecondsKeyMode = 3;  // digits and Backspace

QLabel* MakeLabel(QWidget* parent, const char* text, const QRect& at) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    StyleCaptionLabel(label, QPalette::Shadow);
    label->setGeometry(at);
    return label;
}

// The step value in plain decimals, never cut or rounded: 0.00025 stays 0.00025.
QString PlainDecimal(double value) {
    // -0.0 also compares equal to 0, so it shows as a plain 0 with no sign.
    if (value == 0) return QStringLiteral("0");
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

// Whole seconds of an accepted time-out text.
int Seconds(const QLineEdit* box) {
    int seconds = 0;
    // Save calls this only after CheckTimeOutInputs has passed the same ReadSeconds test.
    if (!DetailSettingsRules::ReadSeconds(box->text(), &seconds)) throw AppError(ErrNo::TypeMismatch);
    return seconds;
}

}  // namespace

// The widgets must exist before Form_Load fills them.
frmQX742::frmQX742(CQX742* device, QWidget* parent) : QDialog(parent), mobjDevice(device) {
    BuildWindow();
    Form_Load();
}

frmQX742::~frmQX742() = default;

void frmQX742::BuildWindow() {
    setObjectName(kFormName);
    SetUpFixedDialog(this, QStringLiteral("詳細設定"), kWidthTw, kHeightTw, kFontPointSize);

    MakeLabel(this, "接続先 ", TwipsRect(120, 120, 1600, 312));
    mCmbDeviceConnect = new QComboBox(this);
    mCmbDeviceConnect->setObjectName(QStringLiteral("cmbDeviceConnect"));
    mCmbDeviceConnect->setGeometry(TwipsRect(1780, 120, 2172, 300));
    mLblDeviceHint = new QLabel(this);
    mLblDeviceHint->setObjectName(QStringLiteral("lblDeviceHint"));
    mLblDeviceHint->setGeometry(TwipsRect(120, 480, 4572, 540));
    mLblDeviceHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    MakeLabel(this, "命令タイムアウト ", TwipsRect(120, 720 + kHintShiftTw, 2364, 300));
    mTxtTimeOut = new QLineEdit(this);
    mTxtTimeOut->setObjectName(QStringLiteral("txtTimeOut"));
    mTxtTimeOut->setGeometry(TwipsRect(2520, 720 + kHintShiftTw, 972, 300));
    (new QLabel(QStringLiteral("秒"), this))->setGeometry(TwipsRect(3492, 720 + kHintShiftTw, 456, 300));

    MakeLabel(this, "停止確認タイムアウト ", TwipsRect(120, 1080 + kHintShiftTw, 2364, 300));
    mTxtStopTimeOut = new QLineEdit(this);
    mTxtStopTimeOut->setObjectName(QStringLiteral("txtStopTimeOut"));
    mTxtStopTimeOut->setGeometry(TwipsRect(2520, 1080 + kHintShiftTw, 972, 300));
    (new QLabel(QStringLiteral("秒"), this))->setGeometry(TwipsRect(3492, 1080 + kHintShiftTw, 456, 300));

    auto* tabFrame = new QFrame(this);
    tabFrame->setFrameShape(QFrame::StyledPanel);
    tabFrame->setGeometry(TwipsRect(120, 1584 + 360 + kHintShiftTw, 4572, 1668 - 360));
    mTabs = new GuardedTabBar(this);
    mTabs->setObjectName(QStringLiteral("tbsTarget"));
    // Tab index 0, 1, 2 stands for axis 1, 2, 3 of the controller and for slot 0, 1, 2 of the
    // per-axis arrays.
    for (const char* axis : {"X", "Y", "Z"})
        mTabs->addTab(QString::fromLatin1(axis) + QStringLiteral("軸"));
    mTabs->setGeometry(TwipsRect(120, 1584 + kHintShiftTw, 4572, 380));

    auto* picTarget = new QWidget(this);
    // The step and unit boxes are shared by all three tabs; ShowAxisTab and SaveAxisTab swap their
    // contents with the arrays on each switch.
    picTarget->setGeometry(TwipsRect(240, 2064 + kHintShiftTw, 4212, 1068));
    MakeLabel(picTarget, "1ﾊﾟﾙｽあたり表示駆動量 ", TwipsRect(120, 120, 2772, 372));
    mTxtStepPerPulse = new QLineEdit(picTarget);
    mTxtStepPerPulse->setObjectName(QStringLiteral("txtStepPerPulse"));
    mTxtStepPerPulse->setGeometry(TwipsRect(3000, 120, 972, 372));
    MakeLabel(picTarget, "座標値・駆動量の表示単位 ", TwipsRect(120, 600, 2772, 372));
    mTxtUnit = new QLineEdit(picTarget);
    mTxtUnit->setObjectName(QStringLiteral("txtUnit"));
    mTxtUnit->setGeometry(TwipsRect(3000, 600, 972, 372));

    const char* captions[] = {"設定(&S)", "取消(&C)"};
    const int left[] = {1800, 3252};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(captions[i]), this);
        // No button becomes the dialog's default just by taking the focus.
        button->setAutoDefault(false);
        button->setGeometry(TwipsRect(left[i], 3360 + kHintShiftTw, 1452, 492));
        mCmdFunction[static_cast<size_t>(i)] = button;
        // Index 0 is the set button and 1 the cancel button; cmdFunction_Click branches on it.
        connect(button, &QPushButton::clicked, this, [this, i] { cmdFunction_Click(i); });
    }

    for (QLineEdit* box : {mTxtTimeOut, mTxtStopTimeOut, mTxtStepPerPulse})
        box->setAlignment(Qt::AlignRight);
    LimitTypedLength(mTxtTimeOut, kTimeOutMaxLength);
    LimitTypedLength(mTxtStopTimeOut, kTimeOutMaxLength);
    LimitTypedLength(mTxtStepPerPulse, kStepMaxLength);
    LimitTypedLength(mTxtUnit, kUnitMaxLength);
    InstallKeyAsciiFilter(mTxtTimeOut, kSecondsKeyMode);
    InstallKeyAsciiFilter(mTxtStopTimeOut, kSecondsKeyMode);
    InstallKeyAsciiFilter(mTxtStepPerPulse, kStepKeyMode);
    for (QLineEdit* box : {mTxtTimeOut, mTxtStopTimeOut, mTxtStepPerPulse, mTxtUnit}) {
        SelectAllOnFocus(box);
        // ShowAxisTab fills the boxes with mShowing set, so only other text changes mark the
        // dialog changed; Form_Load clears the mark that its own fills leave.
        connect(box, &QLineEdit::textChanged, this, [this] {
            if (!mShowing) mChanged = true;
        });
    }
    // activated comes only from a choice made by the user, while currentIndexChanged also comes
    // from code, so the hint follows either.
    connect(mCmbDeviceConnect, &QComboBox::activated, this, [this] { mChanged = true; });
    connect(mCmbDeviceConnect, &QComboBox::currentIndexChanged, this, [this] { ShowDeviceHint(); });
    // tbsTarget_BeforeClick answers false when a box of the current tab is refused or a handler
    // fails, and true once its values are stored.
    mTabs->SetGuard([this](int) { return tbsTarget_BeforeClick(); });
    connect(mTabs, &QTabBar::currentChanged, this, [this](int) { tbsTarget_Click(); });
}

void frmQX742::ReportHandlerError(const char* handler) {
    ReportError(kFormName + QLatin1Char(' ') + QLatin1String(handler));
}

void frmQX742::Form_Load() {
    try {
        // The USB list is read once here; ShowDeviceHint matches every later choice of port
        // against it.
        mUsbDevices = PortAccess::UsbSerialDevices();
        FillPortList(mCmbDeviceConnect);
        // The port list is filled even without a controller; the missing controller then ends the
        // load through the handler's report.
        if (!mobjDevice) throw AppError(ErrNo::ObjectNotSet);
        LoadConnectSettings();
        LoadAxisSettings();
        ShowAxisTab(0);
        // The setText calls above ran with mShowing unset and marked the dialog changed; only
        // edits from here on should count.
        mChanged = false;
    } catch (...) {
        ReportHandlerError("Form_Load");
    }
}

void frmQX742::LoadConnectSettings() {
    SelectComboText(mCmbDeviceConnect, mobjDevice->ConnectPort());
    mTxtTimeOut->setText(QString::number(mobjDevice->TimeOut()));
    mTxtStopTimeOut->setText(QString::number(mobjDevice->StopTimeOut()));
}

// Which device the chosen port opens on this computer. A long path is shortened in its middle;
// the tool tip has it whole.
void frmQX742::ShowDeviceHint() {
    // List index 0 is port 1, as in ApplyConnectSettings. With no entry chosen the index is -1,
    // the port is 0 and the hint is empty.
    const int comPort = mCmbDeviceConnect->currentIndex() + 1;
    const QString hint = comPort > 0 ? PortAccess::DeviceHint(comPort, mUsbDevices) : QString();
    const QFontMetrics metrics(mLblDeviceHint->font());
    QStringList lines = hint.split(QLatin1Char('\n'));
    // Each line is shortened on its own to the label's width, so one long line cannot crowd out
    // the other.
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideMiddle, mLblDeviceHint->width());
    mLblDeviceHint->setText(lines.join(QLatin1Char('\n')));
    mLblDeviceHint->setToolTip(hint);
}

void frmQX742::LoadAxisSettings() {
    for (int i = 0; i < 3; ++i) {
        // Axis numbers start at 1, array slots at 0.
        mStepPerPulse[static_cast<size_t>(i)] = mobjDevice->Axes(i + 1)->StepPerPulse();
        mUnit[static_cast<size_t>(i)] = mobjDevice->Axes(i + 1)->Unit();
    }
}

void frmQX742::ShowAxisTab(int axis) {
    mShowing = true;
    mTxtStepPerPulse->setText(PlainDecimal(mStepPerPulse[static_cast<size_t>(axis)]));
    mTxtUnit->setText(mUnit[static_cast<size_t>(axis)]);
    mShowing = false;
}

void frmQX742::SaveAxisTab(int axis) {
    double value = 0;
    // A text that does not read as a number throws before anything is stored, so the slot keeps
    // its last accepted value.
    if (!ReadsAsNumber(mTxtStepPerPulse->text(), &value)) throw AppError(ErrNo::TypeMismatch);
    mStepPerPulse[static_cast<size_t>(axis)] = value;
    mUnit[static_cast<size_t>(axis)] = mTxtUnit->text();
}

// Always answers true, so a check can return Refuse(...) as its own answer: true means a box was
// refused and now has the focus.
bool frmQX742::Refuse(QLineEdit* box, const QString& message) {
    Dlg::MsgBox(message, Dlg::OKOnly | Dlg::Exclamation, QString(), this);
    box->setFocus();
    return true;
}

// Pasted text passes the key filters: a sign, an exponent or a character the settings file cannot
// hold is refused here, after the usual number and empty-text messages.
bool frmQX742::CheckAxisInputs() {
    using namespace DetailSettingsRules;
    // Each check, CheckInput included, answers true when it has refused a box. The step is checked
    // before the unit, and the first refusal ends the checks.
    if (CheckInput(mTxtStepPerPulse, 2)) return true;
    if (!ReadStepPerPulse(mTxtStepPerPulse->text(), nullptr))
        return Refuse(mTxtStepPerPulse, StepPerPulseRefusal());
    if (CheckInput(mTxtUnit, 0)) return true;
    const QString unitProblem = UnitProblem(mTxtUnit->text());
    // True only when UnitProblem names a problem, which Refuse then shows; an empty answer means
    // the unit is accepted.
    return !unitProblem.isEmpty() && Refuse(mTxtUnit, unitProblem);
}

bool frmQX742::CheckTimeOutInputs() {
    // The command time-out is checked before the stop time-out; false means both were accepted.
    for (QLineEdit* box : {mTxtTimeOut, mTxtStopTimeOut}) {
        if (CheckInput(box, 1)) return true;
        // A negative number would make every wait end at once, "9e9" overflow the time value.
        if (!DetailSettingsRules::ReadSeconds(box->text(), nullptr))
            return Refuse(box, DetailSettingsRules::SecondsRefusal());
    }
    return false;
}

void frmQX742::ApplyAxisSettings() {
    // All three axes are written, also those whose tab was never opened; their slots still hold
    // the values loaded from the controller.
    for (int i = 0; i < 3; ++i) {
        mobjDevice->Axes(i + 1)->SetStepPerPulse(mStepPerPulse[static_cast<size_t>(i)]);
        mobjDevice->Axes(i + 1)->SetUnit(mUnit[static_cast<size_t>(i)]);
    }
}

void frmQX742::ApplyConnectSettings(int timeOut, int stopTimeOut) {
    mobjDevice->SetPortNumber(mCmbDeviceConnect->currentIndex() + 1);
    mobjDevice->SetTimeOut(timeOut);
    mobjDevice->SetStopTimeOut(stopTimeOut);
}

// SaveAxisTab stores into the slot of mTabs->currentIndex(), which must still be the tab being
// left for the values to land in the right slot.
bool frmQX742::tbsTarget_BeforeClick() {
    try {
        if (CheckAxisInputs()) return false;
        SaveAxisTab(mTabs->currentIndex());
        return true;
    } catch (...) {
        ReportHandlerError("tbsTarget_BeforeClick");
        return false;
    }
}

// The bar's current index is now the new tab, and its stored values replace the boxes' contents.
void frmQX742::tbsTarget_Click() {
    try {
        ShowAxisTab(mTabs->currentIndex());
    } catch (...) {
        ReportHandlerError("tbsTarget_Click");
    }
}

// Answers true without touching the line while another exchange holds it or the status is not
// idle. A controller that is not enabled counts as not busy. Otherwise it asks the controller
// itself, holding the line for the query.
bool frmQX742::ControllerBusy() {
    CQX742& device = *mobjDevice;
    // Another exchange, a program run or a motion on the line: closing the port now would leave
    // no way to send a stop, and a run's end would never be seen.
    if (device.LineHeld() || device.Status() != CQX742::kStatusIdle) return true;
    if (!device.Enabled()) return false;
    CommandScope scope;
    CQX742::LineHold hold(device);
    return device.IsBusy();
}

// The current tab is stored before the time-outs are checked, so a refused time-out still keeps
// the axis edits in the arrays. Any refusal returns before the controller is touched.
frmQX742::SaveResult frmQX742::Save() {
    if (CheckAxisInputs()) return SaveResult::Refused;
    SaveAxisTab(mTabs->currentIndex());
    if (CheckTimeOutInputs()) return SaveResult::Refused;
    if (!mobjDevice) throw AppError(ErrNo::ObjectNotSet);
    if (ControllerBusy()) {
        Dlg::MsgBox(QStringLiteral("QX-742がBUSYです。しばらく時間をおいて再実行してください。"),
                    Dlg::OKOnly | Dlg::Exclamation, QString(), this);
        return SaveResult::Refused;
    }
    // Everything is converted before anything is applied: a failure leaves the controller as it was.
    const int timeOut = Seconds(mTxtTimeOut);
    const int stopTimeOut = Seconds(mTxtStopTimeOut);
    ApplyAxisSettings();
    ApplyConnectSettings(timeOut, stopTimeOut);
    mChanged = false;
    mSaved = true;
    return SaveResult::Saved;
}

// Cancel goes through the overridden reject, which may ask to save. Set closes the dialog only
// when Save reports Saved, and a thrown error is reported with the dialog left open.
void frmQX742::cmdFunction_Click(int index) {
    try {
        if (index == 1) {
            reject();
            return;
        }
        if (Save() == SaveResult::Saved) accept();
    } catch (...) {
        ReportHandlerError("cmdFunction_Click");
    }
}

bool frmQX742::QueryUnload() {
    // An unchanged dialog closes without asking.
    if (!mChanged) return true;
    try {
        const int answer = Dlg::MsgBox(QStringLiteral("設定内容が変更されています。保存しますか。"),
                                       Dlg::YesNoCancel, QString(), this);
        if (answer == Dlg::Cancel) return false;
        if (answer == Dlg::No) return true;
        // The user asked to save: a refused value keeps the dialog open with its values.
        return Save() == SaveResult::Saved;
    } catch (...) {
        return false;
    }
}

// Both the cancel button and the Escape key reach this override, so either way out asks about
// unsaved edits first.
void frmQX742::reject() {
    if (QueryUnload()) QDialog::reject();
}
