#include "programs/CPlanGrid.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QIODevice>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>

#include "platform/AppError.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/TextCodec.h"
#include "programs/CTranslator742.h"
#include "programs/ProgramFile.h"

namespace {
constexpr int kCols = CTranslator742::kPlanCols;
constexpr int kLastCol = kCols - 1;
constexpr int kMinRowsShown = 2;  // the heading and at least one line
constexpr int kCoordDigits = 15;  // significant digits of a captured coordinate

// Column widths in twips; column 8 keeps the grid's default.
constexpr int kColWidths[] = {500, 1500, 1100, 1100, 1100, 1100, 800, 800};

const QString kCrLf = QStringLiteral("\r\n");
const QString kWidestLineNumber = QStringLiteral("9999999");

const QString kMsgBadChar = QStringLiteral("プログラムに使用できない文字があります。 [%1]");
const QString kJumpPrompt = QStringLiteral("先頭行に表示する行番号を入力してください。");
const QString kJumpTitle = QStringLiteral("指定行へ");

// Painting off for the life of the guard; back to what it was afterwards, failure or not.
class RedrawOff {
public:
    explicit RedrawOff(GridControl& g) : mGrid(g), mWas(g.Redraw()) { g.SetRedraw(false); }
    ~RedrawOff() { mGrid.SetRedraw(mWas); }
    RedrawOff(const RedrawOff&) = delete;
    RedrawOff& operator=(const RedrawOff&) = delete;

private:
    GridControl& mGrid;
    bool mWas;
};

QString ClipboardText() {
    const QClipboard* cb = QGuiApplication::clipboard();
    return cb ? cb->text() : QString();
}

// Round half to even, as the line numbers and jump targets have always been rounded.
double RoundToInteger(double v) {
    return std::nearbyint(v);
}
}  // namespace

const QColor& CPlanGrid::EnabledColor() {
    static const QColor c(0xFF, 0xFF, 0xFF);
    return c;
}

const QColor& CPlanGrid::DisabledColor() {
    static const QColor c(0xC0, 0xC0, 0xC0);
    return c;
}

void CPlanGrid::Initialize(GridControl* vGrid) {
    mGrid = vGrid;
    mModel->Attach(vGrid);
}

GridControl& CPlanGrid::BoundGrid() const {
    if (!mGrid) throw AppError(ErrNo::ObjectNotSet);
    return *mGrid;
}

void CPlanGrid::DisplayPlanData(const QString& vData) {
    mModel->SetOnGrid();
    CTranslator742 t;
    t.SetPlanString(vData.isEmpty() ? mPlanString : vData);
    DisplayTranslatedPlan(t);
    RenumberRows();
    SetGridInputArea();
}

void CPlanGrid::WriteHeadingsAndWidths() {
    GridControl& g = BoundGrid();
    for (int c = 0; c < kCols; ++c)
        g.SetTextMatrix(0, c, CTranslator742::PlanColName(c));
    // The designed widths assume a narrower font: a column is widened where its heading, or a line
    // number up to the largest the grid can be asked to show, would otherwise be cut.
    for (int c = 0; c < kCols; ++c) {
        const int twips = c < static_cast<int>(std::size(kColWidths)) ? kColWidths[c] : -1;
        const QStringList cells = c == PlanCode::LineNo ? QStringList{kWidestLineNumber} : QStringList{};
        g.SetColWidthShowing(c, twips, {CTranslator742::PlanColName(c)}, cells);
    }
}

void CPlanGrid::DisplayTranslatedPlan(const CTranslator742& t) {
    GridControl& g = BoundGrid();
    RedrawOff off(g);
    g.Clear();
    g.SetRows(std::max(t.GetPlanRows() + 1, kMinRowsShown));
    g.SetCols(t.GetPlanCols());
    g.SetFixedRows(1);
    g.SetFixedCols(0);
    const int rows = t.GetPlanRows();
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < kCols; ++c)
            g.SetTextMatrix(r, c, t.GetPlanData(r - 1, c));
    WriteHeadingsAndWidths();
}

