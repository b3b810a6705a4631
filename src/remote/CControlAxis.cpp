/*
 * Drives the remote window's axis panel. Initiate3 must run before any action: it binds the
 * controller, the three axes, their labels and boxes, and the poll timer, and every action finds
 * its axis through mAxes and its controller through Controller(). Jogs go through the controller's
 * JogControl. WatchJog connects its signals under mContext, and they start and stop the poll timer
 * and show the final position. Blocking operations share one frame: it refuses to start while the
 * line is held, another wait runs or a jog moves, counts itself in mWaiting, and restores the
 * timer and hourglass on both exits. ShowPosition is the body of the poll.
 */
#include "remote/CControlAxis.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <optional>

#include "device/CQX742.h"
#include "device/JogControl.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/ModCommon.h"
#include "programs/CPlanGrid.h"
#include "serial/CommandScope.h"

namespace {
// Guards a flag for the length of a scope.
struct Flag {
    // Sets the flag on entry and clears it on any exit, including an exception; ShowPosition uses
    // it to refuse re-entry.
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
    bool& flag;
};
// Raises mWaiting for the scope and lowers it on any exit, so Waiting() stays true while any wait
// of this panel is nested inside another.
struct Counter {
    explicit Counter(int& c) : count(c) { ++count; }
    ~Counter() { --count; }
    int& count;
};
}  // namespace

CControlAxis::~CControlAxis() {
    try {
        SetHourglass(false);
        // Only drops the pointers; none of the axes, labels, controller or timer is deleted here.
        mAxes.fill(nullptr);
        mPositionLabels.fill(nullptr);
        mController = nullptr;
        mTimer = nullptr;
    } catch (...) {
    }
}

IAxis* CControlAxis::AxisAt(int index) const {
    // An index outside 0..2 gives nullptr, which every action treats as nothing to do.
    if (index < 0 || index >= kAxes) return nullptr;
    return mAxes[size_t(index)];
}

CQX742* CControlAxis::Controller() const {
    // mController is used directly when it is a CQX742. Otherwise the controller comes from the
    // first axis that is a CQX742J, and nullptr results when neither gives one.
    if (auto* device = dynamic_cast<CQX742*>(mController)) return device;
    for (IAxis* axis : mAxes)
        if (auto* own = dynamic_cast<CQX742J*>(axis)) return own->Controller();
    return nullptr;
}

bool CControlAxis::LineHeld() const {
    const CQX742* device = Controller();
    return device && device->LineHeld();
}

void CControlAxis::SetTimer(bool on) {
    if (!mTimer) return;
    if (on)
        mTimer->start();
    else
        mTimer->stop();
}

void CControlAxis::SetHourglass(bool on) {
    mHourglass.Set(on);
}

void CControlAxis::Report(const QString& tag) {
    if (mBeforeMessage) mBeforeMessage();
    ReportError(tag);
}

QString CControlAxis::BlockSizeText(int index) const {
    IAxis* axis = AxisAt(index);
    // Example: 1000 pulses at 0.002 units per pulse is formatted as 2.
    return axis ? CPlanGrid::FormatCoord(axis->BlockMoveSize() * axis->StepPerPulse()) : QString();
}

