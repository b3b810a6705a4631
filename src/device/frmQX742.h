#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>

class CQX742;
class GuardedTabBar;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The detail settings dialog "詳細設定": the controller's port, its two time-outs, and each axis's
// display units per pulse and unit name. Edits working copies; Save writes them into the
// controller and its axes, which closes the port (a new connection test is needed).
class frmQX742 : public QDialog {
    Q_OBJECT
public:
    explicit frmQX742(CQX742* device, QWidget* parent = nullptr);
    ~frmQX742() override;

    CQX742* mobjDevice = nullptr;

    // --- Parts for tests
    QComboBox* DeviceConnect() const { return mCmbDeviceConnect; }
    QLabel* DeviceHint() const { return mLblDeviceHint; }
    QLineEdit* TimeOutBox() const { return mTxtTimeOut; }
    QLineEdit* StopTimeOutBox() const { return mTxtStopTimeOut; }
    QLineEdit* StepPerPulseBox() const { return mTxtStepPerPulse; }
    QLineEdit* UnitBox() const { return mTxtUnit; }
    GuardedTabBar* Tabs() const { return mTabs; }
    QPushButton* Function(int index) const { return mCmdFunction[static_cast<size_t>(index)]; }
    bool Changed() const { return mChanged; }
    // The values were written into the controller (its port is closed since).
    bool Saved() const { return mSaved; }

    static constexpr int kTimeOutMaxLength = 5;
    static constexpr int kStepMaxLength = 6;
    static constexpr int kUnitMaxLength = 10;

public slots:
    void cmdFunction_Click(int index);
    // Esc, the cancel button and the close box all run the closing question.
    void reject() override;

private:
    enum class SaveResult { Saved, Refused };

    void BuildWindow();
    void Form_Load();
    void LoadConnectSettings();
    void ShowDeviceHint();
    void LoadAxisSettings();
    void ShowAxisTab(int axis);
    void SaveAxisTab(int axis);
    bool CheckAxisInputs();
    bool CheckTimeOutInputs();
    void ApplyAxisSettings();
    void ApplyConnectSettings(int timeOut, int stopTimeOut);
    bool Refuse(QLineEdit* box, const QString& message);
    bool tbsTarget_BeforeClick();
    void tbsTarget_Click();
    bool ControllerBusy();
    SaveResult Save();
    bool QueryUnload();
    void ReportHandlerError(const char* handler);

    bool mChanged = false;
    bool mSaved = false;
    bool mShowing = false;  // values put in by the dialog itself do not count as changes
    std::array<double, 3> mStepPerPulse{};
    std::array<QString, 3> mUnit;

    QComboBox* mCmbDeviceConnect = nullptr;
    QLabel* mLblDeviceHint = nullptr;
    QStringList mUsbDevices;  // USB serial adapters plugged in when the dialog opened
    QLineEdit* mTxtTimeOut = nullptr;
    QLineEdit* mTxtStopTimeOut = nullptr;
    GuardedTabBar* mTabs = nullptr;
    QLineEdit* mTxtStepPerPulse = nullptr;
    QLineEdit* mTxtUnit = nullptr;
    std::array<QPushButton*, 2> mCmdFunction{};
};
