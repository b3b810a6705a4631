/*
 * Keeps the program's lines readable from either source: the grid's rows while the grid shows the
 * program, otherwise a CTranslator742 holding the kept text. Every switch, and every grid change
 * seen while on the grid, goes through Changed. Changed bumps the revision and drops the cached
 * line count, so the next LineCount recounts. AddProgramLines reads through Field, so it follows
 * whichever source is current.
 */
#include "programs/ProgramModel.h"

#include "platform/GridControl.h"
#include "programs/PlanPath.h"

ProgramModel::ProgramModel(QObject* parent) : QObject(parent) {}

void ProgramModel::Attach(GridControl* grid) {
    // Both the grid and its model were connected, so both are disconnected before switching.
    if (mGrid) {
        disconnect(mGrid, nullptr, this, nullptr);
        disconnect(mGrid->Model(), nullptr, this, nullptr);
    }
    mGrid = grid;
    if (!grid) return;
    GridModel* m = grid->Model();
    const auto changed = [this] {
        // Grid changes while the parameter page is shown do not touch the kept program, so they
        // are ignored.
        if (mOnGrid) Changed();
    };
    connect(m, &GridModel::dataChanged, this, changed);
    connect(m, &GridModel::modelReset, this, changed);
    connect(m, &GridModel::rowsInserted, this, changed);
    connect(m, &GridModel::rowsRemoved, this, changed);
    connect(m, &GridModel::layoutChanged, this, changed);
    connect(grid, &GridControl::EnterCell, this, [this] {
        if (mOnGrid) emit CurrentLineChanged(CurrentLine());
    });
}

void ProgramModel::SetOnGrid() {
    mOnGrid = true;
    // The kept text is dropped because the grid holds the program now.
    mKept = CTranslator742();
    Changed();
}

void ProgramModel::SetKept(const QString& programText) {
    mOnGrid = false;
    mKept.SetPlanString(programText);
    Changed();
    emit CurrentLineChanged(0);
}

void ProgramModel::Changed() {
    ++mRevision;
    mLineCount = -1;
    emit LinesChanged();
}

void ProgramModel::CountLines() const {
    // The program ends at the first line without a line number, as its text does.
    int n = 0;
    if (mOnGrid) {
        if (mGrid) {
            const GridModel& m = *mGrid->Model();
            // Row 0 is the heading, so counting starts at row 1. For example, line numbers 1 and 2
            // followed by an empty one give 2.
            while (n + 1 < m.Rows() && !m.Text(n + 1, 0).isEmpty())
                ++n;
        }
    } else {
        while (n < mKept.GetPlanRows() && !mKept.GetPlanData(n, 0).isEmpty())
            ++n;
    }
    mLineCount = n;
}

int ProgramModel::LineCount() const {
    if (mLineCount < 0) CountLines();
    return mLineCount;
}

QString ProgramModel::Field(int line, int col) const {
    if (line < 1 || line > LineCount() || col < 0 || col >= kFields) return QString();
    if (mOnGrid) return mGrid ? mGrid->Model()->Text(line, col) : QString();
    return mKept.GetPlanData(line - 1, col);
}

int ProgramModel::CurrentLine() const {
    if (!mOnGrid || !mGrid) return 0;
    const int row = mGrid->Row();
    // The heading row and any row out of range read as no line.
    return row >= 1 && row < mGrid->Rows() ? row : 0;
}

bool ProgramModel::SetCurrentLine(int line) {
    if (!mOnGrid || !mGrid || line < 1 || line >= mGrid->Rows()) return false;
    mGrid->SetRow(line);
    if (!mGrid->RowIsVisible(line)) mGrid->SetTopRow(line);
    return true;
}

int AddProgramLines(const ProgramModel& model, int first, int last, PlanPathBuilder& builder) {
    // The strings live for the whole loop because the views point into them.
    QString fields[ProgramModel::kFields];
    QStringView views[ProgramModel::kFields];
    for (int line = first; line <= last; ++line) {
        for (int c = 0; c < ProgramModel::kFields; ++c) {
            fields[c] = model.Field(line, c);
            views[c] = fields[c];
        }
        // Once the builder refuses a line, the rest of the program counts as read.
        if (!builder.AddLine(line, views, ProgramModel::kFields)) return model.LineCount() + 1;
    }
    return last + 1;
}
