/*
 * Runs the stage selection dialog. It loads the stage table and the controller's current values
 * into mWorking, shows one axis per tab, lets the operator choose a stage record and edit its
 * values, and writes the result through WriteStageParameters. mWorking takes the inputs only when
 * a tab is left or on Save, and only after ValidateInputs passes. mLoading keeps
 * cmbStageType_Click quiet while code fills the inputs, and mWriting holds off the buttons and
 * reject while a write runs. Each handler catches every exception and reports it under the form's
 * name.
 */
#include "parameters/frmQX742AutoSetting.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "device/CQX742.h"
#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/GuardedTabBar.h"
#include "platform/ModCommon.h"
#include "platform/TextBoxes.h"
#include "serial/CommandScope.h"

using namespace StageSelection;

namespace {

// This name serves as the dialog's object name and as the prefix of every handler's error report.
const QString kFormName = QStringLiteral("frmQX742AutoSetting");
constexpr int kKeyFilterMode = 2;  // digits, "." and Backspace

struct Row {
    const char* label;
    int maxLength;
    const char* tip;
    const char* unit;
};
// In the order of StageSelection::Field.
const std::array<Row, kFieldCount> kRows = {{
    {"最高速度 ", 5, "1～1000", " mm/s "},
    {"自起動速度 ", 5, "1～1000", " mm/s "},
    {"加減速時間 ", 4, "0～1000", " ms "},
    {"ネジリード ", 3, "0.1～50", " mm"},
    {"速度1 ", 5, "1～1000", " mm/s "},
    {"速度２ ", 5, "1～1000", " mm/s "},
    {"速度３ ", 5, "1～1000", " mm/s "},
    {"速度４ ", 5, "1～1000", " mm/s "},
    {"原点OFFSET1 ", 5, "1～1000", " μm"},
    {"原点OFFSET2 ", 5, "1～1000", " μm"},
}};

QString LoadFailedMessage() {
    return QStringLiteral("ステージ設定ファイル ") + StageTable::FileName() +
           QStringLiteral(
               "の読み込みに失敗しました。ファイルが本アプリケーションの実行ファイルと同じフォルダに存在する"
               "か確認してください。");
}

}  // namespace

// BuildWindow must run first, because Form_Load fills the combos and inputs that it creates. An
// empty path means the table is looked for with StageTable::FilePath.
frmQX742AutoSetting::frmQX742AutoSetting(CQX742* device, QWidget* parent, const QString& tablePath)
    : QDialog(parent), mQX742(device) {
    BuildWindow();
    Form_Load(tablePath.isEmpty() ? StageTable::FilePath() : tablePath);
}

frmQX742AutoSetting::~frmQX742AutoSetting() = default;

