/*
 * Shows a cell grid on QTableView. GridModel keeps every cell, including the fixed heading rows,
 * in row-major text and colour vectors. Fixed rows are not model rows: their texts, joined, form
 * the horizontal header, and model row r is grid row r + FixedRows. GridControl keeps its own
 * current cell and selection anchor in grid coordinates, mirrors them into the view through
 * SyncView, and takes user moves back through currentChanged and selectionChanged. Widths and
 * heights are given in twips and converted with the logical DPI; SetRedraw holds notifications and
 * painting during bulk changes.
 */
#include "platform/GridControl.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>

#include "platform/AppError.h"

namespace {
// 1440 twips make one inch, so at 96 dpi one pixel is 15 twips.
constexpr int kTwipsPerInch = 1440;

// Raised by the checked setters and by MoveRows for indices outside the grid; Text and BackColor
// answer empty values instead of throwing.
[[noreturn]] void OutOfRange() {
    throw AppError(ErrNo::SubscriptOutOfRange);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// GridModel

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {}

// With an unchanged column count, the row-major position of every kept cell stays the same, so
// resizing the vectors keeps existing rows and pads new ones with empty text and colour 0.
// Otherwise each kept cell is copied to r * cols + c in a new layout; from 3×2 to 3×4, cell (1,1)
// lands at index 1*4+1 = 5.
void GridModel::Reshape(int rows, int cols) {
    if (cols == mCols) {
        const size_t n = static_cast<size_t>(rows) * cols;
        mText.resize(n);
        mColor.resize(n, 0);
    } else {
        std::vector<QString> text(static_cast<size_t>(rows) * cols);
        std::vector<QRgb> color(text.size(), 0);
        const int keepRows = std::min(rows, mRows);
        const int keepCols = std::min(cols, mCols);
        for (int r = 0; r < keepRows; ++r)
            for (int c = 0; c < keepCols; ++c) {
                text[static_cast<size_t>(r) * cols + c] = std::move(mText[At(r, c)]);
                color[static_cast<size_t>(r) * cols + c] = mColor[At(r, c)];
            }
        mText.swap(text);
        mColor.swap(color);
        // New columns get alignment 0, which ColAlignment reads as left and vertically centred.
        mAlignment.resize(cols, 0);
    }
    mRows = rows;
    mCols = cols;
}

void GridModel::SetRows(int rows) {
    rows = std::max(rows, 0);
    if (rows == mRows) return;
    // Dropping below the fixed-row count also shrinks the fixed rows, which changes the header as
    // well as the view rows, so the model is reset as a whole.
    if (rows < mFixedRows) {
        // The fixed rows cannot outnumber the rows.
        beginResetModel();
        Reshape(rows, mCols);
        mFixedRows = rows;
        endResetModel();
        return;
    }
    // View rows exclude the fixed rows. With 2 fixed rows, going from 10 to 12 rows inserts view
    // rows 8 and 9, and going from 12 back to 10 removes those same rows.
    const int oldView = mRows - mFixedRows;
    const int newView = rows - mFixedRows;
    if (newView > oldView) {
        beginInsertRows(QModelIndex(), oldView, newView - 1);
        Reshape(rows, mCols);
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), newView, oldView - 1);
        Reshape(rows, mCols);
        endRemoveRows();
    }
}

void GridModel::SetCols(int cols) {
    cols = std::max(cols, 0);
    if (cols == mCols) return;
    // Columns map one to one onto view columns. When shrinking, the fixed-column count is cut so
    // it never exceeds the column count.
    if (cols > mCols) {
        beginInsertColumns(QModelIndex(), mCols, cols - 1);
        Reshape(mRows, cols);
        endInsertColumns();
    } else {
        beginRemoveColumns(QModelIndex(), cols, mCols - 1);
        Reshape(mRows, cols);
        mFixedCols = std::min(mFixedCols, cols);
        endRemoveColumns();
    }
}

void GridModel::SetFixedRows(int n) {
    // The count is clamped to [0, rows]. A change moves the boundary between header and model rows
    // and shifts every view row index, so the model is reset.
    n = std::clamp(n, 0, mRows);
    if (n == mFixedRows) return;
    beginResetModel();
    mFixedRows = n;
    endResetModel();
}

