#pragma once

#include <QString>
#include <array>

#include "device/Interfaces.h"

class CQX742;
class SettingsFile;

// One axis of the controller: its speed levels, display unit and direction, and the commands
// that act on this axis alone. Every command goes out through the controller's WriteToDevice.
class CQX742J : public IAxis {
public:
    static constexpr int kSpeedLevelCount = 6;    // levels 0..5
    static constexpr int kJogDistance = 9999999;  // pulses of a jog that runs until stopped

    CQX742J();
    ~CQX742J() override;

    CQX742J(const CQX742J&) = delete;
    CQX742J& operator=(const CQX742J&) = delete;

    // Called once by the controller right after creation.
    void Initialize(CQX742* vParent, int vAxisNumber, const QString& vName);

    QString ErrMsg() const { return mErrMsg; }
    bool IsDirty() const { return mIsDirty; }
    CQX742* Controller() const { return mParent; }  // the owning controller itself

    // Speed level table; 0 for a level outside 0..5.
    int SpeedSlow(int vSpeedLevel) const;
    int SpeedFast(int vSpeedLevel) const;
    int SpeedRate(int vSpeedLevel) const;

    bool Hold() const { return mHold; }

    bool DriveStart(int vMoveSize);
    // The move command of a jog in direction ForB ("M:n+P9999999"), as MoveStart writes it.
    QString JogLine(const QString& ForB) const;
    // A move line of this axis: command ("M:" relative, "A:" absolute), axis, signed pulses.
    QString MoveLine(const QString& command, int pulses) const;
    // No speed level counts as applied any more: the next request writes its speed command (a
    // reopened line, a restarted controller, a refused speed).
    void ForgetSpeedLevel() { mCurrentSpeedLevel = 0; }
    bool SetHold(bool vOn);
    bool SetPositionByUnit(double vPosition);
    bool MoveByUnitEx(double vMoveSize);
    // The home search of this axis without its wait; vSign "+" or "-" overrides ReverseOrigin.
    bool StartReturnH(const QString& vSign = QString());

    // Settings file (defined with the settings file format).
    bool WriteObject(SettingsFile& iFile);
    bool ReadObject(SettingsFile& iFile);

    // IAxis
    IStageController* Parent() const override;
    int Key() const override { return mKey; }
    QString AxisID() const override;
    QString Name() const override { return mName; }
    QString StageID() const override { return mStageID; }
    void SetStageID(const QString& vData) override;
    bool ReverseOrigin() const override { return mReverseOrigin; }
    void SetReverseOrigin(bool vData) override;
    double StepPerPulse() const override { return mStepPerPulse; }
    void SetStepPerPulse(double vData) override;
    QString Unit() const override { return mUnit; }
    void SetUnit(const QString& vData) override;
    int GetDivisionCount() const override { return 0; }
    void SetDivisionCount(int) override {}
    double BlockMoveSize() const override { return mBlockMoveSize; }
    void SetBlockMoveSize(double vData) override { mBlockMoveSize = vData; }
    bool IsBusy() override;
    bool SetSpeed(int S, int F, int R) override;
    void GetSpeed(int&, int&, int&) override {}
    bool SetSpeedLevel(int vLevel) override;
    int GetSpeedLevel() const override { return mCurrentSpeedLevel; }
    bool SetSpeedLevelData(int vSpeedLevel, int S, int F, int R) override;
    int GetPosition() override;
    double GetPositionByUnit() override;
    bool ResetPosition() override;
    bool MoveStart(const QString& ForB) override;
    bool Move(int vMoveSize) override;
    bool MoveByUnit(double vMoveSize) override;
    bool MoveA(int vPosition) override;
    bool MoveAByUnit(double vPosition) override;
    bool MoveBlock(const QString& ForB) override;
    bool DriveStop(bool vIsEmergency) override;
    bool ReturnH() override;

private:
    struct SpeedLevel {
        int F;  // maximum speed
        int S;  // minimum speed
        int R;  // acceleration and deceleration time
    };

    const SpeedLevel& LevelAt(int vSpeedLevel) const;  // throws for a level outside 0..5
    CQX742& Ctl() const;                               // throws when not initialised
    // Writes one command line; false when it did not reach the port whole.
    bool Write(const QString& line) const;
    QString AxisText() const { return QString::number(mKey); }

    CQX742* mParent = nullptr;
    int mKey = 0;
    QString mName;
    QString mStageID;
    std::array<SpeedLevel, kSpeedLevelCount> mSpeedLevels{};
    int mCurrentSpeedLevel = 0;
    mutable bool mLastWriteDone = false;
    double mStepPerPulse = 0.001;
    QString mUnit = QStringLiteral("mm");
    double mBlockMoveSize = 1.0;
    bool mReverseOrigin = false;
    bool mIsDirty = false;
    bool mHold = false;
    QString mErrMsg;

    friend class CQX742;
};
