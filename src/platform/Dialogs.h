#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class QWidget;

// Every message box, input box and file dialog goes through this one seam, so that tests can
// answer them and never block on a modal window.
namespace Dlg {

enum Buttons { OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum Icon { NoIcon = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64 };
enum DefaultButton { Default1 = 0, Default2 = 256, Default3 = 512 };
enum Result { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// The application title shown by message boxes without a title of their own.
inline const QString& AppTitle() {
    static const QString t = QStringLiteral("QX-742 Tool");
    return t;
}

struct FileRequest {
    QString title;
    QString initialDir;
    QString fileName;  // proposed name
    QString filter;    // "Label (*.csv)|*.csv" pairs in Qt form "Label (*.csv);;All (*)"
    QString defaultSuffix;
    // Save: a name that does not exist yet is confirmed before it is created (an existing one is
    // always confirmed before it is overwritten). "No" returns to the dialog.
    bool askBeforeCreate = false;
};

class IDialogService {
public:
    virtual ~IDialogService() = default;
    // style = Buttons | Icon | DefaultButton; answers a Result.
    virtual int MsgBox(QWidget* parent, const QString& prompt, int style, const QString& title) = 0;
    // Answers false when cancelled (text untouched).
    virtual bool InputBox(QWidget* parent, const QString& prompt, const QString& title,
                          const QString& defaultText, QString* text) = 0;
    // Empty text when cancelled.
    virtual QString OpenFile(QWidget* parent, const FileRequest& req) = 0;
    virtual QString SaveFile(QWidget* parent, const FileRequest& req) = 0;
};

// The service in use; the real Qt dialogs unless a test installed another.
IDialogService& Service();
// Installs a service (not owned); nullptr restores the real one.
void Install(IDialogService* service);

// Convenience wrappers. An empty title means the application title.
int MsgBox(const QString& prompt, int style = OKOnly, const QString& title = QString(), QWidget* parent = nullptr);
bool InputBox(const QString& prompt, const QString& title, const QString& defaultText, QString* text,
              QWidget* parent = nullptr);
QString OpenFile(const FileRequest& req, QWidget* parent = nullptr);
QString SaveFile(const FileRequest& req, QWidget* parent = nullptr);
// The question asked before a new file is created.
QString CreatePrompt(const QString& path);

// A scripted answerer for tests: records what was shown and answers from queues.
// Unscripted message boxes answer the first button (OK / Yes / Abort / Retry); unscripted
// input boxes and file dialogs answer cancel.
class ScriptedDialogs : public IDialogService {
public:
    struct Shown {
        enum Kind { Message, Input, Open, Save } kind;
        QString prompt;
        QString title;
        int style = 0;
        QString defaultText;
        FileRequest file;
    };

    ScriptedDialogs() { Install(this); }
    ~ScriptedDialogs() override { Install(nullptr); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void AnswerMsg(int result) { mMsgAnswers.push_back(result); }
    void AnswerInput(const QString& text) { mInputAnswers.push_back({true, text}); }
    void CancelInput() { mInputAnswers.push_back({false, QString()}); }
    void AnswerFile(const QString& path) { mFileAnswers.push_back(path); }

    const std::vector<Shown>& Log() const { return mLog; }
    QStringList Messages() const;  // prompts of the message boxes, in order
    void Clear() { mLog.clear(); }

    int MsgBox(QWidget*, const QString& prompt, int style, const QString& title) override;
    bool InputBox(QWidget*, const QString& prompt, const QString& title, const QString& defaultText,
                  QString* text) override;
    QString OpenFile(QWidget*, const FileRequest& req) override;
    QString SaveFile(QWidget*, const FileRequest& req) override;

private:
    std::deque<int> mMsgAnswers;
    std::deque<std::pair<bool, QString>> mInputAnswers;
    std::deque<QString> mFileAnswers;
    std::vector<Shown> mLog;
};

}  // namespace Dlg
