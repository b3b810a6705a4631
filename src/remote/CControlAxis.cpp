#include "remote/CControlAxis.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "device/CQX742.h"
#include "platform/Dialogs.h"
#include "platform/ModCommon.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"
#include "serial/CommandScope.h"

namespace {
// Guards a flag for the length of a scope.
struct Flag {
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
    bool& flag;
};
struct Counter {
    explicit Counter(int& c) : count(c) { ++count; }
    ~Counter() { --count; }
    int& count;
};
}  // namespace

CControlAxis::~CControlAxis() {
    try {
        SetHourglass(false);
        mAxes.fill(nullptr);
        mPositionLabels.fill(nullptr);
        mController = nullptr;
        mTimer = nullptr;
    } catch (...) {
    }
}

IAxis* CControlAxis::AxisAt(int index) const {
    if (index < 0 || index >= kAxes) return nullptr;
    return mAxes[size_t(index)];
}

CQX742* CControlAxis::Controller() const {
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
    return axis ? CPlanGrid::FormatCoord(axis->BlockMoveSize() * axis->StepPerPulse()) : QString();
}

void CControlAxis::Initiate3(IStageController* vobjST, QTimer* vTimer, QLabel* vPosLabel1, QLabel* vPosLabel2,
                             QLabel* vPosLabel3, QLabel* vUnitLabel1, QLabel* vUnitLabel2, QLabel* vUnitLabel3,
                             QLineEdit* vBlockMoveSizeTextBox1, QLineEdit* vBlockMoveSizeTextBox2,
                             QLineEdit* vBlockMoveSizeTextBox3) {
    mController = vobjST;
    for (int i = 0; i < kAxes; ++i)
        mAxes[size_t(i)] = vobjST ? vobjST->Axes(i + 1) : nullptr;
    mPositionLabels = {vPosLabel1, vPosLabel2, vPosLabel3};
    mTimer = vTimer;
    if (mTimer) {
        mTimer->stop();
        mTimer->setInterval(kPollIntervalMs);
    }
    const std::array<QLabel*, kAxes> units{vUnitLabel1, vUnitLabel2, vUnitLabel3};
    const std::array<QLineEdit*, kAxes> boxes{vBlockMoveSizeTextBox1, vBlockMoveSizeTextBox2, vBlockMoveSizeTextBox3};
    for (int i = 0; i < kAxes; ++i) {
        if (!mAxes[size_t(i)]) continue;
        if (units[size_t(i)]) units[size_t(i)]->setText(mAxes[size_t(i)]->Unit());
        if (boxes[size_t(i)]) boxes[size_t(i)]->setText(BlockSizeText(i));
    }
}

// --- Jog

void CControlAxis::MoveStart(int index, int vSpeedIndex, const QString& vForB) {
    if (mMoving) return;  // key auto-repeat, a second button: one jog at a time
    IAxis* axis = AxisAt(index);
    if (!axis || LineHeld() || Waiting()) return;
    CommandScope scope;
    mMoving = true;
    mJogIndex = index;
    mEndPending = false;
    try {
        {
            Flag starting(mStarting);
            if (axis->IsBusy() || mEndPending) {
                // Busy, or released while the busy query waited: nothing moves.
                mMoving = false;
                mJogIndex = -1;
                mEndPending = false;
                return;
            }
            mCurrentIndex = index;
            SetTimer(true);
            const int level = vSpeedIndex + kJogLevelBase;
            if (axis->GetSpeedLevel() != level || mSpeedRefused[size_t(index)]) {
                if (!axis->SetSpeedLevel(level)) {
                    // A refused speed must not leave the axis jogging at some older speed.
                    mSpeedRefused[size_t(index)] = true;
                    SetTimer(false);
                    mMoving = false;
                    mJogIndex = -1;
                    mEndPending = false;
                    const auto* own = dynamic_cast<CQX742J*>(axis);
                    if (mBeforeMessage) mBeforeMessage();
                    Dlg::MsgBox(own ? own->ErrMsg() : QString(), Dlg::OKOnly | Dlg::Exclamation);
                    return;
                }
                mSpeedRefused[size_t(index)] = false;
            }
            if (mEndPending) {
                // Released while the speed went out: the jog is not started at all.
                SetTimer(false);
                mMoving = false;
                mJogIndex = -1;
                mEndPending = false;
                ShowPosition();
                return;
            }
            axis->MoveStart(vForB);
        }
        if (mEndPending) {
            mEndPending = false;
            MoveEnd(index);
        }
    } catch (...) {
        SetTimer(false);
        const int started = mJogIndex;
        mMoving = false;
        mJogIndex = -1;
        mEndPending = false;
        // Whatever went out already must not run on.
        if (IAxis* jogged = AxisAt(started)) try {
                jogged->DriveStop(false);
            } catch (...) {
            }
        Report(QStringLiteral("CControlAxis_MoveStart"));
    }
}

