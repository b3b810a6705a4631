#include "remote/RemoteKeys.h"

#include "device/Directions.h"
#include "remote/CControlAxis.h"

namespace {
constexpr int kSpeeds = 4;
// Physical keys 1..4 of the main keyboard: X11 key codes, Windows scan codes.
constexpr quint32 kXcbDigit1 = 10;
constexpr quint32 kWindowsDigit1 = 2;

Qt::KeyboardModifiers Held(Qt::KeyboardModifiers m) {
    return m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}
}  // namespace

int PhysicalDigit(int key, quint32 scanCode, Qt::KeyboardModifiers modifiers, const QString& platform) {
    if (modifiers & Qt::KeypadModifier) return 0;
    if (key >= Qt::Key_1 && key <= Qt::Key_4) return key - Qt::Key_0;
    quint32 first = 0;
    if (platform == QLatin1String("xcb")) first = kXcbDigit1;
    if (platform == QLatin1String("windows")) first = kWindowsDigit1;
    if (first && scanCode >= first && scanCode < first + kSpeeds) return int(scanCode - first) + 1;
    // Without a scan code: the shifted digits of the common layouts that cannot mean another key.
    switch (key) {
        case Qt::Key_Exclam:
            return 1;
        case Qt::Key_At:
            return 2;
        case Qt::Key_NumberSign:
            return 3;
        case Qt::Key_Dollar:
            return 4;
        default:
            return 0;
    }
}

KeyAction DecodeKey(int key, int digit, Qt::KeyboardModifiers modifiers, int keyboardSpeed) {
    KeyAction a;
    const Qt::KeyboardModifiers held = Held(modifiers);
    if (held == Qt::ShiftModifier)
        a.axis = 0;
    else if (held == Qt::ControlModifier)
        a.axis = 1;
    else
        return a;
    const auto i = size_t(a.axis);
    if (digit >= 1 && digit <= kSpeeds) {
        a.kind = KeyAction::Speed;
        a.speed = digit - 1;
        return a;
    }
    switch (key) {
        case Qt::Key_Q:
            return a.kind = KeyAction::Jog, a.speed = keyboardSpeed, a.dir = DirectionKeyF[i], a;
        case Qt::Key_W:
            return a.kind = KeyAction::Jog, a.speed = keyboardSpeed, a.dir = DirectionKeyB[i], a;
        case Qt::Key_F1:
        case Qt::Key_F2:
        case Qt::Key_F3:
        case Qt::Key_F4:
            // F1 is the fastest, F4 the slowest, mirroring the buttons.
            return a.kind = KeyAction::Jog, a.speed = Qt::Key_F4 - key, a.dir = DirectionKeyF[i], a;
        case Qt::Key_F5:
        case Qt::Key_F6:
        case Qt::Key_F7:
        case Qt::Key_F8:
            return a.kind = KeyAction::Jog, a.speed = key - Qt::Key_F5, a.dir = DirectionKeyB[i], a;
        case Qt::Key_K:
            return a.kind = KeyAction::Block, a.dir = DirectionKeyF[i], a;
        case Qt::Key_L:
            return a.kind = KeyAction::Block, a.dir = DirectionKeyB[i], a;
        case Qt::Key_H:
            return a.kind = KeyAction::Home, a;
        case Qt::Key_R:
            return a.kind = KeyAction::ReturnZero, a;
        case Qt::Key_Z:
            return a.kind = KeyAction::Zero, a;
        default:
            a.axis = -1;
            return a;
    }
}

RemoteKeyboard::RemoteKeyboard(CControlAxis& panel) : mPanel(panel) {
    mPendingRelease.setSingleShot(true);
    mPendingRelease.setInterval(kRepeatPairMs);
    QObject::connect(&mPendingRelease, &QTimer::timeout, [this] { EndKeyJog(); });
}

bool RemoteKeyboard::IsPress(int key, bool autoRepeat) const {
    if (autoRepeat || mHeld.contains(key)) return false;
    // A press right after the key's own release is the second half of a repeat pair.
    return !(key == mLastUp && mSinceUp.isValid() && mSinceUp.elapsed() < kRepeatPairMs);
}

bool RemoteKeyboard::KeyDown(int key, int digit, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    const bool press = IsPress(key, autoRepeat);
    mHeld.insert(key);
    if (mPendingRelease.isActive()) {
        // The same key again at once: the release was a repeat.
        if (key == mKey && Held(modifiers) == Held(mModifiers)) {
            mPendingRelease.stop();
            return true;
        }
        EndKeyJog();
    }
    // A held key acts once; its repeats and further keys do nothing while it is held.
    if (mKeyAxis >= 0) return autoRepeat;
    const KeyAction a = DecodeKey(key, digit, modifiers, mKeyboardSpeed);
    // A key held since before: taken (its letter goes into no box), but it starts nothing.
    if (!press) return !autoRepeat && a.kind != KeyAction::None;
    mKeyAxis = a.axis;
    mKey = key;
    mModifiers = modifiers;
    switch (a.kind) {
        case KeyAction::None:
            mKeyAxis = -1;
            return false;
        case KeyAction::Speed:
            mKeyboardSpeed = a.speed;
            return true;
        case KeyAction::Jog:
            mPanel.MoveStart(a.axis, a.speed, a.dir);
            return true;
        case KeyAction::Zero:
            mPanel.Reset(a.axis);
            return true;
        default:
            break;
    }
    // Commands that wait: a release during the wait must not send a stop.
    mKeyCommandRunning = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{mKeyCommandRunning};
    if (a.kind == KeyAction::Block) mPanel.BlockMove(a.axis, a.dir);
    if (a.kind == KeyAction::Home) mPanel.ReturnH(a.axis);
    if (a.kind == KeyAction::ReturnZero) mPanel.ReturnR(a.axis);
    return true;
}

void RemoteKeyboard::KeyUp(int key, bool autoRepeat) {
    // The letter, the function key or the modifier: each ends the key's action.
    if (autoRepeat) return;
    mHeld.remove(key);
    mLastUp = key;
    mSinceUp.start();
    if (mKeyAxis < 0) return;
    if (mKeyCommandRunning) {
        // A release during a home return, return to zero or block move sends no stop.
        mKeyAxis = -1;
        return;
    }
    mPendingRelease.start();
}

void RemoteKeyboard::Release() {
    EndKeyJog();
    mHeld.clear();
}

void RemoteKeyboard::EndKeyJog() {
    mPendingRelease.stop();
    if (mKeyAxis >= 0 && !mKeyCommandRunning) mPanel.MoveEnd(mKeyAxis);
    mKeyAxis = -1;
}
