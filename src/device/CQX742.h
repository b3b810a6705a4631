#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

#include "device/CQX742J.h"
#include "device/Interfaces.h"
#include "serial/ICommHandler.h"

class DeviceEvents;
class ISerialPortControl;
class JogControl;
class QTimer;
class SettingsFile;
class QWidget;
class frmDoPlan;

// Told when a program run has ended (the main window restores its buttons).
class IPlanObserver {
public:
    virtual ~IPlanObserver() = default;
    virtual void FinPlan(const QString& vReceived) = 0;
};

// The QX-742 controller: serial line settings, time-outs, port slot, connection state, the three
// axes, and every exchange with the controller. Failures inside members never escape as
// exceptions unless a member is documented to pass them on; ErrMsg holds the last failure text.
class CQX742 : public IDevice, public IRS232CDevice, public IStageController, public ICommHandler {
public:
    static constexpr int kAxesCount = 3;
    static constexpr int kDeviceType = 2;             // positioner controller
    static constexpr int kConnectTestPauseMs = 2000;  // the controller needs this after the port opens
    // After a connection test's unanswered query has closed a data block left open, the controller
    // stores what it had this long before the query is asked again.
    static constexpr int kBlockCloseSettleMs = 300;
    // The pause in use (kConnectTestPauseMs); tests of a simulated controller shorten it, 0 or less
    // restores it.
    static int ConnectTestPauseMs();
    static void SetConnectTestPauseMs(int ms);
    static constexpr int kPositionReplyLength = 38;   // "Q:" reply: three 10-character fields
    static constexpr int kPositionFieldLength = 10;
    static constexpr int kMEMSWCount = 67;
    static constexpr int kStatusIdle = 0;
    static constexpr int kStatusRunning = 5;
    static constexpr char16_t kEndOfBlock = 26;  // Ctrl-Z ends a data block

    // Factories of the windows a device creates; registered by the window layers.
    using DetailFormFactory = std::function<QWidget*(CQX742*)>;
    using RemoteFormFactory = std::function<QWidget*(IStageController*)>;
    static void SetDetailFormFactory(DetailFormFactory factory);
    static void SetRemoteFormFactory(RemoteFormFactory factory);

    CQX742();
    ~CQX742() override;

    CQX742(const CQX742&) = delete;
    CQX742& operator=(const CQX742&) = delete;

    QString ErrMsg() const { return mErrMsg; }

    // --- One exchange on the line at a time
    // A multi-step exchange (connection test, program and card transfers, parameter commands, split
    // run, firmware update) holds the line from its first byte to its last reply; so does every
    // single query from its command to its reply. Anything that would put bytes on the line from an
    // event (a timer poll, a jog, a menu's status query, the terminal) asks LineHeld() first and
    // skips or refuses while it is true. The members themselves refuse as well when they are called
    // from an event that ran inside a held exchange's wait (they answer as for a closed port, with
    // ErrMsg = kMsgLineHeld), so bytes of two exchanges never interleave.
    bool LineHeld() const { return mLineHolds > 0; }
    class LineHold {
    public:
        explicit LineHold(CQX742& device);
        ~LineHold();
        LineHold(const LineHold&) = delete;
        LineHold& operator=(const LineHold&) = delete;

    private:
        CQX742& mDevice;
    };
    static const QString& MsgLineHeld();

    // --- Stops
    // A stop ("L:n" for axis n, "L:W" for all axes with vAxis 0, "L:E" for an emergency stop) waits
    // for no reply of its own: it is written at once, between two command lines, also while another
    // exchange waits for its reply or for a held line, and nothing later drops it. It belongs to the
    // controller, so it outlives the window that asked for it. Answers false when the port cannot
    // take it (the alarm is raised then); a stop that does not leave the port soon raises the alarm
    // as well (a held line). Enabled is not required: an open port is enough.
    bool SendStop(int vAxis, bool vIsEmergency);
    // A stop has been asked for and has not left the port yet: no new poll should start.
    bool StopPending() const;
    // Tells the windows that a stop is in trouble (DeviceEvents::StopAlarm), with ErrMsg set to it.
    void RaiseStopAlarm(const QString& message);
    static constexpr int kStopWatchMs = 20;   // how often a written stop is looked after
    static constexpr int kStopAlarmMs = 300;  // a stop still in the port after this raises the alarm
    // Where a stop goes in each state of the line is the line's rule (serial/ModMsComm.h). Here:
    // during a firmware update a stop is refused with MsgStopInImage (nothing moves then, and the
    // image must not be corrupted); what a stop cancels of the motion it stops is MotionScope's.