void CControlAxis::MoveEnd(int index) {
    Q_UNUSED(index);
    if (!mMoving) return;  // a release without a running jog
    if (mStarting) {
        mEndPending = true;  // carried out when the start has gone out
        return;
    }
    if (LineHeld()) {
        // Released while a poll or query waits for its reply: the stop goes out right after it.
        if (!mEndRetryQueued) {
            mEndRetryQueued = true;
            QTimer::singleShot(kStopRetryMs, mRetry.get(), [this] {
                mEndRetryQueued = false;
                MoveEnd(mJogIndex);
            });
        }
        return;
    }
    CommandScope scope;
    Counter waiting(mWaiting);
    // The axis the jog started on, whichever release arrived.
    const int jogged = mJogIndex;
    try {
        SetTimer(false);
        mCurrentIndex = jogged;
        if (IAxis* axis = AxisAt(jogged)) axis->DriveStop(false);
        mJogIndex = -1;
        ShowPosition();
        mMoving = false;
    } catch (...) {
        SetTimer(false);
        mMoving = false;
        mJogIndex = -1;
        Report(QStringLiteral("CControlAxis_MoveEnd"));
    }
}

void CControlAxis::EndJog() {
    MoveEnd(mJogIndex);
}

void CControlAxis::StopJ(int index) {
    StopJ(index, 0);
}

void CControlAxis::StopJ(int index, int attempt) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    // A stop is given even while a move of this panel waits; a query in flight only delays it.
    if (LineHeld()) {
        if (attempt < kStopRetryLimit)
            QTimer::singleShot(kStopRetryMs, mRetry.get(), [this, index, attempt] { StopJ(index, attempt + 1); });
        return;
    }
    CommandScope scope;
    Counter waiting(mWaiting);
    try {
        SetTimer(false);
        axis->DriveStop(false);
        ShowPosition();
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
    if (LineHeld() || Waiting() || mMoving) return;
    CommandScope scope;
    Counter waiting(mWaiting);
    try {
        if (busyOfController ? mController->IsBusy() : AxisAt(index)->IsBusy()) return;
        SetHourglass(true);
        mCurrentIndex = index;
        if (pollWhileWaiting) SetTimer(true);
        op();
        if (pollWhileWaiting) SetTimer(false);
        ShowPosition();
        SetHourglass(false);
    } catch (...) {
        if (pollWhileWaiting) SetTimer(false);
        SetHourglass(false);
        Report(tag);
    }
}

void CControlAxis::BlockMove(int index, const QString& vForB) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    Blocking(index, QStringLiteral("CControlAxis_BlockMove"), true, false, [&] {
        if (axis->GetSpeedLevel() != kMoveLevel) axis->SetSpeedLevel(kMoveLevel);
        axis->MoveBlock(vForB);
    });
}

void CControlAxis::ReturnR(int index) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    Blocking(index, QStringLiteral("CControlAxis_ReturnR"), true, false, [&] {
        if (axis->GetSpeedLevel() != kMoveLevel) axis->SetSpeedLevel(kMoveLevel);
        axis->MoveA(0);
    });
}

void CControlAxis::ReturnH(int index) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    Blocking(index, QStringLiteral("CControlAxis_ReturnH"), true, false, [&] { axis->ReturnH(); });
}

void CControlAxis::ReturnHAll() {
    if (!mController) return;
    Blocking(0, QStringLiteral("CControlAxis_ReturnHAll"), true, true, [&] { mController->ReturnH(); });
}

void CControlAxis::Reset(int index) {
    IAxis* axis = AxisAt(index);
    if (!axis) return;
    Blocking(index, QStringLiteral("CControlAxis_Reset"), false, false, [&] { axis->ResetPosition(); });
}

// --- Block size and positions

void CControlAxis::SetBlockMoveSize(int index, QLineEdit* objTextBox) {
    IAxis* axis = AxisAt(index);
    if (!axis || !objTextBox) return;
    try {
        double value = 0;
        int pulses = 0;
        bool taken = ReadsAsNumber(objTextBox->text(), &value);
        if (taken) {
            try {
                pulses = RoundHalfEven(value / axis->StepPerPulse());
            } catch (const AppError&) {
                taken = false;  // beyond a 32-bit pulse count: refused like text
            }
        }
        if (taken) axis->SetBlockMoveSize(pulses);
        // The box shows what the axis can really move.
        objTextBox->setText(BlockSizeText(index));
    } catch (...) {
        Report(QStringLiteral("CControlAxis_SetBlockMoveSize"));
    }
}

void CControlAxis::ShowPosition() {
    if (mShowing) return;  // a poll inside a poll's own wait
    Flag showing(mShowing);
    if (mController) {
        CQX742* device = Controller();
        if (!mController->Enabled() || !device) {
            for (QLabel* label : mPositionLabels)
                if (label) label->clear();
            return;
        }
        // Another exchange is between its command and its reply: the next tick reads.
        if (device->LineHeld()) return;
        double p[kAxes] = {0, 0, 0};
        const bool read = device->GetPositionByUnit(p[0], p[1], p[2]);
        for (int i = 0; i < kAxes; ++i) {
            if (!mPositionLabels[size_t(i)]) continue;
            // A position that was not read is not shown (and so cannot be captured).
            if (read)
                mPositionLabels[size_t(i)]->setText(CPlanGrid::FormatCoord(p[i]));
            else
                mPositionLabels[size_t(i)]->clear();
        }
        return;
    }
    IAxis* axis = AxisAt(mCurrentIndex);
    if (!axis || !axis->Parent() || !axis->Parent()->Enabled()) return;
    if (QLabel* label = mPositionLabels[size_t(mCurrentIndex)])
        label->setText(CPlanGrid::FormatCoord(axis->GetPositionByUnit()));
}