void frmQX742AutoSetting::BuildWindow() {
    setObjectName(kFormName);
    setWindowTitle(QStringLiteral("ステージ選択"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox(this);
    auto* frameLayout = new QHBoxLayout(frame);
    // The button group makes the two options exclusive with ids 0 and 1. Neither option is checked
    // here, and Save reads option 0 as the all-axes choice.
    auto* group = new QButtonGroup(this);
    const char* options[] = {"全軸共通(X軸を適用)", "軸ごとに設定"};
    for (int i = 0; i < 2; ++i) {
        mOptActionType[static_cast<size_t>(i)] = new QRadioButton(QString::fromUtf8(options[i]), frame);
        group->addButton(mOptActionType[static_cast<size_t>(i)], i);
        frameLayout->addWidget(mOptActionType[static_cast<size_t>(i)]);
    }
    layout->addWidget(frame);

    mTabs = new GuardedTabBar(this);
    mTabs->setObjectName(QStringLiteral("tbsTarget"));
    for (const char* axis : {"X", "Y", "Z"})
        mTabs->addTab(QString::fromLatin1(axis));
    layout->addWidget(mTabs);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(panel);
    grid->addWidget(new QLabel(QStringLiteral("ステージ種類 "), panel), 0, 0, Qt::AlignRight);
    mCmbStageType = new QComboBox(panel);
    mCmbStageType->setObjectName(QStringLiteral("cmbStageType"));
    grid->addWidget(mCmbStageType, 0, 1, 1, 2);
    for (int f = 0; f < kFieldCount; ++f) {
        const Row& row = kRows[static_cast<size_t>(f)];
        grid->addWidget(new QLabel(QString::fromUtf8(row.label), panel), f + 1, 0, Qt::AlignRight);
        auto* box = new QLineEdit(panel);
        box->setAlignment(Qt::AlignRight);
        box->setToolTip(QString::fromUtf8(row.tip));
        // The inputs stay disabled until an axis shows a stage.
        box->setEnabled(false);
        LimitTypedLength(box, row.maxLength);
        InstallKeyAsciiFilter(box, kKeyFilterMode);
        SelectAllOnFocus(box);
        mText[static_cast<size_t>(f)] = box;
        grid->addWidget(box, f + 1, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(row.unit), panel), f + 1, 2);
    }
    grid->addWidget(new QLabel(QStringLiteral("原点復帰方向 "), panel), kFieldCount + 1, 0, Qt::AlignRight);
    mCmbDirection = new QComboBox(panel);
    mCmbDirection->setObjectName(QStringLiteral("cmbDIRECTION"));
    // The combo is editable, and with NoInsert typed text is not added to the POS and NEG list.
    mCmbDirection->setEditable(true);
    mCmbDirection->setInsertPolicy(QComboBox::NoInsert);
    mCmbDirection->setEnabled(false);
    grid->addWidget(mCmbDirection, kFieldCount + 1, 1);
    layout->addWidget(panel);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    const char* captions[] = {"設定(&S)", "取消(&C)"};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(captions[i]), this);
        // Without auto-default, Enter in a line edit does not press Set.
        button->setAutoDefault(false);
        mCmdFunction[static_cast<size_t>(i)] = button;
        buttons->addWidget(button);
        // Index 0 is Set and index 1 is Cancel.
        connect(button, &QPushButton::clicked, this, [this, i] { cmdFunction_Click(i); });
    }
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // activated fires only on the operator's choice and not on setCurrentIndex, which is why
    // ChooseStage calls the handler itself.
    connect(mCmbStageType, &QComboBox::activated, this, [this](int) { cmbStageType_Click(); });
    // The guard is tbsTarget_BeforeClick, which answers false when the current tab's inputs are
    // refused or cannot be stored.
    mTabs->SetGuard([this](int) { return tbsTarget_BeforeClick(); });
    connect(mTabs, &QTabBar::currentChanged, this, [this](int) { tbsTarget_Click(); });
}

void frmQX742AutoSetting::ReportHandlerError(const char* handler) {
    ReportError(kFormName + QLatin1Char(' ') + QLatin1String(handler));
}

void frmQX742AutoSetting::Form_Load(const QString& tablePath) {
    try {
        const StageTable::Result table = StageTable::Load(tablePath);
        // A refused table disables Set and leaves the combos empty and mWorking at its defaults,
        // so the dialog can only be cancelled.
        if (!table.ok) {
            mCmdFunction[0]->setEnabled(false);
            Dlg::MsgBox(LoadFailedMessage(), Dlg::OKOnly | Dlg::Exclamation, QString(), this);
            return;
        }
        // Records that the table skipped are reported, but the rest of the table is still used.
        const QString skipped = StageTable::SkippedWarning(table);
        if (!skipped.isEmpty()) Dlg::MsgBox(skipped, Dlg::OKOnly | Dlg::Exclamation, QString(), this);
        mStages = table.stages;
        for (const CStageParam& stage : mStages)
            mCmbStageType->addItem(stage.mName);
        mCmbDirection->addItems({QStringLiteral("POS"), QStringLiteral("NEG")});
        // The device is checked only after the combos are filled. A missing device, like a
        // non-number block entry in LoadCurrentValues, is reported, and no axis is shown.
        if (!mQX742) throw AppError(ErrNo::ObjectNotSet);
        mWorking = LoadCurrentValues(*mQX742);
        ShowAxisInputs(0);
    } catch (...) {
        ReportHandlerError("Form_Load");
    }
}

void frmQX742AutoSetting::ShowValues(const AxisValues& values) {
    for (int f = 0; f < kFieldCount; ++f)
        mText[static_cast<size_t>(f)]->setText(GeneralNumber(values.values[static_cast<size_t>(f)]));
    SelectComboText(mCmbDirection, values.direction);
}

