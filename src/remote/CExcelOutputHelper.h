#pragma once

#include <QString>

class QWidget;

// The spreadsheet output of the remote window: the workbook file that captured coordinates go
// into, one row per capture at the active cell of its active sheet (Xlsx in src/platform).
// Failures are kept in ErrMsg (tagged with the member, number and description); Message() is
// what the caller shows the operator: what failed and why, naming the file.
class CExcelOutputHelper {
public:
    static inline const QString kNewBook = QStringLiteral("<新規ブック>");
    static inline const QString kDialogTitle = QStringLiteral("座標出力ファイルの指定");
    static inline const QString kFilter = QStringLiteral("Excel Book (*.xlsx)");

    QString ErrMsg() const { return mErrMsg; }
    QString Message() const { return mMessage; }
    // The workbook captures go to (empty until one was opened or made).
    QString BookFileName() const { return mBookFileName; }

    // Asks for an existing workbook (open dialog); its full path, or empty on a cancel or failure.
    QString GetExcelFileName(QWidget* vdlg);
    // Takes the workbook for the captures after checking that it is one. "<新規ブック>" asks for
    // the new workbook's name (save dialog) and writes it with one empty sheet. False with ErrMsg
    // on a failure, and then no workbook is taken (the one before neither: the operator, told the
    // book was refused, would not expect captures to go there); false with an empty ErrMsg, the
    // workbook before kept, when the name dialog was cancelled.
    bool OpenDataSheet(const QString& sFileName, QWidget* vdlg = nullptr);
    // Writes X, Y, Z into the active cell of the workbook and the two cells to its right and moves
    // the active cell one row down. False with ErrMsg on a failure (no workbook, locked, unreadable).
    // A cell that holds a formula is replaced only when the operator says so: false with an empty
    // Message when not.
    bool SetXYZCoord(double X, double Y, double Z, QWidget* vdlg = nullptr);

private:
    QString StartFolder() const;

    void SetFailure(const QString& tag, const QString& what);

    QString mErrMsg;
    QString mMessage;
    QString mLastFileName;  // the last name chosen in a file dialog
    QString mBookFileName;
};
