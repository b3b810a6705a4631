#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "programs/CTranslator742.h"

class GridControl;
class PlanPathBuilder;

// The program of the program page, for those who follow it without owning the grid (the path
// preview, the coordinate capture): its lines, the current line, and signals when either changes.
//
// The main window's one grid shows either page. While it shows the program (OnGrid), the lines
// are the grid's rows below the heading, up to the first row with an empty line number (as the
// program text ends there); edits, row commands, file opens and holder reads reach the grid and so
// signal LinesChanged. While the parameter page is shown the lines are the kept program text.
// CPlanGrid owns one and switches it; nothing else needs to.
class ProgramModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kFields = 9;

    explicit ProgramModel(QObject* parent = nullptr);

    void Attach(GridControl* grid);
    // The grid shows the program from now on / no longer: the kept text stands for it.
    void SetOnGrid();
    void SetKept(const QString& programText);
    bool OnGrid() const { return mOnGrid; }

    // Number of program lines; line n (from 1) is grid row n.
    int LineCount() const;
    // A field (0..8) of line n; empty outside the program.
    QString Field(int line, int col) const;
    // The line the operator is on (the grid's current row while it shows the program), else 0.
    int CurrentLine() const;
    // Makes line n current in the grid (scrolled into view); false while the grid does not show the
    // program or n is not a line.
    bool SetCurrentLine(int line);
    // Counts every change: a reader that saw the same number saw the same lines.
    quint64 Revision() const { return mRevision; }

signals:
    void LinesChanged();
    void CurrentLineChanged(int line);

private:
    void Changed();
    void CountLines() const;

    QPointer<GridControl> mGrid;
    bool mOnGrid = false;
    CTranslator742 mKept;         // the kept text while the grid shows something else
    mutable int mLineCount = -1;  // cached until the next change
    quint64 mRevision = 0;
};

// Feeds lines first..last of the program to a path builder; answers the line after the last one
// read, or LineCount() + 1 once the program has ended.
int AddProgramLines(const ProgramModel& model, int first, int last, PlanPathBuilder& builder);