void GridModel::SetFixedCols(int n) {
    n = std::clamp(n, 0, mCols);
    if (n == mFixedCols) return;
    beginResetModel();
    mFixedCols = n;
    endResetModel();
}

QString GridModel::Text(int row, int col) const {
    return InRange(row, col) ? mText[At(row, col)] : QString();
}

void GridModel::SetText(int row, int col, const QString& text) {
    if (!InRange(row, col)) return;
    mText[At(row, col)] = text;
    if (!mHeld) CellsChanged(row, row);
}

QColor GridModel::BackColor(int row, int col) const {
    if (!InRange(row, col)) return QColor();
    const QRgb c = mColor[At(row, col)];
    // Alpha 0 stands for "no colour". SetBackColor stores every valid colour with full alpha, so a
    // translucent colour reads back opaque, and an invalid one stores 0 and reads back invalid.
    return qAlpha(c) ? QColor::fromRgba(c) : QColor();
}

void GridModel::SetBackColor(int row, int col, const QColor& color) {
    if (!InRange(row, col)) return;
    mColor[At(row, col)] = color.isValid() ? (color.rgba() | 0xFF000000u) : 0u;
    if (!mHeld) CellsChanged(row, row);
}

void GridModel::ClearCells() {
    std::fill(mText.begin(), mText.end(), QString());
    std::fill(mColor.begin(), mColor.end(), 0u);
    if (!mHeld) CellsChanged(0, mRows - 1);
}

void GridModel::MoveRows(int from, int count, int to) {
    // The source and target blocks must lie inside the grid, or the call throws. Moving zero rows,
    // or to the same place, changes nothing.
    if (count < 0 || from < 0 || to < 0 || from + count > mRows || to + count > mRows) OutOfRange();
    if (from == to || count == 0) return;
    const int top = std::min(from, to);
    const int end = std::max(from, to) + count;  // one past the last row touched
    const auto first = static_cast<std::ptrdiff_t>(At(top, 0));
    const auto last = static_cast<std::ptrdiff_t>(At(end, 0));
    // Moving up: the block goes to the front of the range; moving down: the rows it passes do.
    const auto middle = static_cast<std::ptrdiff_t>(At(from > to ? from : from + count, 0));
    // Rotation over the touched range. For example, with from=1, count=2 and to=4 in 6 rows, the
    // range is rows 1–5 and the middle is row 3; [1,2,3,4,5] becomes [3,4,5,1,2], so the block
    // ends at rows 4–5. With from=4, count=2 and to=1, the middle is row 4, giving [4,5,1,2,3].
    std::rotate(mText.begin() + first, mText.begin() + middle, mText.begin() + last);
    std::rotate(mColor.begin() + first, mColor.begin() + middle, mColor.begin() + last);
    if (!mHeld) CellsChanged(top, end - 1);
}

void GridModel::SetColAlignment(int col, Qt::Alignment alignment) {
    if (col < 0 || col >= mCols) OutOfRange();
    mAlignment[col] = static_cast<int>(alignment);
    if (!mHeld) CellsChanged(0, mRows - 1);
}

Qt::Alignment GridModel::ColAlignment(int col) const {
    // An unset alignment (0) or an out-of-range column gives left and vertically centred; this
    // getter never throws.
    if (col < 0 || col >= mCols || !mAlignment[col]) return Qt::AlignLeft | Qt::AlignVCenter;
    return Qt::Alignment(mAlignment[col]);
}

void GridModel::HoldNotifications(bool hold) {
    if (hold == mHeld) return;
    mHeld = hold;
    // Changes made while held are not tracked, so releasing announces the whole grid once.
    if (!hold) CellsChanged(0, mRows - 1);
}

