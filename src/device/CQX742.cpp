/*
 * Builds the QX-742 controller object and keeps its configuration: the serial line parameters, the
 * reply and stop time-outs (stored as day values), the port slot taken from PortSlots, and the
 * three axis objects. Each setter of a line setting clears mEnabled, so a new connection test is
 * needed, and sets mChanged; IsDirty also asks each axis. The stop-watch timer and the line-lost
 * connection route port events back into CheckStop and OnLineLost. The window factories are
 * file-wide statics that the window layers fill in.
 */
#include "device/CQX742.h"

#include <QTimer>

#include "device/DeviceEvents.h"
#include "device/JogControl.h"
#include "device/ModDevice.h"
#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "serial/ModMsComm.h"
#include "serial/PortSlots.h"

namespace {
// Port numbers 1..kSlotCount map to slot index number - 1.
constexpr int kFirstPort = 1;
constexpr int kLastPort = PortSlots::kSlotCount;
constexpr int kDefaultTimeOutSeconds = 1;
constexpr int kDefaultStopTimeOutSeconds = 60;
constexpr char16_t kAxisLetterBase = 87;  // 87 + 1 = "X"

// A function-local static is created on first use, so no order of static initialisation matters.
CQX742::DetailFormFactory& DetailFactory() {
    static CQX742::DetailFormFactory factory;
    return factory;
}

CQX742::RemoteFormFactory& RemoteFactory() {
    static CQX742::RemoteFormFactory factory;
    return factory;
}
}  // namespace

void CQX742::SetDetailFormFactory(DetailFormFactory factory) {
    DetailFactory() = std::move(factory);
}

void CQX742::SetRemoteFormFactory(RemoteFormFactory factory) {
    RemoteFactory() = std::move(factory);
}

CQX742::CQX742() : mEvents(std::make_unique<DeviceEvents>()), mStopWatch(std::make_unique<QTimer>()) {
    mStopWatch->setInterval(kStopWatchMs);
    // While the timer runs, CheckStop is called every kStopWatchMs (20 ms); the timer is not
    // started here.
    QObject::connect(mStopWatch.get(), &QTimer::timeout, mEvents.get(), [this] { CheckStop(); });
    mTimeOut = SecondsToTime(kDefaultTimeOutSeconds);
    mStopTimeOut = SecondsToTime(kDefaultStopTimeOutSeconds);
    for (int n = 1; n <= kAxesCount; ++n) {
        auto axis = std::make_shared<CQX742J>();
        mAxes[n - 1] = axis;
        // Axis n is named by the letter 87 + n plus "軸": 1 gives "X軸", 2 "Y軸", 3 "Z軸".
        axis->Initialize(this, n, QString(QChar(char16_t(kAxisLetterBase + n))) + QStringLiteral("軸"));
    }
    SetPortNumber(kFirstPort);
    // SetPortNumber marks the object changed, so the flag is reset and a new object counts as
    // unchanged.
    mChanged = false;
    mJog = std::make_unique<JogControl>(*this);
}

CQX742::~CQX742() {
    // Cut first so that a LineLost during teardown cannot reach a half-destroyed object.
    QObject::disconnect(mLineLostWatch);
    mStopWatch->stop();
    // A jog still running when the controller goes (the tool quits) is stopped first.
    try {
        if (mJog) mJog->Release();
    } catch (...) {
    }
    ClearChildObject();
    if (mPort) {
        try {
            // A registration left behind would hand later receive events to a dead object.
            PortSlots::Unregister(mPort, this);
            ClosePortKeepingStop();
        } catch (...) {
        }
        mPort = nullptr;
    }
}