    // --- What a stop cancels
    // A motion command (block move, home return, return to zero, a move of the program tools) runs
    // inside a MotionScope naming its axes. A stop of one of them asked for meanwhile (a click or a
    // key handled inside one of its waits) cancels what has not been written of it: WriteToDevice
    // writes nothing more until the scope ends, and MotionStopped() is true. Scopes nest; the
    // outermost names the axes.
    class MotionScope {
    public:
        MotionScope(CQX742& device, unsigned axes);
        ~MotionScope();
        MotionScope(const MotionScope&) = delete;
        MotionScope& operator=(const MotionScope&) = delete;

    private:
        CQX742& mDevice;
    };
    static constexpr unsigned AxisBit(int axis) { return 1u << axis; }  // axis 1..3
    static constexpr unsigned kAllAxes = 0xEu;
    bool MotionStopped() const { return mMotionDepth > 0 && (mStoppedAxes & mMotionAxes) != 0; }
    // A firmware image is on the line.
    bool FirmwareUpdating() const { return mUpdatingFirmware; }
    static const QString& MsgStopInImage();
    // A motion's set-up line and its "G:" as one exchange (inside a MotionScope of axes), then
    // (vWait) the wait for the controller.
    bool SetUpAndGo(const QString& setUp, unsigned axes = kAllAxes, bool vWait = true);
    // A connection test asked for while a stop has not left the port: refused, the port is kept.
    static const QString& MsgStopStillPending();
    // Gives a stop still in the port up to ms to leave it (without letting events run: also at a
    // quit); true when none is left. Closing the port (a quit, another port) asks this first, and a
    // stop that did not leave is reported (the alarm, kept until a connection test succeeds; at a
    // quit the caller tells the operator), never dropped without a word.
    bool LetStopGo(int ms);
    static constexpr int kStopCloseWaitMs = 3000;
    static const QString& MsgStopLostAtClose();

    // The one jog of this controller (the remote window drives it).
    JogControl& Jog() const { return *mJog; }
    // Connection changes and stop alarms, for the windows.
    DeviceEvents& Events() const { return *mEvents; }

    // Who hears of the end of a program run (nullptr: nobody).
    void SetPlanObserver(IPlanObserver* observer) { mPlanObserver = observer; }

    QString Delimiter() const { return mDelimiter; }
    void SetDelimiter(const QString& vData);
    int StopTimeOut() const;
    void SetStopTimeOut(int vData);

    // The axis object 1..3; throws AppError for another number or after ClearChildObject.
    CQX742J* Axes(int index) const override;

    // --- Command exchange and status
    QString GetFirmwareVerion();
    // One command line; true when it went to the port whole (not refused, cancelled by a stop,
    // failed or timed out). Inside a WriteLimit a line the controller does not take by its limit is
    // given up and dropped unsent.
    bool WriteToDevice(const QString& vWrite);
    class WriteLimit {
    public:
        WriteLimit(CQX742& device, qint64 atMs);
        ~WriteLimit();
        WriteLimit(const WriteLimit&) = delete;
        WriteLimit& operator=(const WriteLimit&) = delete;

    private:
        CQX742& mDevice;
        qint64 mOuter;
    };
    // The controller's reply time (TimeOut) in milliseconds.
    qint64 ReplyTimeOutMs() const;
    QString ReadFromDevice();
    int IsBusyEx();  // -1 no reply, 0 ready, 1 busy, 2 interlock
    // The connection test's text of a state of IsBusyEx ("QX-742がBUSYです。", ...); empty for ready.
    static QString StateText(int state);
    bool WaitNotBusy();

    // --- Motion of all three axes (pulses or display units)
    bool GetPosition(int& vPosition1, int& vPosition2, int& vPosition3);
    bool GetPositionByUnit(double& vPosition1, double& vPosition2, double& vPosition3);
    bool Move(int vMoveSize1, int vMoveSize2, int vMoveSize3);
    bool MoveByUnit(double vMoveSize1, double vMoveSize2, double vMoveSize3);
    bool MoveA(int vPosition1, int vPosition2, int vPosition3);
    bool MoveAByUnit(double vPosition1, double vPosition2, double vPosition3);
    // The command lines of a move (relative, or absolute targets) and its start, without waiting for
    // its end: the caller decides how long to wait.
    bool StartMove(int vSize1, int vSize2, int vSize3, bool vAbsolute);
    // The home return of all axes without its wait; vSigns ("+-+") overrides the directions of the
    // axes' ReverseOrigin.
    bool StartReturnH(const QString& vSigns = QString());

