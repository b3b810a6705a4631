#pragma once

#include <QDialog>
#include <QList>
#include <array>

#include "parameters/CStageParam.h"
#include "parameters/StageSelection.h"

class CQX742;
class GuardedTabBar;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The stage selection dialog "ステージ選択": picks a stage of the stage table for all axes or per
// axis, lets the values be adjusted, and writes them into the controller's parameter block.
// The caller shows it modally and asks Wrote() afterwards.
class frmQX742AutoSetting : public QDialog {
    Q_OBJECT
public:
    // The table is read from tablePath, by default StageTable::FilePath().
    explicit frmQX742AutoSetting(CQX742* device, QWidget* parent = nullptr,
                                 const QString& tablePath = QString());
    ~frmQX742AutoSetting() override;

    CQX742* mQX742 = nullptr;

    // The dialog sent the block to the controller (successfully).
    bool Wrote() const { return mWrote; }

    // --- Parts for tests
    QComboBox* StageType() const { return mCmbStageType; }
    QComboBox* Direction() const { return mCmbDirection; }
    QLineEdit* Value(StageSelection::Field field) const { return mText[static_cast<size_t>(field)]; }
    GuardedTabBar* Tabs() const { return mTabs; }
    QRadioButton* ActionType(int index) const { return mOptActionType[static_cast<size_t>(index)]; }
    QPushButton* Function(int index) const { return mCmdFunction[static_cast<size_t>(index)]; }
    const StageSelection::Working& WorkingValues() const { return mWorking; }
    // Chooses a stage as the user's click in the list does.
    void ChooseStage(const QString& name);

public slots:
    void cmdFunction_Click(int index);
    void reject() override;


private:
    void BuildWindow();
    void Form_Load(const QString& tablePath);
    void cmbStageType_Click();
    bool tbsTarget_BeforeClick();
    void tbsTarget_Click();
    void ShowAxisInputs(int axis);
    void StoreAxisInputs(int axis);
    bool ValidateInputs();
    bool CheckRange(QLineEdit* box, StageSelection::Range range);
    void EnableInputs(bool on);
    void ApplyStage(const QString& name);
    bool CheckStageSelected();
    void ShowValues(const StageSelection::AxisValues& values);
    void Save();
    void ReportHandlerError(const char* handler);

    QList<CStageParam> mStages;
    StageSelection::Working mWorking;
    bool mLoading = false;
    bool mWriting = false;
    bool mWrote = false;

    std::array<QRadioButton*, 2> mOptActionType{};
    GuardedTabBar* mTabs = nullptr;
    QComboBox* mCmbStageType = nullptr;
    std::array<QLineEdit*, StageSelection::kFieldCount> mText{};
    QComboBox* mCmbDirection = nullptr;
    std::array<QPushButton*, 2> mCmdFunction{};
};
