#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>

#include <QObject>

#include "platform/Hourglass.h"

class CQX742;
class IAxis;
class IStageController;
class QLabel;
class QLineEdit;
class QTimer;

// The panel controller behind the remote window: binds each axis to its position label, unit label
// and block-size box, owns the position poll's timing, and carries out every operator action on an
// axis. It talks to the controller through IStageController and IAxis, except for the position
// display, which reads all three positions at once from the controller class.
//
// Jogs are the controller's JogControl: MoveStart asks it for a jog, MoveEnd (whatever index the
// release names) ends the one that runs, with exactly one stop that is written at once, also while
// a poll waits for its reply; the jog's stop outlives this panel. Stops from the stop buttons go
// out the same way. Nothing else is sent while another exchange holds the controller's line; the
// poll cannot re-enter and does not start while a stop is on its way.
class CControlAxis {
public:
    static constexpr int kAxes = 3;
    static constexpr int kPollIntervalMs = 200;
    static constexpr int kJogLevelBase = 2;    // jog speed index 0..3 -> level 2..5
    static constexpr int kMoveLevel = 5;       // block moves and return to zero

    CControlAxis() = default;
    ~CControlAxis();
    CControlAxis(const CControlAxis&) = delete;
    CControlAxis& operator=(const CControlAxis&) = delete;

    void BlockMove(int index, const QString& vForB);
    void Reset(int index);
    void ReturnH(int index);
    void ReturnHAll();
    void ReturnR(int index);
    void StopJ(int index);
    void MoveStart(int index, int vSpeedIndex, const QString& vForB);
    void MoveEnd(int index);
    // Failures pass to the caller (the timer's handler reports them).
    void ShowPosition();
    // False when the text was refused (the box shows the size in force again).
    bool SetBlockMoveSize(int index, QLineEdit* objTextBox);
    void Initiate3(IStageController* vobjST, QTimer* vTimer, QLabel* vPosLabel1, QLabel* vPosLabel2,
                   QLabel* vPosLabel3, QLabel* vUnitLabel1, QLabel* vUnitLabel2, QLabel* vUnitLabel3,
                   QLineEdit* vBlockMoveSizeTextBox1, QLineEdit* vBlockMoveSizeTextBox2,
                   QLineEdit* vBlockMoveSizeTextBox3);

    // --- State for the window and tests
    bool Moving() const;   // a jog is starting, running or stopping
    int JogIndex() const;  // the axis index of that jog, -1 when none
    int CurrentIndex() const { return mCurrentIndex; }
    // An operation of this panel is waiting on the controller (a stop may still be given).
    bool Waiting() const { return mWaiting > 0; }
    // Another exchange holds the controller's line: nothing of this panel may write now.
    bool LineHeld() const;
    // Ends a running jog at once (focus loss, hide, close, before a message box).
    void EndJog();
    // The window has closed: the jog's later signals and this panel's pending messages do nothing
    // more (the window's deletion may come inside any later wait).
    void StopWatching();
    // Called before this panel shows a message box (the window ends its keyboard state).
    void SetBeforeMessage(std::function<void()> hook) { mBeforeMessage = std::move(hook); }
    // Called before a block move (true), a home return or a return to zero (false): the window takes
    // a block size still being typed; false refuses the move.
    void SetBeforeMove(std::function<bool(bool sizeMatters)> hook) { mBeforeMove = std::move(hook); }
    // Called with the three positions (display units) each time the poll has read them.
    void SetPositionRead(std::function<void(double, double, double)> hook) {
        mPositionRead = std::move(hook);
    }
    // The block size of an axis in display units, as the box shows it.
    QString BlockSizeText(int index) const;

private:
    IAxis* AxisAt(int index) const;  // nullptr when none is bound there
    CQX742* Controller() const;
    void WatchJog();
    void SetTimer(bool on);
    void SetHourglass(bool on);
    void Report(const QString& tag);
    // The shared frame of the blocking operations; false when it did not run.
    template <typename Op>
    void Blocking(int index, const QString& tag, bool pollWhileWaiting, bool busyOfController, Op op);

    IStageController* mController = nullptr;
    std::array<IAxis*, kAxes> mAxes{};
    std::array<QLabel*, kAxes> mPositionLabels{};
    QTimer* mTimer = nullptr;
    int mCurrentIndex = 0;
    int mWaiting = 0;
    bool mShowing = false;
    Hourglass mHourglass;
    std::function<void()> mBeforeMessage;
    std::function<bool(bool)> mBeforeMove;
    std::function<void(double, double, double)> mPositionRead;
    // The context of the jog's signals and queued messages: they end with the panel.
    std::unique_ptr<QObject> mContext = std::make_unique<QObject>();
};