    // --- Settings file blocks (defined with the settings file format)
    bool WriteObject(SettingsFile& iFile);
    bool ReadObject(SettingsFile& iFile);

    // --- Program transfer and runs (defined with the programs)
    bool DownloadPlan(int vPlanNumber, const QString& vPlanText);
    QString UploadPlan(int vPlanNumber);
    QString UploadPlanCF(int vPlanNumber, const QString& vLocalFileName);
    bool StartPlan(int vPlanNumber);
    bool CancelPlan();
    bool PausePaln();
    bool ContinuePaln();
    bool DoPlanFromFile(const QString& vFileName);

    // --- What a cancelled transfer may have left half-written on the controller: the program number
    // of a holder whose text was cut (0 when none), or the parameter block. Each transfer forgets
    // what the one before left.
    int HalfWrittenPlan() const { return mHalfWrittenPlan; }
    bool HalfWrittenMEMSW() const { return mHalfWrittenMEMSW; }

    // --- Parameter block (defined with the parameters)
    // SetMEMSW, InitMEMSW and the two derivations pass on the AppError of an entry that they
    // convert without a check (for the calling window's report).
    int MEMSWCount() const;
    QString MEMSWName(int vNumber) const;
    QString MEMSWValueNameList(int vNumber) const;
    QString MEMSW(int vIndex) const;
    void MEMSW(int vIndex, const QString& vData);  // write: creates the block when absent
    bool CheckMEMSW();
    bool GetMEMSW();
    bool SetMEMSW();
    bool InitMEMSW();
    bool StepPerPulseToMEMSW();
    bool SyncSpeedToMEMSW();

    // --- Firmware (defined with the firmware update)
    bool WriteROMData(const QString& vFileName);
    // An update was cut off: the controller must be restarted; the next connection test forgets it.
    bool NeedsRestart() const { return mNeedsRestart; }

    // IDevice
    QString Key() const override { return mKey; }
    void SetKey(const QString& vData) override { mKey = vData; }
    int DeviceType() const override { return kDeviceType; }
    QString ClassName() const override { return QStringLiteral("CQX742"); }
    QString Name() const override { return mName; }
    void SetName(const QString& vData) override { mName = vData; }
    int ConnectType() const override { return 0; }
    int GetPortNumber() const override { return mPortNumber; }
    void SetPortNumber(int vData) override;
    QString ConnectPort() const override;
    QString ConnectInfo() const override;
    bool IsDirty() const override;
    bool IsTestable() const override { return mPort != nullptr; }
    // Connected by a test, and the line is still there.
    bool Enabled() const override;
    bool HaveDetailSetting() const override { return true; }
    bool HaveRemoteMode() const override { return true; }
    bool ConnectTest() override;
    // As ConnectTest, but a busy controller counts as connected (ErrMsg then says it is busy), so
    // that a program without a lasting connection (qx742ctl) can stop a motion it did not start.
    bool ConnectTestForStop();
    bool Disconnect() override;
    void CheckConnection() override;
    QString SendCommand(const QString& vData) override;
    QWidget* CreateDetailForm() override;
    QWidget* CreateRemoteForm() override;
    bool LoadFromFile(SettingsFile& iFile) override;
    bool SaveToFile(SettingsFile& iFile) override;
    void ClearChildObject() override;

    // IRS232CDevice
    ISerialPortControl* COMObj() const override { return mPort; }
    int COMSpeed() const override { return mCOMSpeed; }
    short Databit() const override { return mDatabit; }
    QString Parity() const override { return mParity; }
    double Stopbit() const override { return mStopbit; }
    int Handshaking() const override { return mHandshaking; }
    void SetCommParam(int vCOMSpeed, short vDatabit, double vStopbit, const QString& vParity,
                      int vHandshaking) override;
    int TimeOut() const override;
    void SetTimeOut(int vData) override;

    // IStageController
    int AxesCount() const override { return kAxesCount; }
    bool IsBusy() override;
    int Status() const override { return mStatus; }
    void SetStatus(int vData) override { mStatus = vData; }
    int GetIOStatus() override { return 0; }
    bool GetPosition(int& vPosition1, int& vPosition2) override;
    bool GetPositionByUnit(double& vPosition1, double& vPosition2) override;
    bool Move(int vMoveSize1, int vMoveSize2) override;
    bool MoveByUnit(double vMoveSize1, double vMoveSize2) override;
    bool MoveA(int vPosition1, int vPosition2) override;
    bool MoveAByUnit(double vPosition1, double vPosition2) override;
    bool MoveDiagonalByUnitEx(double, double) override { return false; }
    bool DriveStop(bool vIsEmergency) override;
    bool ReturnH() override;
    bool ResetPosition() override;
    bool TriggerOut() override { return false; }