void CQX742::SetPortNumber(int vData) {
    // A number outside 1..kSlotCount is ignored and the current port and state are kept.
    if (vData < kFirstPort || vData > kLastPort) return;
    // Closing through ClosePortKeepingStop gives a pending stop its time before the port changes.
    if (mPort && mPort->PortOpen()) ClosePortKeepingStop();
    mPortNumber = vData;
    PortSlots* portSlots = PortSlots::Instance();
    // Without a PortSlots instance mPort stays null, and IsTestable is then false.
    mPort = portSlots ? portSlots->PortSlot(vData - 1) : nullptr;
    WatchPort();
    mEnabled = false;
    mChanged = true;
}

void CQX742::SetDelimiter(const QString& vData) {
    mDelimiter = vData;
    mEnabled = false;
    mChanged = true;
}

int CQX742::TimeOut() const {
    return TimeToSeconds(mTimeOut);
}

void CQX742::SetTimeOut(int vData) {
    mTimeOut = SecondsToTime(vData);
    mChanged = true;
}

int CQX742::StopTimeOut() const {
    return TimeToSeconds(mStopTimeOut);
}

void CQX742::SetStopTimeOut(int vData) {
    mStopTimeOut = SecondsToTime(vData);
    mChanged = true;
}

void CQX742::SetCommParam(int vCOMSpeed, short vDatabit, double vStopbit, const QString& vParity,
                          int vHandshaking) {
    mCOMSpeed = vCOMSpeed;
    mDatabit = vDatabit;
    mStopbit = vStopbit;
    mParity = vParity;
    mHandshaking = vHandshaking;
    mEnabled = false;
    mChanged = true;
}

bool CQX742::IsDirty() const {
    if (mChanged) return true;
    for (const auto& axis : mAxes) {
        if (axis && axis->IsDirty()) return true;
    }
    return false;
}

QString CQX742::ConnectPort() const {
    // Port number 0, after Disconnect or with no port slot, gives an empty name; 3 gives "COM3".
    if (mPortNumber <= 0) return QString();
    return QStringLiteral("COM") + QString::number(mPortNumber);
}

QString CQX742::ConnectInfo() const {
    return FormatConnectInfo(mCOMSpeed, mParity, mDatabit, mStopbit, mHandshaking);
}

bool CQX742::Enabled() const {
    return mEnabled && PortIsOpen();
}

void CQX742::WatchPort() {
    // Any earlier watch is dropped, so only the current port's LineLost reaches OnLineLost.
    QObject::disconnect(mLineLostWatch);
    if (mPort)
        mLineLostWatch = QObject::connect(mPort, &ISerialPortControl::LineLost, mPort,
                                          [this](const QString& description) { OnLineLost(description); });
}

bool CQX742::Disconnect() {
    ClosePortKeepingStop();
    // Port number 0 marks the controller as disconnected.
    mPortNumber = 0;
    mEnabled = false;
    emit mEvents->ConnectionChanged();
    return true;
}

void CQX742::CheckConnection() {
    if (!mPort) {
        mPortNumber = 0;
        mEnabled = false;
    } else if (!mPort->PortOpen()) {
        mEnabled = false;
    }
}

void CQX742::ClearChildObject() {
    for (auto& axis : mAxes)
        axis.reset();
}

CQX742J& CQX742::AxisAt(int index) const {
    // The index is 1-based: 0 or 4 throws SubscriptOutOfRange, and after ClearChildObject
    // ObjectNotSet is thrown.
    if (index < 1 || index > kAxesCount) throw AppError(ErrNo::SubscriptOutOfRange);
    const auto& axis = mAxes[index - 1];
    if (!axis) throw AppError(ErrNo::ObjectNotSet);
    return *axis;
}

CQX742J* CQX742::Axes(int index) const {
    return &AxisAt(index);
}

QWidget* CQX742::CreateDetailForm() {
    // With no factory registered, no window is made and nullptr is answered.
    return DetailFactory() ? DetailFactory()(this) : nullptr;
}

QWidget* CQX742::CreateRemoteForm() {
    return RemoteFactory() ? RemoteFactory()(static_cast<IStageController*>(this)) : nullptr;
}