void CPlanGrid::DisplayBlankPlan(int vRowCount) {
    GridControl& g = BoundGrid();
    mModel->SetOnGrid();
    RedrawOff off(g);
    g.Clear();
    g.SetRows(std::max(vRowCount, 0) + 1);
    g.SetCols(kCols);
    g.SetFixedCols(0);
    WriteHeadingsAndWidths();
    for (int r = 1; r < g.Rows(); ++r)
        g.SetTextMatrix(r, 0, QString::number(r));
}

void CPlanGrid::UpdatePlanData() {
    mPlanString = GetPlanString();
    mModel->SetKept(mPlanString);
}

void CPlanGrid::RenumberRows() {
    GridControl& g = BoundGrid();
    RedrawOff off(g);
    const GridModel& m = *g.Model();
    const int rows = g.Rows();
    char digits[16];
    for (int r = 1; r < rows; ++r) {
        // Most numbers are already right; leaving them avoids a string per row on large programs.
        const int n = std::snprintf(digits, sizeof digits, "%d", r);
        if (m.Text(r, 0) == QLatin1String(digits, n)) continue;
        g.SetTextMatrix(r, 0, QString::number(r));
    }
}

QString CPlanGrid::GetPlanString() const {
    const GridControl& g = BoundGrid();
    const GridModel& m = *g.Model();
    const int rows = m.Rows();
    QString out;
    int r = 1;
    for (; r < rows; ++r) {
        if (m.Text(r, 0).isEmpty()) break;
        for (int c = 0; c < kCols; ++c) {
            if (c) out += QLatin1Char(',');
            out += m.Text(r, c);
        }
        out += kCrLf;
    }
    // One line end for every row from the stop on, so the text keeps the grid's row count.
    for (; r < rows; ++r)
        out += kCrLf;
    return out;
}

bool CPlanGrid::SaveToFile(QIODevice& vFile) const {
    // Checked first: a failing save writes nothing.
    const GridModel& m = *BoundGrid().Model();
    QString text;
    for (int r = 1; r < m.Rows() && !m.Text(r, 0).isEmpty(); ++r) {
        for (int c = 0; c < kCols; ++c) {
            if (c) text += QLatin1Char(',');
            text += m.Text(r, c);
        }
        text += kCrLf;
    }
    // A cell that would shift its line's fields, or come back as "?", fails the save instead.
    int badRow = 0, badCol = 0;
    QString problem;
    if (FindBadCell(badRow, badCol, problem)) throw AppError(ErrNo::InvalidProcedureCall, problem);
    const QByteArray bytes = TextCodec::ToCp932(text);
    if (vFile.write(bytes) != bytes.size())
        throw AppError(ErrNo::PathNotFound,
                       ErrNo::Description(ErrNo::PathNotFound) + QLatin1Char(' ') + vFile.errorString());
    return true;
}

bool CPlanGrid::LoadFromFile(const QString& vFile) {
    QFile f(vFile);
    if (!f.open(QIODevice::ReadOnly)) throw AppError(ErrNo::FileNotFound);
    const QByteArray bytes = f.readAll();
    f.close();
    const ProgramFile::Reading reading = ProgramFile::Read(bytes);
    mLoadProblemLine = reading.problemLine;
    mLoadProblem = reading.problem;
    // What a write or a split run would refuse is not shown either: the operator would take the
    // grid for the file.
    if (!reading.Whole()) return false;
    DisplayPlanData(reading.program);
    return true;
}

void CPlanGrid::ColourRow(int r) {
    GridModel& m = *BoundGrid().Model();
    const QString code = PlanCode::Normalize(m.Text(r, PlanCode::Code));
    for (int c = PlanCode::X; c <= PlanCode::Wait; ++c) {
        if (m.BackColor(r, c) != EnabledColor()) m.SetBackColor(r, c, EnabledColor());
    }
    for (int c = PlanCode::X; c <= PlanCode::Wait; ++c) {
        if (PlanCode::UsesColumn(code, c)) continue;
        m.SetBackColor(r, c, DisabledColor());
        m.SetText(r, c, QString());
    }
}

void CPlanGrid::SetGridInputAreaRow() {
    GridControl& g = BoundGrid();
    ColourRow(g.Row());
    g.SetCol(PlanCode::Code);
}

