/*
 * Sends every message box, input box and file dialog through an IDialogService picked by
 * Service(): an installed one, the Qt dialogs when the process has windows, or a plain answerer
 * that writes to the error output. The free wrappers put the application title in place of an
 * empty title, and SaveFile adds a confirm-before-create loop on top of the service's save dialog.
 * ScriptedDialogs logs each call and answers from its queues in call order.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "platform/System.h"

namespace Dlg {
namespace {

// Turns style bits into a Qt message box's icon, buttons and default button, then turns the
// clicked Qt button back into a Dlg::Result.
class QtDialogs : public IDialogService {
public:
    int MsgBox(QWidget* parent, const QString& prompt, int style, const QString& title) override {
        QMessageBox box(parent ? parent : QApplication::activeWindow());
        box.setWindowTitle(title);
        box.setText(prompt);
        // The icon values 16, 32, 48 and 64 all lie in bits 4 to 6. For example, YesNo |
        // Exclamation = 4 | 48 = 52, and 52 & 0x70 = 48 gives the warning icon.
        switch (style & 0x70) {
            case Critical: box.setIcon(QMessageBox::Critical); break;
            case Question: box.setIcon(QMessageBox::Question); break;
            case Exclamation: box.setIcon(QMessageBox::Warning); break;
            case Information: box.setIcon(QMessageBox::Information); break;
            default: break;
        }
        // Pairs each Qt button with its Result in display order, so the default-button index and
        // the title-bar close fallback can both index this list.
        struct B {
            QMessageBox::StandardButton qt;
            int result;
        };
        std::vector<B> buttons;
        // The low three bits pick the button set: 52 & 0x7 = 4 gives YesNo. The values 6 and 7,
        // like 0, fall to a single OK button.
        switch (style & 0x7) {
            case OKCancel: buttons = {{QMessageBox::Ok, OK}, {QMessageBox::Cancel, Cancel}}; break;
            case AbortRetryIgnore:
                buttons = {{QMessageBox::Abort, Abort}, {QMessageBox::Retry, Retry}, {QMessageBox::Ignore, Ignore}};
                break;
            case YesNoCancel:
                buttons = {{QMessageBox::Yes, Yes}, {QMessageBox::No, No}, {QMessageBox::Cancel, Cancel}};
                break;
            case YesNo: buttons = {{QMessageBox::Yes, Yes}, {QMessageBox::No, No}}; break;
            case RetryCancel: buttons = {{QMessageBox::Retry, Retry}, {QMessageBox::Cancel, Cancel}}; break;
            default: buttons = {{QMessageBox::Ok, OK}}; break;
        }
        QMessageBox::StandardButtons set;
        for (const B& b : buttons) set |= b.qt;
        box.setStandardButtons(set);
        // Default3 (512) is tested before Default2 (256). An index past the end of the set, such
        // as Default3 with OKCancel (two buttons), leaves the default to Qt.
        const size_t def = (style & Default3) ? 2 : (style & Default2) ? 1 : 0;
        if (def < buttons.size()) box.setDefaultButton(buttons[def].qt);
        // exec returns the StandardButton that was clicked, and the loop below compares that value
        // with each b.qt.
        const int clicked = box.exec();
        for (const B& b : buttons)
            if (b.qt == clicked) return b.result;
        // Closed from the title bar: the cancel-like answer.
        return buttons.size() > 1 ? buttons.back().result : OK;
    }

    // The caller's text is written only when the user confirms; on cancel it stays as it was and
    // false comes back. A null text pointer still returns the confirmation state.
    bool InputBox(QWidget* parent, const QString& prompt, const QString& title, const QString& defaultText,
                  QString* text) override {
        bool ok = false;
        const QString t = QInputDialog::getText(parent ? parent : QApplication::activeWindow(), title, prompt,
                                                QLineEdit::Normal, defaultText, &ok);
        if (ok && text) *text = t;
        return ok;
    }

    QString OpenFile(QWidget* parent, const FileRequest& req) override {
        QString start = req.initialDir;
        // The proposed name is joined to the start folder with '/', or used alone when there is no
        // folder; for example, "C:/data" and "a.csv" give "C:/data/a.csv".
        if (!req.fileName.isEmpty()) start = start.isEmpty() ? req.fileName : start + '/' + req.fileName;
        return QFileDialog::getOpenFileName(parent, req.title, start, req.filter);
    }

    QString SaveFile(QWidget* parent, const FileRequest& req) override {
        // The default suffix and the proposed name are set on the dialog object before exec. A
        // cancel, or an accept with nothing selected, answers an empty string.
        QFileDialog dlg(parent, req.title, req.initialDir, req.filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        if (!req.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(req.defaultSuffix);
        if (!req.fileName.isEmpty()) dlg.selectFile(req.fileName);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
        return dlg.selectedFiles().first();
    }
};

// Buttons by style, in the order they are shown; the last is the cancel-like one.
std::vector<int> AnswersOf(int style) {
    // Uses the same low-bit mapping as QtDialogs. PlainDialogs answers the last element:
    // YesNoCancel gives Cancel, YesNo gives No, OKOnly gives OK.
    switch (style & 0x7) {
        case OKCancel:
            return {OK, Cancel};
        case AbortRetryIgnore:
            return {Abort, Retry, Ignore};
        case YesNoCancel:
            return {Yes, No, Cancel};
        case YesNo:
            return {Yes, No};
        case RetryCancel:
            return {Retry, Cancel};
        default:
            return {OK};
    }
}

// A program without windows (qx742ctl): a message goes to the error output and answers as a box
// closed without a choice would; input boxes and file dialogs answer cancel.
class PlainDialogs : public IDialogService {
public:
    int MsgBox(QWidget*, const QString& prompt, int style, const QString& title) override {
        QString text = prompt;
        // CRLF becomes LF, so a multi-line prompt prints without stray carriage returns.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // "title: " goes first only when there is a title. The line is converted to the local
        // 8-bit encoding for fputs.
        std::fputs(((title.isEmpty() ? QString() : title + QStringLiteral(": ")) + text + QLatin1Char('\n'))
                       .toLocal8Bit()
                       .constData(),
                   stderr);
        std::fflush(stderr);
        return AnswersOf(style).back();
    }
    // No user can answer here, so input boxes report cancel (text untouched) and the file dialogs
    // below answer an empty path.
    bool InputBox(QWidget*, const QString&, const QString&, const QString&, QString*) override {
        return false;
    }
    QString OpenFile(QWidget*, const FileRequest&) override { return QString(); }
    QString SaveFile(QWidget*, const FileRequest&) override { return QString(); }
};

// Not owned. nullptr means Service() chooses between the Qt and plain answerers on each call.
IDialogService* gInstalled = nullptr;

// Only MsgBox and InputBox apply this fallback; OpenFile and SaveFile pass req.title to the
// service as it is.
QString TitleOr(const QString& title) { return title.isEmpty() ? AppTitle() : title; }

}  // namespace

// Both defaults are function-local statics built on the first call. gInstalled is checked on every
// call, so Install takes effect at once.
IDialogService& Service() {
    static QtDialogs real;
    static PlainDialogs plain;
    if (gInstalled) return *gInstalled;
    if (Sys::HasWindows()) return real;
    return plain;
}

// The caller must keep the service alive until Install(nullptr); ScriptedDialogs does this in its
// constructor and destructor.
void Install(IDialogService* service) { gInstalled = service; }

int MsgBox(const QString& prompt, int style, const QString& title, QWidget* parent) {
    return Service().MsgBox(parent, prompt, style, TitleOr(title));
}

bool InputBox(const QString& prompt, const QString& title, const QString& defaultText, QString* text,
              QWidget* parent) {
    return Service().InputBox(parent, prompt, TitleOr(title), defaultText, text);
}

QString OpenFile(const FileRequest& req, QWidget* parent) { return Service().OpenFile(parent, req); }
QString CreatePrompt(const QString& path) {
    // The path is shown with the platform's native separators.
    return QStringLiteral("%1 は存在しません。\nファイルを作成しますか?").arg(QDir::toNativeSeparators(path));
}

QString SaveFile(const FileRequest& req, QWidget* parent) {
    // The copy lets the proposed name change from round to round, while req keeps the caller's
    // title and askBeforeCreate flag.
    FileRequest ask = req;
    for (;;) {
        const QString path = Service().SaveFile(parent, ask);
        // Returns at once on cancel (empty), when confirmation is off, or when the chosen file
        // already exists. Only a new name with askBeforeCreate set reaches the question.
        if (path.isEmpty() || !req.askBeforeCreate || QFileInfo::exists(path)) return path;
        // Only Yes accepts the new name; any other answer reopens the dialog.
        if (MsgBox(CreatePrompt(path), YesNo | Exclamation, req.title, parent) == Yes) return path;
        ask.fileName = path;  // back to the dialog with the name the user typed
    }
}

QStringList ScriptedDialogs::Messages() const {
    QStringList out;
    // Keeps only message-box prompts; input, open and save entries are skipped.
    for (const Shown& s : mLog)
        if (s.kind == Shown::Message) out << s.prompt;
    return out;
}

int ScriptedDialogs::MsgBox(QWidget*, const QString& prompt, int style, const QString& title) {
    // Every call is logged before it is answered. Queued answers are used first in, first out,
    // whatever the style, so a scripted Cancel is returned even for an OK-only box.
    mLog.push_back({Shown::Message, prompt, title, style, QString(), {}});
    if (!mMsgAnswers.empty()) {
        const int r = mMsgAnswers.front();
        mMsgAnswers.pop_front();
        return r;
    }
    // With no scripted answer, the first button of the set is returned: OKCancel gives OK,
    // YesNoCancel and YesNo give Yes.
    switch (style & 0x7) {
        case AbortRetryIgnore: return Abort;
        case YesNoCancel:
        case YesNo: return Yes;
        case RetryCancel: return Retry;
        default: return OK;
    }
}

bool ScriptedDialogs::InputBox(QWidget*, const QString& prompt, const QString& title, const QString& defaultText,
                               QString* text) {
    // Input boxes are logged with style 0. An empty queue means cancel, and a scripted CancelInput
    // returns false without touching text.
    mLog.push_back({Shown::Input, prompt, title, 0, defaultText, {}});
    if (mInputAnswers.empty()) return false;
    const auto a = mInputAnswers.front();
    mInputAnswers.pop_front();
    if (a.first && text) *text = a.second;
    return a.first;
}

QString ScriptedDialogs::OpenFile(QWidget*, const FileRequest& req) {
    // Open and Save draw from the one mFileAnswers queue, so answers are used in call order across
    // both kinds of dialog.
    mLog.push_back({Shown::Open, QString(), req.title, 0, QString(), req});
    if (mFileAnswers.empty()) return QString();
    const QString p = mFileAnswers.front();
    mFileAnswers.pop_front();
    return p;
}

QString ScriptedDialogs::SaveFile(QWidget*, const FileRequest& req) {
    mLog.push_back({Shown::Save, QString(), req.title, 0, QString(), req});
    if (mFileAnswers.empty()) return QString();
    const QString p = mFileAnswers.front();
    mFileAnswers.pop_front();
    return p;
}

}  // namespace Dlg