void GridModel::CellsChanged(int firstRow, int lastRow) {
    // Turns grid rows into header and view updates. With 2 fixed rows, rows 1..5 give a header
    // change for every column plus view rows 0..3.
    if (mCols == 0 || lastRow < firstRow) return;
    if (firstRow < mFixedRows) emit headerDataChanged(Qt::Horizontal, 0, mCols - 1);
    const int a = std::max(firstRow, mFixedRows) - mFixedRows;
    const int b = lastRow - mFixedRows;
    if (b >= a) emit dataChanged(index(a, 0), index(b, mCols - 1));
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // Never negative, even if the fixed rows match the row count.
    return parent.isValid() ? 0 : std::max(0, mRows - mFixedRows);
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : mCols;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    // Turns the view row back into a grid row before reading the cell vectors.
    const int row = index.row() + mFixedRows;
    const int col = index.column();
    if (!InRange(row, col)) return QVariant();
    switch (role) {
        case Qt::DisplayRole:
            return mText[At(row, col)];
        case Qt::BackgroundRole: {
            const QRgb c = mColor[At(row, col)];
            if (qAlpha(c)) return QColor::fromRgba(c);
            // A fixed column with no colour of its own is painted with the palette's button brush,
            // like a heading.
            if (col < mFixedCols) return QGuiApplication::palette().button();
            return QVariant();
        }
        case Qt::TextAlignmentRole:
            return static_cast<int>(ColAlignment(col));
        default:
            return QVariant();
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= mCols) return QVariant();
    if (role == Qt::DisplayRole) {
        QStringList lines;
        // Header text of a column: the texts of its fixed rows, top to bottom, joined by newlines.
        // Vertical headers get no data.
        for (int r = 0; r < mFixedRows; ++r)
            lines << mText[At(r, section)];
        return lines.join(QLatin1Char('\n'));
    }
    if (role == Qt::TextAlignmentRole) return static_cast<int>(ColAlignment(section));
    return QVariant();
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Fixed columns stay enabled but cannot be selected by clicks or keys.
    if (index.column() < mFixedCols) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---------------------------------------------------------------------------------------------
// GridControl

GridControl::GridControl(QWidget* parent) : QTableView(parent), mModel(new GridModel(this)) {
    setModel(mModel);
    // The view never edits cells itself; typed text goes to the KeyPress handlers (see
    // keyPressEvent).
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Row numbers are never shown. Rows have a fixed height, by default the font height plus 6
    // pixels, and can shrink to 1 pixel through SetRowHeight.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(0);
    // Hidden until there are fixed rows; SetRows and SetFixedRows show it when FixedRows() > 0.
    horizontalHeader()->hide();
    // Saved so that SetColWidth with negative twips can restore it.
    mDefaultColWidth = horizontalHeader()->defaultSectionSize();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this]() {
        // In the middle of a bulk change the handlers would see half-written rows: tell them after.
        if (!mRedraw) {
            mScrollPending = true;
            return;
        }
        emit Scroll();
    });
}

void GridControl::SetRows(int rows) {
    mModel->SetRows(rows);
    horizontalHeader()->setVisible(mModel->FixedRows() > 0);
    ClampCurrent();
}

void GridControl::SetCols(int cols) {
    mModel->SetCols(cols);
    ClampCurrent();
}

void GridControl::SetFixedRows(int n) {
    // TopRow depends on the fixed-row count, so it is read before the change. It is then restored,
    // but never above the first non-fixed row; the Rows() check keeps SetTopRow from throwing.
    const int top = TopRow();
    mModel->SetFixedRows(n);
    horizontalHeader()->setVisible(mModel->FixedRows() > 0);
    ClampCurrent();
    if (top < Rows()) SetTopRow(std::max(top, mModel->FixedRows()));
}

void GridControl::SetFixedCols(int n) {
    const int top = TopRow();
    mModel->SetFixedCols(n);
    ClampCurrent();
    if (top < Rows()) SetTopRow(std::max(top, mModel->FixedRows()));
}

void GridControl::ClampCurrent() {
    // After a shrink, pulls the current cell and the anchor back inside the grid. With zero rows
    // or columns, both fall to 0.
    const int maxRow = std::max(Rows() - 1, 0);
    const int maxCol = std::max(Cols() - 1, 0);
    mRow = std::min(mRow, maxRow);
    mCol = std::min(mCol, maxCol);
    mRowSel = std::min(mRowSel, maxRow);
    mColSel = std::min(mColSel, maxCol);
    SyncView();
}

void GridControl::MoveCurrent(int row, int col) {
    // Out-of-range targets throw. LeaveCell fires while mRow/mCol still hold the old cell, and
    // EnterCell after the move. Moving onto the current cell only collapses the selection onto it,
    // with no events.
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols()) OutOfRange();
    if (row != mRow || col != mCol) {
        emit LeaveCell();
        mRow = row;
        mCol = col;
        mRowSel = row;
        mColSel = col;
        SyncView();
        emit EnterCell();
    } else if (mRowSel != row || mColSel != col) {
        mRowSel = row;
        mColSel = col;
        SyncView();
    }
}

