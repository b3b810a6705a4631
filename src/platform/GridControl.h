#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QTableView>
#include <vector>

// A text grid for large tables: rows of plain texts with optional per-cell background colours.
//
// Usage:
//   GridControl grid(parent);
//   grid.SetRedraw(false);                     // bulk changes: no repaint, no per-cell signals
//   grid.Clear();
//   grid.SetRows(n + 1); grid.SetCols(9);
//   grid.SetFixedRows(1); grid.SetFixedCols(0);  // fixed row 0 shows as the column headings
//   grid.SetTextMatrix(0, c, heading);          // row/column numbers include the fixed ones
//   grid.SetColWidth(0, 500);                   // widths and heights are in twips
//   grid.SetRedraw(true);
//   grid.SetRow(1); grid.SetCol(2);             // current cell; resets the selection to it
//   grid.SetCellBackColor(Qt::white);            // colour of the current cell
//   grid.SetRowSel(3); grid.SetColSel(8);        // far corner of the selection
//   QString clip = grid.Clip();                  // cells by TAB, rows by CR
//
// Fixed rows are drawn as the column header (the texts of the fixed rows, one per line); fixed
// columns are drawn as shaded cells that never become current. The grid never edits a cell itself:
// callers lay their own editors over CellRect() and react to KeyDown/KeyPress/DblClick.
// Rows share one height unless SetRowHeight is given a row; use the default for large tables.

// Holds the texts and colours; rows are stored flat, row-major, so large tables cost one QString per
// cell and no object per row or cell.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject* parent = nullptr);

    int Rows() const { return mRows; }
    int Cols() const { return mCols; }
    int FixedRows() const { return mFixedRows; }
    int FixedCols() const { return mFixedCols; }
    void SetRows(int rows);
    void SetCols(int cols);
    void SetFixedRows(int n);
    void SetFixedCols(int n);

    // Texts by grid row and column (fixed ones included); out of range: empty / ignored.
    QString Text(int row, int col) const;
    void SetText(int row, int col, const QString& text);
    // Invalid colour when the cell has none of its own.
    QColor BackColor(int row, int col) const;
    void SetBackColor(int row, int col, const QColor& color);
    // Empties every cell's text and colour.
    void ClearCells();
    // Moves row `from` to position `to`; the rows between shift by one.
    void MoveRow(int from, int to) { MoveRows(from, 1, to); }
    // Moves `count` rows starting at `from` so that they start at `to`; the rows between shift.
    void MoveRows(int from, int count, int to);
    void SetColAlignment(int col, Qt::Alignment alignment);
    Qt::Alignment ColAlignment(int col) const;

    // While notifications are held no per-cell change is signalled; Release() signals one refresh.
    void HoldNotifications(bool hold);

    // QAbstractTableModel: the view sees the non-fixed rows only.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool InRange(int row, int col) const { return row >= 0 && row < mRows && col >= 0 && col < mCols; }
    size_t At(int row, int col) const { return static_cast<size_t>(row) * mCols + col; }
    void CellsChanged(int firstRow, int lastRow);
    void Reshape(int rows, int cols);

    int mRows = 0;
    int mCols = 0;
    int mFixedRows = 0;
    int mFixedCols = 0;
    bool mHeld = false;
    std::vector<QString> mText;   // mRows * mCols
    std::vector<QRgb> mColor;     // mRows * mCols; alpha 0 = no colour of its own
    std::vector<int> mAlignment;  // per column; 0 = default
};

class GridControl : public QTableView {
    Q_OBJECT
public:
    explicit GridControl(QWidget* parent = nullptr);

    GridModel* Model() const { return mModel; }

    int Rows() const { return mModel->Rows(); }
    int Cols() const { return mModel->Cols(); }
    void SetRows(int rows);
    void SetCols(int cols);
    int FixedRows() const { return mModel->FixedRows(); }
    int FixedCols() const { return mModel->FixedCols(); }
    void SetFixedRows(int n);
    void SetFixedCols(int n);

