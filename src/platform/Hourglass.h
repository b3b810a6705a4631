#pragma once

#include <QApplication>

#include "platform/System.h"

// The application's hourglass pointer, shown at most once per owner however often it is asked for;
// the owner's end puts the pointer back. A program without windows has no pointer to change.
class Hourglass {
public:
    Hourglass() = default;
    ~Hourglass() { Set(false); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

    void Set(bool on) {
        if (on == mOn) return;
        mOn = on;
        if (!Sys::HasWindows()) return;
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    bool On() const { return mOn; }

private:
    bool mOn = false;
};
