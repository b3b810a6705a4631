// The terminal window on an in-memory line: what it sends, how replies are shown, and that a
// program run's end watch keeps hearing its port.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QtTest>

#include "device/ControllerRig.h"
#include "platform/Dialogs.h"
#include "support/QuickLine.h"
#include "terminal/TerminalDriving.h"
#include "terminal/frmTerminal.h"

// Each test builds its own ControllerRig, so no port, connection or written bytes carry over from
// one test to the next.
class tst_frmTerminal : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void withoutConnectionItStaysUnloaded();
    void enterSendsInCapitalsAndShowsTheReply();
    // QtTest calls this before lineBreaks and runs lineBreaks once per row it adds.
    void lineBreaks_data();
    void lineBreaks();
    void repliesGoToTheEndWhereverTheUserClicked();
    void historyIsBounded();
    void onlyOneByteCharactersAreSent();
    void heldLineRefusesTheSend();
    void runWatchAndTerminalBothHearTheEnd();
    void closingKeepsTheRunWatchListening();
};

void tst_frmTerminal::withoutConnectionItStaysUnloaded() {
    ControllerRig rig;
    // OpenOnly opens the port without the connection test, and a terminal on such a device stays
    // unloaded and leaves the port resource's terminal slot empty; a null device is also unloaded.
    rig.OpenOnly();  // port open, but no connection test
    frmTerminal terminal(rig.dev.get());
    QVERIFY(!terminal.Loaded());
    QVERIFY(rig.ports.Resource().Slots().mfTerminal == nullptr);
    frmTerminal none(nullptr);
    QVERIFY(!none.Loaded());
}

void tst_frmTerminal::enterSendsInCapitalsAndShowsTheReply() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    frmTerminal terminal(rig.dev.get());
    QVERIFY(terminal.Loaded());
    // A loaded terminal puts itself into the port resource's terminal slot.
    QVERIFY(rig.ports.Resource().Slots().mfTerminal == &terminal);
    terminal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&terminal));

    // Enter in an empty box writes nothing.
    QTest::keyClick(terminal.SendBox(), Qt::Key_Return);
    // Enter in an empty box writes nothing.
    QVERIFY(rig.port->TakeWritten().isEmpty());

    Type(terminal, QStringLiteral("v:"));
    // The typed "v:" goes out upper-cased and ended by CR LF, and the port's receive threshold is
    // set to 1, so that each arriving byte raises a receive event.
    QCOMPARE(rig.port->TakeWritten(), QByteArray("V:\r\n"));
    QCOMPARE(rig.port->RThreshold(), 1);
    QVERIFY(terminal.isVisible());  // Enter sends; no button takes it
    QVERIFY(terminal.SendBox()->text().isEmpty());
    // QTRY waits for the reply to arrive; its CR LF is shown as a single "\n".
    QTRY_COMPARE(terminal.ReceivedText(), QStringLiteral("QX-742 Ver1.00\n"));

    // The box ends with a line break: the next command adds no empty line.
    Type(terminal, QStringLiteral("v:"));
    // The first reply already ended the box with "\n", so sending adds no break before the second
    // reply.
    QTRY_COMPARE(terminal.ReceivedText(), QStringLiteral("QX-742 Ver1.00\nQX-742 Ver1.00\n"));
}

void tst_frmTerminal::lineBreaks_data() {
    // Each element of pieces is written as its own receive event; shown is the whole text expected
    // afterwards.
    QTest::addColumn<QList<QByteArray>>("pieces");  // receive events, in order
    QTest::addColumn<QString>("shown");
    // A CR at the end of one event and the LF at the start of the next still make one break, so
    // the terminal has to carry the trailing CR over to the next event.
    QTest::newRow("CR LF split across events") << QList<QByteArray>{"abc\r", "\ndef\r\n"} << "abc\ndef\n";
    QTest::newRow("CR LF in one event") << QList<QByteArray>{"abc\r\ndef"} << "abc\ndef";
    QTest::newRow("lone LF and lone CR") << QList<QByteArray>{"a\nb\rc"} << "a\nb\nc";
    // Only an LF right after a CR is swallowed: "a\r\n" then "\r\nb" gives a, an empty line, then
    // b.
    QTest::newRow("two CR LF make one empty line") << QList<QByteArray>{"a\r\n", "\r\nb"} << "a\n\nb";
    QTest::newRow("other bytes as they come") << QList<QByteArray>{"x\ty\x1a"} << "x\ty\x1a";
}

void tst_frmTerminal::lineBreaks() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, shown);
    ControllerRig rig;
    QVERIFY(rig.Connect());
    frmTerminal terminal(rig.dev.get());
    rig.port->SetRThreshold(1);
    for (const QByteArray& piece : pieces) {
        rig.port->PeerWrite(piece);
        // Waiting until the input buffer is empty before the next write keeps the pieces in
        // separate events.
        QTRY_VERIFY(rig.port->InBufferCount() == 0);
    }
    QCOMPARE(terminal.ReceivedText(), shown);
}