void GridControl::SetRow(int row) {
    MoveCurrent(row, mCol);
}
void GridControl::SetCol(int col) {
    MoveCurrent(mRow, col);
}

void GridControl::SetRowSel(int row) {
    if (row < 0 || row >= Rows()) OutOfRange();
    mRowSel = row;
    SyncView();
}

void GridControl::SetColSel(int col) {
    if (col < 0 || col >= Cols()) OutOfRange();
    mColSel = col;
    SyncView();
}

// Mirrors our current cell and selection into the view without scrolling it.
void GridControl::SyncView() {
    QItemSelectionModel* sm = selectionModel();
    if (!sm) return;
    const int fr = FixedRows();
    const int fc = FixedCols();
    const bool oldAuto = hasAutoScroll();
    // mSyncing makes currentChanged and selectionChanged ignore the view's echo of these calls,
    // and turning auto-scroll off keeps setCurrentIndex from scrolling.
    mSyncing = true;
    setAutoScroll(false);
    // A current cell in a fixed row or column has no view index, so the view's current index is
    // cleared.
    const QModelIndex cur = (mRow >= fr && mCol >= fc) ? mModel->index(mRow - fr, mCol) : QModelIndex();
    sm->setCurrentIndex(cur, QItemSelectionModel::NoUpdate);
    // The selection rectangle is clipped to the non-fixed area. With 1 fixed row, mRow 0 and
    // mRowSel 3 select view rows 0..2; a rectangle wholly inside the fixed area clears the
    // selection.
    const int r1 = std::max(std::min(mRow, mRowSel), fr) - fr;
    const int r2 = std::max(mRow, mRowSel) - fr;
    const int c1 = std::max(std::min(mCol, mColSel), fc);
    const int c2 = std::max(mCol, mColSel);
    if (r2 >= r1 && c2 >= c1 && Rows() > 0 && Cols() > 0)
        sm->select(QItemSelection(mModel->index(r1, c1), mModel->index(r2, c2)),
                   QItemSelectionModel::ClearAndSelect);
    else
        sm->clearSelection();
    setAutoScroll(oldAuto);
    mSyncing = false;
}

void GridControl::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Only moves by the user reach past this point.
    if (mSyncing || !current.isValid()) return;
    // A move by the user (mouse or keys).
    const int row = current.row() + FixedRows();
    // A click in a fixed column moves to the first non-fixed column; SyncView then puts the view's
    // current index there.
    const int col = std::max(current.column(), FixedCols());
    if (row == mRow && col == mCol) return;
    emit LeaveCell();
    mRow = row;
    mCol = col;
    mRowSel = row;
    mColSel = col;
    if (col != current.column()) SyncView();
    emit EnterCell();
}

void GridControl::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    if (mSyncing) return;
    // The anchor is set to the corner of the selection's bounding box opposite the current index.
    // With current view row 2 and rows 2..5 selected, mRowSel becomes 5 + FixedRows. The current
    // cell itself does not change here.
    const QItemSelection sel = selectionModel()->selection();
    if (sel.isEmpty()) return;
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (const QItemSelectionRange& r : sel) {
        top = std::min(top, r.top());
        bottom = std::max(bottom, r.bottom());
        left = std::min(left, r.left());
        right = std::max(right, r.right());
    }
    const int fr = FixedRows();
    const QModelIndex cur = selectionModel()->currentIndex();
    const int curRow = cur.isValid() ? cur.row() : top;
    const int curCol = cur.isValid() ? cur.column() : left;
    mRowSel = (curRow <= top ? bottom : top) + fr;
    mColSel = std::max(curCol <= left ? right : left, FixedCols());
}

int GridControl::TopRow() const {
    // The grid row at the top of the scrolled area; the scroll value counts view rows only.
    return verticalScrollBar()->value() + FixedRows();
}

void GridControl::SetTopRow(int row) {
    if (row < 0 || row >= Rows()) OutOfRange();
    updateGeometries();  // the scroll range must know the current row count
    // A row inside the fixed part maps to scroll position 0.
    verticalScrollBar()->setValue(std::max(row - FixedRows(), 0));
}