void CControlAxis::Initiate3(IStageController* vobjST, QTimer* vTimer, QLabel* vPosLabel1, QLabel* vPosLabel2,
                             QLabel* vPosLabel3, QLabel* vUnitLabel1, QLabel* vUnitLabel2, QLabel* vUnitLabel3,
                             QLineEdit* vBlockMoveSizeTextBox1, QLineEdit* vBlockMoveSizeTextBox2,
                             QLineEdit* vBlockMoveSizeTextBox3) {
    mController = vobjST;
    // WatchJog runs after mController is set, because Controller() needs it to reach the
    // JogControl.
    WatchJog();
    for (int i = 0; i < kAxes; ++i)
        mAxes[size_t(i)] = vobjST ? vobjST->Axes(i + 1) : nullptr;
    mPositionLabels = {vPosLabel1, vPosLabel2, vPosLabel3};
    mTimer = vTimer;
    if (mTimer) {
        // The timer stays stopped here; only a jog start or a polling blocking operation starts
        // it.
        mTimer->stop();
        mTimer->setInterval(kPollIntervalMs);
    }
    const std::array<QLabel*, kAxes> units{vUnitLabel1, vUnitLabel2, vUnitLabel3};
    const std::array<QLineEdit*, kAxes> boxes{vBlockMoveSizeTextBox1, vBlockMoveSizeTextBox2, vBlockMoveSizeTextBox3};
    for (int i = 0; i < kAxes; ++i) {
        // An unbound axis leaves its unit label and box as they were.
        if (!mAxes[size_t(i)]) continue;
        if (units[size_t(i)]) units[size_t(i)]->setText(mAxes[size_t(i)]->Unit());
        if (boxes[size_t(i)]) boxes[size_t(i)]->setText(BlockSizeText(i));
    }
}

// --- Jog

void CControlAxis::WatchJog() {
    CQX742* device = Controller();
    if (!device) return;
    JogControl* jog = &device->Jog();
    // Earlier connections of this context are dropped first, so a second Initiate3 does not run
    // every handler twice.
    QObject::disconnect(jog, nullptr, mContext.get(), nullptr);
    QObject::connect(jog, &JogControl::Started, mContext.get(), [this](int axis) {
        // The signal names the axis from 1, while mCurrentIndex counts from 0.
        mCurrentIndex = axis - 1;
        SetTimer(true);
    });
    QObject::connect(jog, &JogControl::Refused, mContext.get(), [this](int, const QString& message) {
        SetTimer(false);
        // A refusal with an empty message only stops the poll and shows no box.
        if (message.isEmpty()) return;
        // From the event loop: the refusal may come from inside a wait.
        QTimer::singleShot(0, mContext.get(), [this, message] {
            if (mBeforeMessage) mBeforeMessage();
            Dlg::MsgBox(message, Dlg::OKOnly | Dlg::Exclamation);
        });
    });
    QObject::connect(jog, &JogControl::Settled, mContext.get(), [this](int) {
        SetTimer(false);
        try {
            // A wait of this panel like any other: its window neither closes nor goes under it.
            CommandScope scope;
            // Counting this as a wait makes Blocking, BlockMove and StopJ's own wait refuse to
            // start while the final position is read.
            Counter waiting(mWaiting);
            ShowPosition();
        } catch (...) {
            Report(QStringLiteral("CControlAxis_MoveEnd"));
        }
    });
}

void CControlAxis::StopWatching() {
    // Replacing the context object destroys the old one, which disconnects every jog signal and
    // discards any queued singleShot bound to it.
    mContext = std::make_unique<QObject>();
}

bool CControlAxis::Moving() const {
    const CQX742* device = Controller();
    return device && device->Jog().Active();
}

int CControlAxis::JogIndex() const {
    const CQX742* device = Controller();
    // Example: an active jog on controller axis 2 gives 1; with no active jog the result is -1.
    return device && device->Jog().Active() ? device->Jog().Axis() - 1 : -1;
}

void CControlAxis::MoveStart(int index, int vSpeedIndex, const QString& vForB) {
    CQX742* device = Controller();
    // One jog at a time (key auto-repeat, a second button), none during a blocking operation.
    if (!AxisAt(index) || !device || Waiting() || device->Jog().Active()) return;
    try {
        // Speed index 0..3 becomes level 2..5 through kJogLevelBase, and mCurrentIndex changes
        // only when Press accepts the jog.
        if (device->Jog().Press(index + 1, vSpeedIndex + kJogLevelBase, vForB)) mCurrentIndex = index;
    } catch (...) {
        SetTimer(false);
        Report(QStringLiteral("CControlAxis_MoveStart"));
    }
}