void tst_frmTerminal::repliesGoToTheEndWhereverTheUserClicked() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    frmTerminal terminal(rig.dev.get());
    terminal.show();
    rig.port->SetRThreshold(1);
    rig.port->PeerWrite("first line\r\nsecond");
    QTRY_COMPARE(terminal.ReceivedText(), QStringLiteral("first line\nsecond"));
    // The user selects part of the first line.
    QTextCursor cursor = terminal.ReceiveBox()->textCursor();
    cursor.setPosition(2);
    // This selects characters 2 to 5, "rst"; the reply must neither replace it nor be inserted
    // there.
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    terminal.ReceiveBox()->setTextCursor(cursor);
    rig.port->PeerWrite(" part\r\n");
    QTRY_COMPARE(terminal.ReceivedText(), QStringLiteral("first line\nsecond part\n"));
    // Enter starts a new line at the end, not at the user's caret.
    cursor.setPosition(3);
    terminal.ReceiveBox()->setTextCursor(cursor);
    rig.port->PeerWrite("x");
    QTRY_COMPARE(terminal.ReceivedText(), QStringLiteral("first line\nsecond part\nx"));
    Type(terminal, QStringLiteral("q:"));
    QCOMPARE(rig.port->TakeWritten(), QByteArray("Q:\r\n"));
    // The text ended in "x", so sending appends "\n" at once, before any reply.
    QCOMPARE(terminal.ReceivedText(), QStringLiteral("first line\nsecond part\nx\n"));
}

void tst_frmTerminal::historyIsBounded() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    frmTerminal terminal(rig.dev.get());
    rig.port->SetRThreshold(1);
    QByteArray lines;
    // This writes 500 lines more than kMaxLines, so at least the oldest 500 have to be dropped.
    for (int i = 0; i < TerminalText::kMaxLines + 500; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    rig.port->PeerWrite(lines);
    QTRY_VERIFY(rig.port->InBufferCount() == 0);
    const QStringList shown = terminal.ReceivedText().split(QLatin1Char('\n'));
    QVERIFY2(shown.size() <= TerminalText::kMaxLines, qPrintable(QString::number(shown.size())));
    // The text ends with "\n", so the last element of the split is empty and the second to last is
    // the newest line, number kMaxLines + 499.
    QCOMPARE(shown.at(shown.size() - 2), QStringLiteral("line %1").arg(TerminalText::kMaxLines + 499));
    QVERIFY(!shown.contains(QStringLiteral("line 0")));

    // One endless line is broken, so the same bound holds for it.
    rig.port->PeerWrite(QByteArray(TerminalText::kMaxLineLength * 3, 'x'));
    QTRY_VERIFY(rig.port->InBufferCount() == 0);
    const QStringList after = terminal.ReceivedText().split(QLatin1Char('\n'));
    QCOMPARE(after.last().size(), TerminalText::kMaxLineLength);
    QCOMPARE(after.at(after.size() - 3).size(), TerminalText::kMaxLineLength);
}

void tst_frmTerminal::onlyOneByteCharactersAreSent() {
    // FitsTheWire is expected to be true only when every character is a single byte in Shift-JIS.
    const struct {
        const char16_t* text;
        bool fits;
    } cases[] = {{u"v:", true},
                 {u"x+p100", true},
                 {u"\uff71\uff75\uff9f\uff67", true},  // half-width katakana: one byte each in Shift-JIS
                 {u"caf\u00e9", false},                // not in Shift-JIS
                 {u"\u00b0", false},                   // two bytes in Shift-JIS
                 {u"\u00b5", false},                   // upper case is the Greek capital, two bytes
                 {u"\u00ff", false},
                 {u"\u3042", false},
                 {u"\u20ac", false}};
    for (const auto& c : cases)
        QCOMPARE(TerminalText::FitsTheWire(QString::fromUtf16(c.text)), c.fits);

    ControllerRig rig;
    QVERIFY(rig.Connect());
    Dlg::ScriptedDialogs dialogs;
    frmTerminal terminal(rig.dev.get());
    terminal.show();
    // Typed or pasted: never gets into the box.
    terminal.SendBox()->setFocus();
    QTest::keyClicks(terminal.SendBox(), QStringLiteral("v:"));
    // A key press that has text but no key code, as an input method delivers it, must not get into
    // the box.
    QKeyEvent kana(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("\u3042"));
    QApplication::sendEvent(terminal.SendBox(), &kana);
    QCOMPARE(terminal.SendBox()->text(), QStringLiteral("v:"));
    QTest::keyClick(terminal.SendBox(), Qt::Key_Return);
    QCOMPARE(rig.port->TakeWritten(), QByteArray("V:\r\n"));
    // Half-width katakana go out as their Shift-JIS bytes, which upper case leaves alone.
    terminal.SendBox()->insert(QStringLiteral("v:\uff71\uff75\uff9f"));
    QTest::keyClick(terminal.SendBox(), Qt::Key_Return);
    // The half-width katakana are written as these bytes, with only "v:" upper-cased.
    QCOMPARE(rig.port->TakeWritten(), QByteArray("V:\xb1\xb5\xdf\r\n"));
    terminal.SendBox()->insert(QStringLiteral("q\u00b5"));
    // The whole insertion is refused, not just the character that does not fit, so the box stays
    // empty.
    QVERIFY(terminal.SendBox()->text().isEmpty());
    // Put in by the program: refused at Enter, nothing sent as "?".
    terminal.SendBox()->setText(QStringLiteral("q:\u20ac"));
    terminal.SendLine();
    QCOMPARE(dialogs.Messages().size(), 1);
    QVERIFY(rig.port->TakeWritten().isEmpty());
    QCOMPARE(terminal.SendBox()->text(), QStringLiteral("q:\u20ac"));
}