bool GridControl::RowIsVisible(int row) const {
    // Fixed rows sit in the header and are always visible. A row scrolled past above the viewport
    // is not visible; otherwise the row must overlap the viewport's height.
    if (row < 0 || row >= Rows()) return false;
    if (row < FixedRows()) return true;
    const int v = ViewRow(row);
    if (v < verticalScrollBar()->value()) return false;
    const int y = verticalHeader()->sectionViewportPosition(v);
    return y < viewport()->height() && y + verticalHeader()->sectionSize(v) > 0;
}

int GridControl::ColWidth(int col) const {
    if (col < 0 || col >= Cols()) OutOfRange();
    // Pixel sizes converted to twips, so a value from SetColWidth may read back a few twips off
    // because of rounding.
    return PixelsToTwipsX(horizontalHeader()->sectionSize(col));
}

void GridControl::SetColWidth(int col, int twips) {
    if (col < 0 || col >= Cols()) OutOfRange();
    // Negative twips restore the header's default width saved in the constructor.
    horizontalHeader()->resizeSection(col, twips < 0 ? mDefaultColWidth : TwipsToPixelsX(twips));
}

int GridControl::FitTwips(const QString& text, bool heading) const {
    const QHeaderView* h = horizontalHeader();
    const QFontMetrics fm = heading ? h->fontMetrics() : fontMetrics();
    // The style's own margins around a section's or an item's text, with one pixel to spare on
    // each side so that no font rounding elides the last character.
    const int margin = heading ? 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h)
                               : 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    // Text advance plus the style margins, plus 2 pixels, plus 1 when grid lines are shown
    // (showGrid counts as 0 or 1), then converted to twips.
    return PixelsToTwipsX(fm.horizontalAdvance(text) + margin + 2 + showGrid());
}

void GridControl::SetColWidthShowing(int col, int twips, const QStringList& headings, const QStringList& cells) {
    // Sets the asked width first, then only widens the column to the widest heading or cell text;
    // it never narrows below the width asked for.
    SetColWidth(col, twips);
    int need = ColWidth(col);
    for (const QString& t : headings)
        need = std::max(need, FitTwips(t, true));
    for (const QString& t : cells)
        need = std::max(need, FitTwips(t, false));
    if (need > ColWidth(col)) horizontalHeader()->resizeSection(col, TwipsToPixelsX(need));
}

int GridControl::RowHeight(int row) const {
    if (row < 0 || row >= Rows()) OutOfRange();
    // All fixed rows share the header, so each one reports the whole header height.
    if (row < FixedRows()) return PixelsToTwipsY(horizontalHeader()->height());
    return PixelsToTwipsY(verticalHeader()->sectionSize(ViewRow(row)));
}

void GridControl::SetRowHeight(int row, int twips) {
    // At least 1 pixel. A negative row sets the default row height, and a fixed row sets the
    // header to px × FixedRows, so every fixed row gets the same height.
    const int px = std::max(TwipsToPixelsY(twips), 1);
    if (row < 0) {
        verticalHeader()->setDefaultSectionSize(px);
        return;
    }
    if (row >= Rows()) OutOfRange();
    if (row < FixedRows())
        horizontalHeader()->setFixedHeight(px * FixedRows());
    else
        verticalHeader()->resizeSection(ViewRow(row), px);
}

// The rectangle between the current cell and the anchor, in grid coordinates, so it can include
// fixed rows. Cells are split by tabs and rows by CR; a 2×2 block gives "a\tb\rc\td".
QString GridControl::Clip() const {
    const int r1 = std::min(mRow, mRowSel), r2 = std::max(mRow, mRowSel);
    const int c1 = std::min(mCol, mColSel), c2 = std::max(mCol, mColSel);
    QString out;
    for (int r = r1; r <= r2; ++r) {
        if (r > r1) out += QLatin1Char('\r');
        for (int c = c1; c <= c2; ++c) {
            if (c > c1) out += QLatin1Char('\t');
            out += mModel->Text(r, c);
        }
    }
    return out;
}

void GridControl::SetClip(const QString& text) {
    // Fills from the top-left of the selection. Lines or cells past the rectangle are dropped, and
    // cells the text does not reach keep their contents.
    const int r1 = std::min(mRow, mRowSel), r2 = std::max(mRow, mRowSel);
    const int c1 = std::min(mCol, mColSel), c2 = std::max(mCol, mColSel);
    const QStringList lines = text.split(QLatin1Char('\r'));
    for (int i = 0; i < lines.size() && r1 + i <= r2; ++i) {
        // Nothing after a final CR: that row keeps its cells.
        if (i == lines.size() - 1 && i > 0 && lines[i].isEmpty()) break;
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        for (int j = 0; j < cells.size() && c1 + j <= c2; ++j)
            mModel->SetText(r1 + i, c1 + j, cells[j]);
    }
}