    // ICommHandler: the program-end watch while a program runs.
    void OnCommReceive() override;

private:
    bool PortIsOpen() const;
    bool ConnectTestAs(bool busyConnects);
    // One query: its command line and its reply line, holding the line. The command waits for the
    // line only as long as its reply may take: a query the controller cannot take within TimeOut is
    // dropped unsent (so that its late reply cannot answer a later query) and answers empty.
    QString Query(const QString& command);
    void CheckStop();
    // The port's device went away: not connected any more; a running program's watch ends.
    void OnLineLost(const QString& description);
    void WatchPort();
    // True when called from an event that runs inside the wait of a held exchange; sets ErrMsg.
    bool RefuseHeldLine();
    void DisableCommRes();
    CQX742J& AxisAt(int index) const;  // throws like Axes
    QString Term(int pulses) const;    // "+P100", "-P25"
    static int UnitsToPulses(double value, double stepPerPulse);

    // Program transfer and runs (defined with the programs).
    QString CommReadLarge(ISerialPortControl* port, const QString& endMark, double timeOut, int expectedSize,
                          const QString& localFileName);
    // feedsMotion: a piece runs meanwhile, so a stop cuts this text (it is then never run).
    bool DownloadPlanFile(int vPlanNumber, const QString& fileName, frmDoPlan* dialog, bool feedsMotion = false);
    // False when the text was not written whole (a cancel, a quit, a failure: CommError).
    bool SendPlanText(ISerialPortControl* port, const QString& text, frmDoPlan* dialog);
    // Pieces go to pieceFolder (one folder per run, removed by the run).
    QStringList PlanFileCutter(const QString& fileName, const QString& pieceFolder);
    bool DoPlan(const QStringList& pieces, frmDoPlan* dialog);
    // One command line the controller must take within its reply time; false (dropped unsent)
    // when it does not.
    bool SendGivingUp(const QString& command);
    // Ends a run: "P:H", idle, tells the observer, forgets the received text.
    void EndPlan();

    // Parameter block (defined with the parameters).
    bool SyncAxisSpeedToMEMSW(int vAxisNumber);
    bool IsValidMEMSWValue(int vIndex);

    QString mKey;
    QString mName = QStringLiteral("QX-742");
    QString mDelimiter = QStringLiteral("\r\n");
    double mTimeOut = 0;  // time value (days)
    std::array<std::shared_ptr<CQX742J>, kAxesCount> mAxes;
    double mStopTimeOut = 0;  // time value (days)
    ISerialPortControl* mPort = nullptr;
    int mPortNumber = 0;
    int mCOMSpeed = 38400;
    QString mParity = QStringLiteral("N");
    short mDatabit = 8;
    double mStopbit = 1;
    int mHandshaking = 2;
    bool mChanged = false;
    bool mEnabled = false;
    int mStatus = kStatusIdle;
    int mLineHolds = 0;
    int mHoldEventDepth = 0;  // Sys::EventDepth() when the outermost hold was taken
    QString mErrMsg;
    QStringList mMEMSW;  // the parameter block; empty while absent
    QString mReceived;   // text received while a program runs
    int mHalfWrittenPlan = 0;
    bool mNeedsRestart = false;
    QString mLostLine;  // how the line went away, until a connection test reopens it
    bool mHalfWrittenMEMSW = false;
    IPlanObserver* mPlanObserver = nullptr;
    QMetaObject::Connection mLineLostWatch;
    std::unique_ptr<DeviceEvents> mEvents;
    std::unique_ptr<QTimer> mStopWatch;
    qint64 mStopWrittenAt = 0;
    bool mStopAlarmed = false;
    bool mStopLost = false;  // a stop was dropped with its port: the alarm stays until reconnected
    // Closes the port; a stop still in it is given its time and reported when it does not leave.
    void ClosePortKeepingStop();
    int mMotionDepth = 0;
    unsigned mMotionAxes = 0;
    unsigned mStoppedAxes = 0;  // axes stopped since the outermost MotionScope began
    bool mUpdatingFirmware = false;
    struct UpdatingFlag {
        explicit UpdatingFlag(CQX742& device);
        ~UpdatingFlag();
        CQX742& mDevice;
    };
    qint64 mWriteLimitAt = -1;  // WriteLimit's deadline (Sys::MonotonicMs); -1 none
    std::unique_ptr<JogControl> mJog;  // last: it uses the members above
};