void tst_frmTerminal::heldLineRefusesTheSend() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    Dlg::ScriptedDialogs dialogs;
    frmTerminal terminal(rig.dev.get());
    terminal.SendBox()->setText(QStringLiteral("q:"));
    {
        // While another LineHold holds the line, SendLine shows the busy message, writes nothing
        // and keeps the box text.
        CQX742::LineHold other(*rig.dev);
        terminal.SendLine();
    }
    QCOMPARE(dialogs.Messages(),
             QStringList{QStringLiteral("QX-742がBUSYです。しばらく時間をおいて再実行してください。")});
    QVERIFY(rig.port->TakeWritten().isEmpty());
    QCOMPARE(terminal.SendBox()->text(), QStringLiteral("q:"));
}

void tst_frmTerminal::runWatchAndTerminalBothHearTheEnd() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    EndWatch watch;
    rig.dev->SetPlanObserver(&watch);
    QVERIFY(rig.dev->StartPlan(1));
    // This discards what StartPlan wrote, so that later checks see only what followed.
    rig.port->TakeWritten();
    frmTerminal terminal(rig.dev.get());
    terminal.show();
    // The end marker is split across two receive events, "CO" and "MP".
    rig.port->PeerWrite("line 1\r\nCO");
    QTRY_COMPARE(terminal.ReceivedText(), QStringLiteral("line 1\nCO"));
    rig.port->PeerWrite("MP\r\n");
    QTRY_COMPARE(watch.ends.size(), 1);
    // The watch gets the raw text with CR LF, while the terminal shows it with "\n".
    QCOMPARE(watch.ends.front(), QStringLiteral("line 1\r\nCOMP\r\n"));
    QCOMPARE(terminal.ReceivedText(), QStringLiteral("line 1\nCOMP\n"));
    // After the end is heard, "P:H\r\n" is the only thing written.
    QCOMPARE(rig.port->TakeWritten(), QByteArray("P:H\r\n"));
    // watch is destroyed before rig, so the device must drop its pointer to it first.
    rig.dev->SetPlanObserver(nullptr);
}

void tst_frmTerminal::closingKeepsTheRunWatchListening() {
    ControllerRig rig;
    QVERIFY(rig.Connect());
    EndWatch watch;
    rig.dev->SetPlanObserver(&watch);
    QVERIFY(rig.dev->StartPlan(1));
    MemorySerialPort* other = rig.ports.Port(2);
    OpenPort(other, 38400, QStringLiteral("N"), 8, 1, 2);
    // The second port raises events but has no handler; closing the terminal must set its
    // threshold back to 0.
    other->SetRThreshold(1);  // events without a handler: switched off at close
    {
        frmTerminal terminal(rig.dev.get());
        terminal.show();
        Type(terminal, QStringLiteral("v:"));
        QTest::mouseClick(terminal.ExitButton(), Qt::LeftButton);
        QVERIFY(!terminal.isVisible());
        // The exit button hides the window and clears the terminal slot.
        QVERIFY(rig.ports.Resource().Slots().mfTerminal == nullptr);
    }
    // The device's own port keeps threshold 1 and handle 0 still points at the device, so the
    // run's end is still received.
    QCOMPARE(rig.port->RThreshold(), 1);
    QCOMPARE(other->RThreshold(), 0);
    QVERIFY(rig.ports.Resource().HandleObj(0) == rig.dev.get());
    rig.port->PeerWrite("COMP\r\n");
    QTRY_COMPARE(watch.ends.size(), 1);
    // endsWith is used because the received text also holds the earlier reply to "v:".
    QVERIFY(watch.ends.front().endsWith(QStringLiteral("COMP\r\n")));
    rig.dev->SetPlanObserver(nullptr);
}

// QTEST_MAIN creates the application object that the widgets need and runs every private slot.
QTEST_MAIN(tst_frmTerminal)
#include "tst_frmTerminal.moc"