void CControlAxis::MoveEnd(int index) {
    Q_UNUSED(index);  // the running jog ends, whichever release arrived
    CQX742* device = Controller();
    if (!device || !device->Jog().Active()) return;  // a release without a running jog
    try {
        SetTimer(false);
        device->Jog().Release();
    } catch (...) {
        SetTimer(false);
        Report(QStringLiteral("CControlAxis_MoveEnd"));
    }
}

void CControlAxis::EndJog() {
    // EndJog passes the running jog's index, or -1, which MoveEnd ignores anyway.
    MoveEnd(JogIndex());
}

void CControlAxis::StopJ(int index) {
    IAxis* axis = AxisAt(index);
    CQX742* device = Controller();
    if (!axis || !device) return;
    try {
        SetTimer(false);
        JogControl& jog = device->Jog();
        // A jog on this same axis is ended through JogControl, so that its single stop is the one
        // sent. Any other case sends a direct stop for the axis.
        if (jog.Active() && jog.Axis() == index + 1) {
            // The jog's own stop, once.
            jog.Release();
        } else {
            // Written at once, also while another exchange or a move of this panel waits.
            device->SendStop(index + 1, false);
            // A waiting move of this panel sees the controller stop in its own wait; otherwise this
            // button waits for it, when the line is free.
            if (!Waiting() && !LineHeld()) {
                CommandScope scope;
                Counter waiting(mWaiting);
                device->WaitNotBusy();
                ShowPosition();
            }
        }
        SetHourglass(false);
    } catch (...) {
        SetTimer(false);
        SetHourglass(false);
        Report(QStringLiteral("CControlAxis_StopJ"));
    }
}

// --- Blocking operations

template <typename Op>
void CControlAxis::Blocking(int index, const QString& tag, bool pollWhileWaiting, bool busyOfController, Op op) {
    // The call is refused silently while another exchange holds the line, another wait of this
    // panel runs, or a jog is active.
    if (LineHeld() || Waiting() || Moving()) return;
    CommandScope scope;
    Counter waiting(mWaiting);
    // A stop of the axis clicked from here on cancels what has not gone out of the operation.
    CQX742* device = Controller();
    // The motion scope lasts until Blocking returns. It covers every axis for a whole-controller
    // operation and only this axis's bit otherwise.
    std::optional<CQX742::MotionScope> motion;
    if (device) motion.emplace(*device, busyOfController ? CQX742::kAllAxes : CQX742::AxisBit(index + 1));
    try {
        // With busyOfController the whole controller's busy state is tested, otherwise only this
        // axis's. A busy answer ends the call before the hourglass shows.
        if (busyOfController ? mController->IsBusy() : AxisAt(index)->IsBusy()) return;
        // A stop clicked after the scope began ends the call here, before anything is sent.
        if (device && device->MotionStopped()) return;
        SetHourglass(true);
        mCurrentIndex = index;
        if (pollWhileWaiting) SetTimer(true);
        // op runs with mWaiting raised and, when asked, the poll timer running, so positions
        // refresh during the move while other actions of the panel are refused.
        op();
        if (pollWhileWaiting) SetTimer(false);
        ShowPosition();
        SetHourglass(false);
    } catch (...) {
        // On failure the timer and hourglass are reset before the report is shown.
        if (pollWhileWaiting) SetTimer(false);
        SetHourglass(false);
        Report(tag);
    }
}

void CControlAxis::BlockMove(int index, const QString& vForB) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    if (LineHeld() || Waiting() || Moving()) return;
    // The hook may refuse the move; true tells it that the block size matters.
    if (mBeforeMove && !mBeforeMove(true)) return;
    Blocking(index, QStringLiteral("CControlAxis_BlockMove"), true, false, [&] {
        // Block moves run at kMoveLevel, and the level is set only when the axis reports a
        // different one.
        if (axis->GetSpeedLevel() != kMoveLevel) axis->SetSpeedLevel(kMoveLevel);
        axis->MoveBlock(vForB);
    });
}