// Turning redraw off holds model notifications and painting. Turning it back on announces the
// whole grid once, relays out the rows, repaints, and emits any Scroll held back in the meantime.
void GridControl::SetRedraw(bool on) {
    if (on == mRedraw) return;
    mRedraw = on;
    mModel->HoldNotifications(!on);
    viewport()->setUpdatesEnabled(on);
    horizontalHeader()->setUpdatesEnabled(on);
    if (on) {
        updateGeometries();
        viewport()->update();
        horizontalHeader()->viewport()->update();
        if (mScrollPending) {
            mScrollPending = false;
            emit Scroll();
        }
    }
}

// Stops painting without giving up the focus or the place in the layout: the effect on screen of
// hiding while many cells change, without moving the keyboard focus elsewhere.
void GridControl::HideGrid() {
    setUpdatesEnabled(false);
}

void GridControl::ShowGrid() {
    // Both the widget and its viewport are repainted, since painting was off for both.
    setUpdatesEnabled(true);
    update();
    viewport()->update();
}

QRect GridControl::CellRect() const {
    // In the GridControl's own coordinates, since the viewport offset is added. A current cell in
    // a fixed row spans the whole header height; an out-of-range current cell gives an empty rect.
    if (mRow < 0 || mRow >= Rows() || mCol < 0 || mCol >= Cols()) return QRect();
    const QPoint vp = viewport()->geometry().topLeft();
    const int x = vp.x() + horizontalHeader()->sectionViewportPosition(mCol);
    const int w = horizontalHeader()->sectionSize(mCol);
    if (mRow < FixedRows()) {
        const QRect h = horizontalHeader()->geometry();
        return QRect(x, h.top(), w, h.height());
    }
    const int v = ViewRow(mRow);
    return QRect(x, vp.y() + verticalHeader()->sectionViewportPosition(v), w,
                 verticalHeader()->sectionSize(v));
}

int GridControl::TwipsToPixelsX(int twips) const {
    // Rounded to the nearest pixel; 1440 twips at 96 dpi give 96 pixels, and 15 twips give 1
    // pixel.
    return qRound(double(twips) * logicalDpiX() / kTwipsPerInch);
}
int GridControl::TwipsToPixelsY(int twips) const {
    return qRound(double(twips) * logicalDpiY() / kTwipsPerInch);
}
int GridControl::PixelsToTwipsX(int pixels) const {
    return qRound(double(pixels) * kTwipsPerInch / logicalDpiX());
}
int GridControl::PixelsToTwipsY(int pixels) const {
    return qRound(double(pixels) * kTwipsPerInch / logicalDpiY());
}

void GridControl::keyPressEvent(QKeyEvent* event) {
    // KeyDown handlers see every key first and can consume it. KeyPress then gets any text, and
    // printable characters stop here, so only control characters and navigation keys reach
    // QTableView.
    bool handled = false;
    emit KeyDown(event, &handled);
    if (handled) return;
    const QString text = event->text();
    if (!text.isEmpty()) {
        emit KeyPress(text, &handled);
        if (handled) return;
        // Typed characters belong to the caller's editor, never to a search in the view.
        if (text.at(0) >= QLatin1Char(' ') && text.at(0) != QChar(0x7F)) return;
    }
    QTableView::keyPressEvent(event);
}

void GridControl::inputMethodEvent(QInputMethodEvent* event) {
    // Committed input-method text is reported as KeyPress. The event is always accepted, and the
    // handled flag is not used.
    if (!event->commitString().isEmpty()) {
        bool handled = false;
        emit KeyPress(event->commitString(), &handled);
    }
    event->accept();
}

void GridControl::focusInEvent(QFocusEvent* event) {
    // The signal is emitted after the base class has handled the focus change.
    QTableView::focusInEvent(event);
    emit GotFocus();
}

void GridControl::mouseDoubleClickEvent(QMouseEvent* event) {
    // DblClick follows the base handling, so the current cell already reflects the click.
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}
