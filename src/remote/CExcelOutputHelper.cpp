/*
 * Lets the remote window choose or create an xlsx workbook and write captured X, Y, Z coordinates
 * into it at the active cell. GetExcelFileName and OpenDataSheet remember the last path, which
 * sets the folder of the next dialog. OpenDataSheet sets mBookFileName, which SetXYZCoord needs
 * before it writes. Each public call first clears mErrMsg and mMessage, and on an exception fills
 * both through SetFailure and answers an empty string or false.
 */
#include "remote/CExcelOutputHelper.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/Dialogs.h"
#include "platform/ModCommon.h"
#include "platform/XlsxBook.h"

namespace {
const QString kMsgNoBook = QStringLiteral("出力先のブックが指定されていません。");
constexpr int kErrNoBook = 91;  // as an object that was never set
const QString kSuffix = QStringLiteral("xlsx");
const QString kAskFormula = QStringLiteral("%1 には数式があります。座標で上書きしますか？\r\n%2");
}  // namespace

void CExcelOutputHelper::SetFailure(const QString& tag, const QString& what) {
    const AppError failure = CurrentFailure();
    mErrMsg = TaggedErrMsg(tag, failure);
    // Example: what "A" with description "B" gives "A\r\nB"; an empty what gives "B" alone.
    mMessage = what.isEmpty() ? failure.Description() : what + QStringLiteral("\r\n") + failure.Description();
}

QString CExcelOutputHelper::StartFolder() const {
    // With no earlier file, or a path whose folder cannot be taken, the dialog starts in the
    // program's folder.
    if (mLastFileName.isEmpty()) return QCoreApplication::applicationDirPath();
    try {
        return FolderOf(mLastFileName);
    } catch (const AppError&) {
        return QCoreApplication::applicationDirPath();
    }
}

QString CExcelOutputHelper::GetExcelFileName(QWidget* vdlg) {
    mErrMsg.clear();
    mMessage.clear();
    try {
        Dlg::FileRequest req;
        req.title = kDialogTitle;
        req.filter = kFilter;
        req.initialDir = StartFolder();
        const QString name = Dlg::OpenFile(req, vdlg);
        if (name.isEmpty()) return QString();  // cancelled
        // The path is kept with native separators, the form that StartFolder and the caller both
        // see.
        mLastFileName = QDir::toNativeSeparators(name);
        return mLastFileName;
    } catch (...) {
        SetFailure(QStringLiteral("[CExcelOutputHelper_GetExcelFileName] "), QString());
        return QString();
    }
}

bool CExcelOutputHelper::OpenDataSheet(const QString& sFileName, QWidget* vdlg) {
    mErrMsg.clear();
    mMessage.clear();
    // kNewBook is a marker value of the name, not a path, and asks for a new workbook.
    const bool newBook = sFileName == kNewBook;
    try {
        QString path = sFileName;
        if (newBook) {
            // There is no unsaved book to hold: the new workbook is named now.
            Dlg::FileRequest req;
            req.title = kDialogTitle;
            req.filter = kFilter;
            req.initialDir = StartFolder();
            req.defaultSuffix = kSuffix;
            path = Dlg::SaveFile(req, vdlg);
            // A cancelled save dialog answers false with no message and leaves mBookFileName as it
            // was.
            if (path.isEmpty()) return false;
            mLastFileName = QDir::toNativeSeparators(path);
            // A book held open elsewhere is not replaced behind its program's back.
            Xlsx::RefuseLocked(path);
            Xlsx::CreateNew(path);
        } else {
            Xlsx::Check(path);
            // Every capture would be refused: the operator hears it now.
            Xlsx::RefuseReadOnly(path);
        }
        mBookFileName = path;
        return true;
    } catch (...) {
        // After any failure no book is selected, so later captures fail until a book is opened.
        mBookFileName.clear();
        SetFailure(QStringLiteral("[CExcelOutputHelper_OpenDataSheet] "),
                   newBook ? QStringLiteral("ブックを作成できませんでした。")
                           : QStringLiteral("ブックを開けませんでした。"));
        return false;
    }
}

bool CExcelOutputHelper::SetXYZCoord(double X, double Y, double Z, QWidget* vdlg) {
    mErrMsg.clear();
    mMessage.clear();
    try {
        if (mBookFileName.isEmpty()) throw AppError(kErrNoBook, kMsgNoBook);
        // These are the formula cells among the three cells from the active cell that the row
        // would cover. If there are any, the operator is asked first, with No as the default
        // answer.
        const QStringList formulas = Xlsx::FormulaCellsAtActiveCell(mBookFileName, 3);
        if (!formulas.isEmpty() &&
            Dlg::MsgBox(kAskFormula.arg(formulas.join(QStringLiteral("、")), mBookFileName),
                        Dlg::YesNo | Dlg::Question | Dlg::Default2, QString(), vdlg) != Dlg::Yes)
            return false;
        // Read again at every capture: the operator may have moved the active cell meanwhile.
        Xlsx::WriteRowAtActiveCell(mBookFileName, {X, Y, Z});
        return true;
    } catch (...) {
        SetFailure(QStringLiteral("[CExcelOutputHelper_SetXYZCoord] "),
                   QStringLiteral("座標を出力できませんでした。"));
        return false;
    }
}