void CControlAxis::ReturnR(int index) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    if (LineHeld() || Waiting() || Moving()) return;
    if (mBeforeMove && !mBeforeMove(false)) return;
    Blocking(index, QStringLiteral("CControlAxis_ReturnR"), true, false, [&] {
        if (axis->GetSpeedLevel() != kMoveLevel) axis->SetSpeedLevel(kMoveLevel);
        // A return to zero is an absolute move to 0 at the same level.
        axis->MoveA(0);
    });
}

void CControlAxis::ReturnH(int index) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    if (LineHeld() || Waiting() || Moving()) return;
    if (mBeforeMove && !mBeforeMove(false)) return;
    Blocking(index, QStringLiteral("CControlAxis_ReturnH"), true, false, [&] { axis->ReturnH(); });
}

void CControlAxis::ReturnHAll() {
    if (!mController) return;
    // Index 0 only supplies mCurrentIndex; the busy and motion checks cover the whole controller.
    Blocking(0, QStringLiteral("CControlAxis_ReturnHAll"), true, true, [&] { mController->ReturnH(); });
}

void CControlAxis::Reset(int index) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    // A reset runs without the poll timer, and its position is shown once afterwards.
    Blocking(index, QStringLiteral("CControlAxis_Reset"), false, false, [&] { axis->ResetPosition(); });
}

// --- Block size and positions

bool CControlAxis::SetBlockMoveSize(int index, QLineEdit* objTextBox) {
    IAxis* axis = AxisAt(index);
    if (!axis || !objTextBox) return false;
    try {
        double value = 0;
        int pulses = 0;
        bool taken = ReadsAsNumber(objTextBox->text(), &value);
        if (taken) {
            try {
                // Example: 2.5 units at 0.002 units per pulse gives 1250 pulses. A result that
                // falls on a half rounds to the even neighbour, so 1.5 becomes 2 and 2.5 becomes
                // 2.
                pulses = RoundHalfEven(value / axis->StepPerPulse());
            } catch (const AppError&) {
                taken = false;  // beyond a 32-bit pulse count: refused like text
            }
        }
        if (taken) axis->SetBlockMoveSize(pulses);
        // The box shows what the axis can really move.
        objTextBox->setText(BlockSizeText(index));
        return taken;
    } catch (...) {
        Report(QStringLiteral("CControlAxis_SetBlockMoveSize"));
        return false;
    }
}

void CControlAxis::ShowPosition() {
    if (mShowing) return;  // a poll inside a poll's own wait
    Flag showing(mShowing);
    if (mController) {
        CQX742* device = Controller();
        // A disabled controller, or one without a CQX742, clears all three labels.
        if (!mController->Enabled() || !device) {
            for (QLabel* label : mPositionLabels)
                if (label) label->clear();
            return;
        }
        // Another exchange is between its command and its reply, or a stop is on its way: the next
        // tick reads.
        if (device->LineHeld() || device->StopPending()) return;
        double p[kAxes] = {0, 0, 0};
        // One exchange reads all three positions at once rather than one per axis.
        const bool read = device->GetPositionByUnit(p[0], p[1], p[2]);
        for (int i = 0; i < kAxes; ++i) {
            if (!mPositionLabels[size_t(i)]) continue;
            // A position that was not read is not shown (and so cannot be captured).
            if (read)
                mPositionLabels[size_t(i)]->setText(CPlanGrid::FormatCoord(p[i]));
            else
                mPositionLabels[size_t(i)]->clear();
        }
        // The hook only sees positions that were actually read.
        if (read && mPositionRead) mPositionRead(p[0], p[1], p[2]);
        return;
    }
    // Without a controller, only the current axis is refreshed, from its own reading.
    IAxis* axis = AxisAt(mCurrentIndex);
    if (!axis || !axis->Parent() || !axis->Parent()->Enabled()) return;
    if (QLabel* label = mPositionLabels[size_t(mCurrentIndex)])
        label->setText(CPlanGrid::FormatCoord(axis->GetPositionByUnit()));
}
