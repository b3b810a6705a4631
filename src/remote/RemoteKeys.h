#pragma once

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <Qt>

class CControlAxis;

// What a key press means in the remote window. Exactly Shift selects axis 1 (index 0), exactly Ctrl
// axis 2 (index 1); without a modifier, with Alt or with several, no key acts.
struct KeyAction {
    enum Kind { None, Speed, Jog, Block, Home, ReturnZero, Zero };
    Kind kind = None;
    int axis = -1;
    int speed = 0;  // Speed: the new keyboard speed; Jog: the speed index
    QString dir;    // Jog and Block: the direction text
};

// The digit 1..4 of the main keyboard's key, by the physical key where the platform tells it
// (Shift+1 gives "!" on most layouts); 0 for anything else.
int PhysicalDigit(int key, quint32 scanCode, Qt::KeyboardModifiers modifiers, const QString& platform);

// The action of a key (its Qt key code and, for 1..4, its digit), with the direction lists of
// the keys and the current keyboard speed.
KeyAction DecodeKey(int key, int digit, Qt::KeyboardModifiers modifiers, int keyboardSpeed);

// The keyboard state of the remote window: the key axis, the keyboard speed and whether a key
// started a command that waits. Drives the panel controller.
//
// Some displays deliver a held key's auto-repeat as release and press pairs that are not marked as
// repeats: a release takes effect only when no press of the same key follows within kRepeatPairMs,
// so that holding a key gives one start and one stop.
//
// A command starts only on a press: a key that is still held (its repeats, or its repeat pairs) does
// not start one again after a stop it did not cause, nor after the key that acted was released.
class RemoteKeyboard {
public:
    static constexpr int kRepeatPairMs = 15;

    explicit RemoteKeyboard(CControlAxis& panel);

    // Answers true when the key was taken (no control receives it). Auto-repeats are ignored.
    bool KeyDown(int key, int digit, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    void KeyUp(int key, bool autoRepeat);
    // The window lost the keyboard (deactivated, hidden, closed, a message box, a popup): a key jog
    // ends now, and the releases that go elsewhere are not waited for.
    void Release();

    int KeyAxis() const { return mKeyAxis; }
    int KeyboardSpeed() const { return mKeyboardSpeed; }
    bool KeyCommandRunning() const { return mKeyCommandRunning; }

private:
    void EndKeyJog();
    // A press, not a repeat of a key still held.
    bool IsPress(int key, bool autoRepeat) const;

    CControlAxis& mPanel;
    int mKeyAxis = -1;
    int mKeyboardSpeed = 0;
    bool mKeyCommandRunning = false;
    int mKey = 0;  // the key that acts, with its modifiers
    Qt::KeyboardModifiers mModifiers;
    QTimer mPendingRelease;  // a release not yet known not to be a repeat
    QSet<int> mHeld;         // keys pressed in the window and not released
    int mLastUp = 0;         // the key released last, and since when
    QElapsedTimer mSinceUp;
};