void CPlanGrid::SetGridInputArea() {
    GridControl& g = BoundGrid();
    g.HideGrid();
    try {
        // The rows are coloured where they stand: the current cell stays where the operator put it,
        // so scrolling never moves it and a row command acts on the line the operator sees.
        const int rows = g.Rows();
        for (int r = std::max(g.TopRow(), 1); r < rows; ++r) {
            ColourRow(r);
            // The first row below the screen is coloured too, then the pass ends.
            if (!g.RowIsVisible(r)) break;
        }
    } catch (...) {
        g.ShowGrid();
        throw;
    }
    g.ShowGrid();
}

bool CPlanGrid::IsNumber(const QString& text) {
    static const QRegularExpression kNumber(
        QStringLiteral("^[ \\t]*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?[ \\t]*$"));
    return !text.isEmpty() && kNumber.match(text).hasMatch();
}

int CPlanGrid::GetArcCenterAxes(const QString& vCenter) {
    static const QChar kLetters[] = {QLatin1Char('I'), QLatin1Char('J'), QLatin1Char('K')};
    int mask = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype at = vCenter.indexOf(kLetters[i]);
        if (at < 0) continue;
        if (at + 1 >= vCenter.size()) return 0;
        const QChar next = vCenter.at(at + 1);
        const bool digit = next >= QLatin1Char('0') && next <= QLatin1Char('9');
        if (!digit && next != QLatin1Char('-') && next != QLatin1Char('.')) return 0;
        mask |= 1 << i;
    }
    return mask;
}

bool CPlanGrid::IsErrRow(int iRow, int& iErrCol, QString& sErrMsg) const {
    const GridModel& m = *BoundGrid().Model();
    QStringList fields;
    for (int c = 0; c < kCols; ++c)
        fields << m.Text(iRow, c);
    return ProgramFile::ArcFault(fields, iErrCol, sErrMsg);
}

QString CPlanGrid::CellTextProblem(const QString& text) {
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if (ch == QLatin1Char(',') || u < 0x20 || u == 0x7F)
            return kMsgBadChar.arg(ch == QLatin1Char(',')
                                       ? QStringLiteral(",")
                                       : QStringLiteral("0x%1").arg(u, 2, 16, QLatin1Char('0')));
    }
    const QString unfit = TextCodec::FirstNotInCp932(text);
    return unfit.isEmpty() ? QString() : kMsgBadChar.arg(unfit);
}

QString CPlanGrid::BadCharMessage(const QString& what) {
    return kMsgBadChar.arg(what);
}

bool CPlanGrid::FindBadCell(int& iRow, int& iCol, QString& sErrMsg) const {
    const GridModel& m = *BoundGrid().Model();
    for (int r = 1; r < m.Rows(); ++r) {
        for (int c = 0; c < kCols; ++c) {
            const QString& text = m.Text(r, c);
            if (text.isEmpty()) continue;
            const QString problem = ProgramFile::CellProblem(m.Text(r, PlanCode::Code), c, text);
            if (problem.isEmpty()) continue;
            iRow = r;
            iCol = c;
            sErrMsg = problem;
            return true;
        }
    }
    return false;
}

int CPlanGrid::CountClipboardLines() {
    const QString t = ClipboardText();
    if (t.isEmpty()) return 0;
    int n = static_cast<int>(t.count(QLatin1Char('\r')));
    if (t.lastIndexOf(QLatin1Char('\r')) < t.size() - 1) ++n;
    return n;
}

void CPlanGrid::CopyCurrentRow() {
    GridControl& g = BoundGrid();
    const int row = g.Row();
    g.SetRowCol(row, 0);
    g.SetRowSel(row);
    g.SetColSel(g.Cols() - 1);
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return;
    cb->clear();
    cb->setText(g.Clip());
}

void CPlanGrid::PasteRows(int k) {
    if (k <= 0) return;
    GridControl& g = BoundGrid();
    const int row = g.Row();
    g.SetRowCol(row, 0);
    g.SetRowSel(row + k - 1);
    g.SetColSel(kLastCol);
    g.SetClip(ClipboardText());
}

// Row commands work on program lines: with the heading current (after cutting the only line),
// they work at line 1, so the heading never moves into the program or gets pasted over.
int CPlanGrid::FirstLineOrCurrent() {
    GridControl& g = BoundGrid();
    if (g.Row() < 1 && g.Rows() > 1) g.SetRow(1);
    return std::max(g.Row(), 1);
}