void frmQX742AutoSetting::ShowAxisInputs(int axis) {
    // mLoading is held while the inputs are filled, so any stage-combo handler that runs meanwhile
    // does nothing.
    mLoading = true;
    const AxisValues& values = mWorking[static_cast<size_t>(axis)];
    // An axis without a stage shows blank, disabled inputs and no selection.
    if (values.stageName.isEmpty()) {
        mCmbStageType->setCurrentIndex(-1);
        mCmbDirection->setCurrentIndex(-1);
        mCmbDirection->setEditText(QString());
        for (QLineEdit* box : mText)
            box->clear();
        EnableInputs(false);
    } else {
        SelectComboText(mCmbStageType, values.stageName);
        ShowValues(values);
        EnableInputs(true);
    }
    mLoading = false;
}

void frmQX742AutoSetting::EnableInputs(bool on) {
    for (QLineEdit* box : mText)
        box->setEnabled(on);
    mCmbDirection->setEnabled(on);
}

// Selecting by code does not emit activated, so the handler is called directly to apply the
// record.
void frmQX742AutoSetting::ChooseStage(const QString& name) {
    SelectComboText(mCmbStageType, name);
    cmbStageType_Click();
}

void frmQX742AutoSetting::cmbStageType_Click() {
    if (mLoading) return;
    try {
        ApplyStage(mCmbStageType->currentText());
    } catch (...) {
        ReportHandlerError("cmbStageType_Click");
    }
}

void frmQX742AutoSetting::ApplyStage(const QString& name) {
    const CStageParam* record = nullptr;
    // The loop does not stop at a match, so with duplicate names the last record wins.
    for (const CStageParam& stage : mStages)
        if (stage.mName == name) record = &stage;
    // A name with no record, such as the empty text of an empty combo, throws
    // InvalidProcedureCall.
    if (!record) throw AppError(ErrNo::InvalidProcedureCall);
    // A three-axis record fills all three working axes at once and switches to per-axis setting.
    // Any other record only fills the inputs with group 1 and leaves mWorking as it is.
    if (record->mAxesCount == kAxes) {
        for (int a = 0; a < kAxes; ++a)
            mWorking[static_cast<size_t>(a)] = FromRecord(*record, a + 1);
        mLoading = true;
        // Only the current tab's values are shown, and mLoading is held while they are.
        ShowValues(mWorking[static_cast<size_t>(mTabs->currentIndex())]);
        mLoading = false;
        mOptActionType[1]->setChecked(true);
    } else {
        // The working values take them over when the tab's inputs are stored.
        ShowValues(FromRecord(*record, 1));
    }
    EnableInputs(true);
}

bool frmQX742AutoSetting::tbsTarget_BeforeClick() {
    try {
        // ValidateInputs answers true on a refusal, and the tab then stays. A non-number that
        // StoreAxisInputs meets throws, is reported, and also keeps the tab.
        if (ValidateInputs()) return false;
        StoreAxisInputs(mTabs->currentIndex());
        return true;
    } catch (...) {
        ReportHandlerError("tbsTarget_BeforeClick");
        return false;
    }
}

void frmQX742AutoSetting::tbsTarget_Click() {
    try {
        ShowAxisInputs(mTabs->currentIndex());
    } catch (...) {
        ReportHandlerError("tbsTarget_Click");
    }
}

bool frmQX742AutoSetting::ValidateInputs() {
    // A tab without a stage is not checked.
    if (mCmbStageType->currentIndex() < 0) return false;
    // Every field is tested as a number before any range is tested, so a later non-number is found
    // before an earlier out-of-range value.
    for (int f = 0; f < kRangeCheckedCount; ++f)
        if (CheckInput(mText[static_cast<size_t>(f)], 1)) return true;
    for (int f = 0; f < kRangeCheckedCount; ++f)
        if (CheckRange(mText[static_cast<size_t>(f)], RangeOf(Field(f)))) return true;
    // The home offsets have no range, but a text that is no number must not reach the block.
    for (Field f : {OrgOffset1, OrgOffset2})
        if (CheckInput(mText[static_cast<size_t>(f)], 1)) return true;
    return false;
}

