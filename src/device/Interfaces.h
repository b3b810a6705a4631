/*
 * Abstract interfaces through which the shell and its windows reach devices: IDevice for identity,
 * connection, settings and windows, IRS232CDevice for the serial parameters, IStageController for
 * motion of the whole controller, and IAxis for one axis. A controller hands out its axes through
 * Axes and each axis returns its controller through Parent. Every member is pure virtual and every
 * destructor virtual, so objects can be used and deleted through these types alone.
 */
#pragma once

#include <QString>

#include "serial/ICommHandler.h"

// Only pointers and references to these types appear, so forward declarations suffice.
class QWidget;
class ISerialPortControl;
class SettingsFile;
class IStageController;
class IAxis;

// What the application shell knows of any device. Time-outs cross as whole seconds.
class IDevice {
public:
    // Virtual so that deleting through an IDevice pointer runs the concrete destructor.
    virtual ~IDevice() = default;

    virtual QString Key() const = 0;
    virtual void SetKey(const QString& vData) = 0;
    virtual int DeviceType() const = 0;
    virtual QString ClassName() const = 0;
    virtual QString Name() const = 0;
    virtual void SetName(const QString& vData) = 0;
    virtual int ConnectType() const = 0;
    virtual int GetPortNumber() const = 0;
    virtual void SetPortNumber(int vData) = 0;
    virtual QString ConnectPort() const = 0;
    virtual QString ConnectInfo() const = 0;
    virtual bool IsDirty() const = 0;
    virtual bool IsTestable() const = 0;
    virtual bool Enabled() const = 0;
    virtual bool HaveDetailSetting() const = 0;
    virtual bool HaveRemoteMode() const = 0;
    // Enabled() may change after a connection test or a disconnect.
    virtual bool ConnectTest() = 0;
    virtual bool Disconnect() = 0;
    virtual void CheckConnection() = 0;
    virtual QString SendCommand(const QString& vData) = 0;
    // New windows bound to this device, not yet shown; nullptr when none can be made.
    virtual QWidget* CreateDetailForm() = 0;
    virtual QWidget* CreateRemoteForm() = 0;
    // CQX742 forwards these to ReadObject and WriteObject; loading into an enabled controller
    // closes its port.
    virtual bool LoadFromFile(SettingsFile& iFile) = 0;
    virtual bool SaveToFile(SettingsFile& iFile) = 0;
    virtual void ClearChildObject() = 0;
};

// Serial line settings of a device on an RS-232C port.
class IRS232CDevice {
public:
    virtual ~IRS232CDevice() = default;

    virtual ISerialPortControl* COMObj() const = 0;
    virtual int COMSpeed() const = 0;
    virtual short Databit() const = 0;
    virtual QString Parity() const = 0;
    virtual double Stopbit() const = 0;
    virtual int Handshaking() const = 0;
    virtual void SetCommParam(int vCOMSpeed, short vDatabit, double vStopbit, const QString& vParity,
                              int vHandshaking) = 0;
    virtual int TimeOut() const = 0;
    virtual void SetTimeOut(int vData) = 0;
};

// Motion view of a multi-axis controller (the interface knows two axes).
class IStageController {
public:
    virtual ~IStageController() = default;

    virtual QString Key() const = 0;
    virtual int AxesCount() const = 0;
    virtual IAxis* Axes(int index) const = 0;
    virtual bool Enabled() const = 0;
    virtual bool IsBusy() = 0;
    // CQX742 sets its status to idle after a stop and at the end of a run.
    virtual int Status() const = 0;
    virtual void SetStatus(int vData) = 0;
    virtual int GetIOStatus() = 0;
    // CQX742 implements the two-axis forms through its three-axis ones, with 0 for the third axis.
    virtual bool GetPosition(int& vPosition1, int& vPosition2) = 0;
    virtual bool GetPositionByUnit(double& vPosition1, double& vPosition2) = 0;
    virtual bool Move(int vMoveSize1, int vMoveSize2) = 0;
    virtual bool MoveByUnit(double vMoveSize1, double vMoveSize2) = 0;
    virtual bool MoveA(int vPosition1, int vPosition2) = 0;
    virtual bool MoveAByUnit(double vPosition1, double vPosition2) = 0;
    virtual bool MoveDiagonalByUnitEx(double vMoveSize1, double vMoveSize2) = 0;
    // In CQX742 the stop is written at once, even while another exchange waits for its reply, and
    // then the call waits until the controller is no longer busy.
    virtual bool DriveStop(bool vIsEmergency) = 0;
    virtual bool ReturnH() = 0;
    virtual bool ResetPosition() = 0;
    virtual bool TriggerOut() = 0;
};

// One axis of a stage controller. The commands answer the axis's own Boolean result; callers
// through this interface may ignore it.
class IAxis {
public:
    virtual ~IAxis() = default;

    // Returns the controller through this interface; CQX742J's Controller() gives the concrete
    // type.
    virtual IStageController* Parent() const = 0;
    virtual int Key() const = 0;
    virtual QString AxisID() const = 0;
    virtual QString Name() const = 0;
    virtual QString StageID() const = 0;
    virtual void SetStageID(const QString& vData) = 0;
    virtual bool ReverseOrigin() const = 0;
    virtual void SetReverseOrigin(bool vData) = 0;
    virtual double StepPerPulse() const = 0;
    virtual void SetStepPerPulse(double vData) = 0;
    virtual QString Unit() const = 0;
    virtual void SetUnit(const QString& vData) = 0;
    // CQX742J returns 0 here and ignores the setter.
    virtual int GetDivisionCount() const = 0;
    virtual void SetDivisionCount(int iDivisionCount) = 0;
    virtual double BlockMoveSize() const = 0;
    virtual void SetBlockMoveSize(double vData) = 0;
    virtual bool IsBusy() = 0;
    virtual bool SetSpeed(int S, int F, int R) = 0;
    // CQX742J leaves the arguments untouched, so callers must initialise them first.
    virtual void GetSpeed(int& S, int& F, int& R) = 0;
    // CQX742J keeps six levels, 0 to 5; SetSpeedLevelData stores one row of that table.
    virtual bool SetSpeedLevel(int vLevel) = 0;
    virtual int GetSpeedLevel() const = 0;
    virtual bool SetSpeedLevelData(int vSpeedLevel, int S, int F, int R) = 0;
    virtual int GetPosition() = 0;
    virtual double GetPositionByUnit() = 0;
    virtual bool ResetPosition() = 0;
    // In CQX742J this starts a jog of kJogDistance pulses in direction ForB that runs until it is
    // stopped.
    virtual bool MoveStart(const QString& ForB) = 0;
    virtual bool Move(int vMoveSize) = 0;
    virtual bool MoveByUnit(double vMoveSize) = 0;
    virtual bool MoveA(int vPosition) = 0;
    virtual bool MoveAByUnit(double vPosition) = 0;
    virtual bool MoveBlock(const QString& ForB) = 0;
    virtual bool DriveStop(bool vIsEmergency) = 0;
    virtual bool ReturnH() = 0;
};