void CPlanGrid::DoCommand(int vCommand) {
    GridControl& g = BoundGrid();
    RedrawOff off(g);
    switch (vCommand) {
        case CmdAddRow:
            g.SetRows(g.Rows() + 1);
            g.SetRow(g.Rows() - 1);
            break;
        case CmdInsertRow:
            g.SetRows(g.Rows() + 1);
            g.MoveRow(g.Rows() - 1, FirstLineOrCurrent());
            break;
        case CmdCutRow:
            if (g.Row() < 1) break;  // never the heading
            CopyCurrentRow();
            g.MoveRow(g.Row(), g.Rows() - 1);
            g.SetRows(g.Rows() - 1);
            break;
        case CmdDeleteAll:
            g.SetRows(kMinRowsShown);
            g.SetRow(1);
            g.Clear();
            WriteHeadingsAndWidths();
            g.SetTextMatrix(1, 0, QStringLiteral("1"));
            break;
        case CmdCopyRow:
            if (g.Row() >= 1) CopyCurrentRow();
            break;
        case CmdPasteRow: {
            const int k = CountClipboardLines();
            const int need = std::max(g.Row(), 1) + k - g.Rows();
            if (need > 0) g.SetRows(g.Rows() + need);
            if (k > 0) FirstLineOrCurrent();
            PasteRows(k);
            break;
        }
        case CmdInsertPaste: {
            const int k = CountClipboardLines();
            if (k > 0) {
                // k empty rows at the end, moved as one block to the current position.
                g.SetRows(g.Rows() + k);
                g.MoveRows(g.Rows() - k, k, FirstLineOrCurrent());
                PasteRows(k);
            }
            break;
        }
        case CmdRenumber:
            break;
        case CmdJump: {
            QString answer;
            if (!Dlg::InputBox(kJumpPrompt, kJumpTitle, QStringLiteral("1"), &answer)) break;
            if (answer.isEmpty() || !IsNumber(answer)) break;
            const int rows = g.Rows();
            // Compared as a real first: a huge answer means the last line, not an overflow.
            const double wanted = RoundToInteger(answer.trimmed().toDouble());
            const int j = wanted > rows ? rows - 1 : static_cast<int>(std::max(wanted, -1.0));
            if (j > 0 && j < rows) g.SetTopRow(j);
            break;
        }
        default:
            break;
    }
    switch (vCommand) {
        case CmdAddRow:
        case CmdInsertRow:
        case CmdCutRow:
        case CmdPasteRow:
        case CmdInsertPaste:
        case CmdRenumber:
            RenumberRows();
            break;
        default:
            break;
    }
}

QString CPlanGrid::FormatCoord(double value) {
    if (value == 0) value = 0;  // no "-0"
    QString text = QString::number(value, 'g', kCoordDigits);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0) return text;
    const int exponent = text.mid(e + 1).toInt();
    if (exponent >= 0) return text;  // beyond 15 digits before the point: no plain form
    // Small values in plain decimals, as a controller field expects them (0.00005, not 5e-05).
    text = QString::number(value, 'f', kCoordDigits - 1 - exponent);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

void CPlanGrid::SetXYZCoord(double x, double y, double z) {
    if (!mGrid || mGrid->Row() <= 0) return;
    GridControl& g = *mGrid;
    const int row = g.Row();
    g.SetTextMatrix(row, PlanCode::X, FormatCoord(x));
    g.SetTextMatrix(row, PlanCode::Y, FormatCoord(y));
    g.SetTextMatrix(row, PlanCode::Z, FormatCoord(z));
    if (row < g.Rows() - 1) {
        g.SetRow(row + 1);
    } else {
        g.SetRows(g.Rows() + 1);
        g.SetRow(g.Rows() - 1);
        const QString above = g.TextMatrix(row, PlanCode::LineNo);
        if (IsNumber(above))
            g.SetTextMatrix(g.Rows() - 1, PlanCode::LineNo,
                            QString::number(RoundToInteger(above.trimmed().toDouble()) + 1, 'f', 0));
        else
            RenumberRows();
    }
    g.SetCol(PlanCode::X);
}