    // Current cell and the far corner of the selection. Setting Row or Col moves the current cell
    // and shrinks the selection to it; setting RowSel/ColSel extends the selection from it.
    int Row() const { return mRow; }
    int Col() const { return mCol; }
    void SetRow(int row);
    void SetCol(int col);
    // Both at once: one LeaveCell/EnterCell pair.
    void SetRowCol(int row, int col) { MoveCurrent(row, col); }
    int RowSel() const { return mRowSel; }
    int ColSel() const { return mColSel; }
    void SetRowSel(int row);
    void SetColSel(int col);

    // First non-fixed row scrolled into view.
    int TopRow() const;
    void SetTopRow(int row);
    // True when any part of the row is inside the view; fixed rows always are.
    bool RowIsVisible(int row) const;

    QString Text() const { return mModel->Text(mRow, mCol); }
    void SetText(const QString& text) { mModel->SetText(mRow, mCol, text); }
    QString TextMatrix(int row, int col) const { return mModel->Text(row, col); }
    void SetTextMatrix(int row, int col, const QString& text) { mModel->SetText(row, col, text); }
    QColor CellBackColor() const { return mModel->BackColor(mRow, mCol); }
    void SetCellBackColor(const QColor& color) { mModel->SetBackColor(mRow, mCol, color); }

    // Column widths and row heights in twips; a negative width restores the default.
    int ColWidth(int col) const;
    void SetColWidth(int col, int twips);
    // The width (twips) a column needs to show `text` whole with this platform's fonts: in the
    // heading row when `heading`, else in a cell.
    int FitTwips(const QString& text, bool heading) const;
    // Sets the width to `twips`, widened when a text of `texts` would otherwise be cut; a negative
    // width starts from the default.
    void SetColWidthShowing(int col, int twips, const QStringList& headings, const QStringList& cells = {});
    int RowHeight(int row) const;
    // A negative row sets the height of every row.
    void SetRowHeight(int row, int twips);
    void SetColAlignment(int col, Qt::Alignment alignment) { mModel->SetColAlignment(col, alignment); }

    // Moves row `from` to position `to`; the current cell keeps its row number.
    void MoveRow(int from, int to) { mModel->MoveRow(from, to); }
    void MoveRows(int from, int count, int to) { mModel->MoveRows(from, count, to); }

    // The selection in clipboard form: cells separated by TAB, rows by CR. Setting it fills the
    // selection from its top left cell; cells the text does not reach keep their texts.
    QString Clip() const;
    void SetClip(const QString& text);

    // Painting off during bulk changes; switching it on repaints once.
    bool Redraw() const { return mRedraw; }
    void SetRedraw(bool on);

    // Hides or shows the control; focus held when hiding comes back when shown.
    void HideGrid();
    void ShowGrid();

    // Clears every cell's text and colour (sizes, counts and column alignments stay).
    void Clear() { mModel->ClearCells(); }

    // Geometry of the current cell in this widget's coordinates (pixels).
    QRect CellRect() const;

    int TwipsToPixelsX(int twips) const;
    int TwipsToPixelsY(int twips) const;
    int PixelsToTwipsX(int pixels) const;
    int PixelsToTwipsY(int pixels) const;

signals:
    // The current cell is about to change / has changed (by the user or by code).
    void LeaveCell();
    void EnterCell();
    // The first scrolled-in row changed (while painting is off: once, when it is switched on).
    void Scroll();
    void GotFocus();
    void DblClick();
    // A key went down; set *handled to keep it from the grid (navigation and KeyPress).
    void KeyDown(QKeyEvent* event, bool* handled);
    // A character was typed (also text committed by an input method); set *handled to swallow it.
    void KeyPress(const QString& text, bool* handled);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void MoveCurrent(int row, int col);
    void SyncView();
    void ClampCurrent();
    int ViewRow(int row) const { return row - mModel->FixedRows(); }

    GridModel* mModel;
    int mRow = 0;
    int mCol = 0;
    int mRowSel = 0;
    int mColSel = 0;
    bool mRedraw = true;
    bool mSyncing = false;
    bool mScrollPending = false;
    int mDefaultColWidth = 0;  // pixels
};