bool frmQX742AutoSetting::CheckRange(QLineEdit* box, Range range) {
    double value = 0;
    // The result is ignored because CheckInput has already passed this text; the value stays 0
    // only if it had not.
    ReadsAsNumber(box->text(), &value);
    const QString refusal = RangeRefusal(value, range);
    if (refusal.isEmpty()) return false;
    Dlg::MsgBox(refusal, Dlg::OKOnly | Dlg::Exclamation, QString(), this);
    box->setFocus();
    return true;
}

void frmQX742AutoSetting::StoreAxisInputs(int axis) {
    // Without a stage the working axis is left as it was, so an axis the operator never set keeps
    // its loaded values.
    if (mCmbStageType->currentIndex() < 0) return;
    AxisValues values;
    values.stageName = mCmbStageType->currentText();
    for (int f = 0; f < kFieldCount; ++f) {
        double v = 0;
        // A non-number in any of the ten inputs throws TypeMismatch, and the working axis is then
        // left unchanged.
        if (!ReadsAsNumber(mText[static_cast<size_t>(f)]->text(), &v)) throw AppError(ErrNo::TypeMismatch);
        values.values[static_cast<size_t>(f)] = v;
    }
    values.direction = mCmbDirection->currentText();
    mWorking[static_cast<size_t>(axis)] = values;
}

bool frmQX742AutoSetting::CheckStageSelected() {
    // True means no stage is chosen. The dialog then goes back to the X tab and focuses the stage
    // combo.
    if (StageChosen(mWorking, mOptActionType[0]->isChecked())) return false;
    Dlg::MsgBox(QStringLiteral("ステージ種類が設定されていません。"), Dlg::OKOnly | Dlg::Exclamation,
                QString(), this);
    mTabs->setCurrentIndex(0);
    mCmbStageType->setFocus();
    return true;
}

void frmQX742AutoSetting::cmdFunction_Click(int index) {
    // Clicks that arrive while a write is running are ignored.
    if (mWriting) return;
    try {
        if (index == 1) {
            reject();
            return;
        }
        Save();
    } catch (...) {
        ReportHandlerError("cmdFunction_Click");
    }
}

void frmQX742AutoSetting::Save() {
    // The same checks as a change of tab: nothing out of range is written.
    if (ValidateInputs()) return;
    // The current tab is stored before the stage check, because the check reads mWorking.
    StoreAxisInputs(mTabs->currentIndex());
    if (CheckStageSelected()) return;
    if (!mQX742) throw AppError(ErrNo::ObjectNotSet);
    CQX742& device = *mQX742;
    // Another exchange on the line counts as busy: this one must not cut into it.
    const auto busy = [&device] {
        // A line held by another exchange counts as busy. Otherwise the line is held only for the
        // IsBusy query and is released when the lambda returns.
        if (device.LineHeld()) return true;
        CQX742::LineHold hold(device);
        return device.IsBusy();
    };
    bool done = false;
    bool refused = false;
    {
        // Writing sets mWriting for this scope and clears it on leaving, even when
        // WriteStageParameters throws.
        const struct Writing {
            explicit Writing(bool& f) : flag(f) { flag = true; }
            ~Writing() { flag = false; }
            bool& flag;
        } writing(mWriting);
        CommandScope scope;
        if (busy()) {
            refused = true;
        } else {
            // The line stays held for the whole write, so no other exchange can come between the
            // block's changes and SetMEMSW.
            CQX742::LineHold hold(device);
            done = WriteStageParameters(device, mWorking, mOptActionType[0]->isChecked());
        }
    }
    // The message boxes come after the scope, so mWriting is already cleared and the line is free
    // while they are open.
    if (refused) {
        Dlg::MsgBox(QStringLiteral("QX-742がBUSYです。しばらく時間をおいて再実行してください。"),
                    Dlg::OKOnly | Dlg::Exclamation, QString(), this);
        return;
    }
    if (!done) {
        // The block and the stage names are as before; the dialog stays for another try.
        Dlg::MsgBox(QStringLiteral("書き込みに失敗しました。") + QStringLiteral("\r\n") + device.ErrMsg(),
                    Dlg::OKOnly | Dlg::Exclamation, QString(), this);
        return;
    }
    // mWrote records that the write succeeded before the dialog is accepted.
    mWrote = true;
    accept();
}

void frmQX742AutoSetting::reject() {
    // Not while the block is on its way: the write ends first.
    if (mWriting) return;
    // The Escape key, the title bar's close button and Cancel all end the dialog through reject().
    QDialog::reject();
}
