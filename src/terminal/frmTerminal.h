#pragma once

#include <QDialog>
#include <QList>

#include "serial/ICommHandler.h"
#include "terminal/TerminalText.h"

class CQX742;
class ISerialPortControl;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The terminal window "ターミナル": raw commands typed for the connected controller, and
// everything the controller sends back. Replies arrive through the resource window's receive
// dispatch (OnCommReceive). Text that a receive handler of the same port reads (a program run's
// end watch) is shown too, and that handler keeps its receive events when the terminal closes.
class frmTerminal : public QDialog, public ICommTerminal {
    Q_OBJECT
public:
    // The window loads at once; without a connected controller it stays unloaded (Loaded false)
    // and must not be shown.
    explicit frmTerminal(CQX742* device, QWidget* parent = nullptr);
    ~frmTerminal() override;

    bool Loaded() const { return mLoaded; }

    // ICommTerminal: data arrived on the port of that slot.
    void OnCommReceive(int slot) override;

    // Sends the send box's line as Enter does.
    void SendLine();

    // The pause before reading, so that more of an answer can arrive.
    static constexpr int kReceivePauseMs = 100;

    // --- Parts for tests
    QLineEdit* SendBox() const { return mTxtSendData; }
    QPlainTextEdit* ReceiveBox() const { return mTxtReceiveData; }
    QPushButton* ExitButton() const { return mCmdExit; }
    QString ReceivedText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void BuildWindow();
    void Form_Load();
    void Form_Unload();
    void ShowReceived(const QString& text);
    void AppendAtEnd(const QString& text);
    void ReadWaiting();

    CQX742* mDevice = nullptr;
    bool mLoaded = false;
    bool mUnloaded = false;
    bool mSending = false;        // a typed command waits for the line
    bool mSendCancelled = false;  // ... and the window's close cut it
    TerminalText::LineBreaks mBreaks;
    QList<QMetaObject::Connection> mTaps;

    QLineEdit* mTxtSendData = nullptr;
    QPlainTextEdit* mTxtReceiveData = nullptr;
    QPushButton* mCmdExit = nullptr;
};
