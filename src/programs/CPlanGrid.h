#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <memory>

#include "platform/GridControl.h"
#include "programs/ProgramModel.h"

class QIODevice;

// Edits one motion program in a grid control: row 0 holds the headings, row r program line r.
// Members let a failure (an AppError, e.g. from the grid or a file) reach the calling window
// handler, which reports it.
class CPlanGrid {
public:
    // Row commands, by their item number in the row edit menu.
    enum Command {
        CmdAddRow = 0,
        CmdInsertRow = 1,
        CmdCutRow = 2,
        CmdDeleteAll = 3,
        CmdCopyRow = 5,
        CmdPasteRow = 6,
        CmdInsertPaste = 7,
        CmdRenumber = 9,
        CmdJump = 10,
    };

    static const QColor& EnabledColor();   // a field the line's code uses
    static const QColor& DisabledColor();  // a field it does not use: grey and empty

    void Initialize(GridControl* vGrid);
    GridControl* Grid() const { return mGrid; }
    // The program this editor shows, for those who follow it (its lines also while the grid shows
    // the parameter page).
    ProgramModel& Model() const { return *mModel; }

    // Shows a program text; an empty text shows the kept one.
    void DisplayPlanData(const QString& vData = QString());
    void DisplayBlankPlan(int vRowCount);
    // Keeps the grid's program text (while the grid shows something else).
    void UpdatePlanData();
    const QString& PlanString() const { return mPlanString; }

    // The program text: one CR LF per grid row below the heading; the lines end at the first row
    // with an empty line number.
    QString GetPlanString() const;
    // Writes the program lines (CP932, CR LF) to an open file; the caller writes the heading line.
    bool SaveToFile(QIODevice& vFile) const;
    // Shows the program part of a program file: every line after the "[Plan]" line. A file the
    // program file check (ProgramFile::Check) refuses is not shown at all: false, the grid
    // unchanged, LoadProblemLine the file's line (-1: no program line) and LoadProblem the message.
    bool LoadFromFile(const QString& vFile);
    int LoadProblemLine() const { return mLoadProblemLine; }
    const QString& LoadProblem() const { return mLoadProblem; }

    // Colours the rows on screen (the current cell stays) / the current row by the fields the code
    // uses.
    void SetGridInputArea();
    void SetGridInputAreaRow();

    // True when line iRow is a faulty arc line; then iErrCol and sErrMsg tell where and why.
    bool IsErrRow(int iRow, int& iErrCol, QString& sErrMsg) const;

    // Why a program cell cannot hold the text (a "," or a control character would break the line
    // on the wire and in the file, a character Shift-JIS lacks would be saved as "?"); empty when
    // it can.
    static QString CellTextProblem(const QString& text);
    // The message naming a character a program cell cannot hold.
    static QString BadCharMessage(const QString& what);
    // The first cell of rows 1 onward whose text a program cannot hold; false when there is none.
    bool FindBadCell(int& iRow, int& iCol, QString& sErrMsg) const;

    void DoCommand(int vCommand);

    // Writes a captured position into the current line and moves to the next one.
    void SetXYZCoord(double x, double y, double z);

    // Exposed for tests; private helpers of the editor otherwise.
    static int GetArcCenterAxes(const QString& vCenter);
    static int CountClipboardLines();
    static bool IsNumber(const QString& text);
    static QString FormatCoord(double value);

private:
    GridControl& BoundGrid() const;
    void DisplayTranslatedPlan(const class CTranslator742& t);
    void ColourRow(int r);
    void RenumberRows();
    void WriteHeadingsAndWidths();
    void CopyCurrentRow();
    void PasteRows(int k);
    int FirstLineOrCurrent();

    QPointer<GridControl> mGrid;
    std::unique_ptr<ProgramModel> mModel = std::make_unique<ProgramModel>();
    QString mPlanString;
    int mLoadProblemLine = 0;
    QString mLoadProblem;
};
