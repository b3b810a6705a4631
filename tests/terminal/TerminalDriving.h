#pragma once

// What the terminal tests share: typing a line as the user does, and a run's end observer.

#include <QLineEdit>
#include <QStringList>
#include <QtTest>

#include "device/CQX742.h"
#include "terminal/frmTerminal.h"

class EndWatch : public IPlanObserver {
public:
    void FinPlan(const QString& vReceived) override { ends << vReceived; }
    QStringList ends;
};

// Types text into the send box and presses Enter.
inline void Type(frmTerminal& terminal, const QString& text) {
    terminal.SendBox()->setFocus();
    QTest::keyClicks(terminal.SendBox(), text);
    QTest::keyClick(terminal.SendBox(), Qt::Key_Return);
}
