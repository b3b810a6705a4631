// In-place editing of the grid's cells: a text box or a value list laid over the current cell.

#include <QAction>
#include <QPushButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>

#include "mainwindow/MainWindowRules.h"
#include "mainwindow/frmMain.h"
#include "parameters/CMEMSWGrid.h"
#include "platform/Dialogs.h"
#include "platform/GridControl.h"
#include "platform/ModCommon.h"
#include "platform/System.h"
#include "programs/CPlanGrid.h"

namespace {
constexpr int kEditorShrink = 1;  // the editors stay just inside the cell's lines
constexpr int kKeyEnter = 13;
constexpr int kLastControlCode = 32;  // control keys, space and the double click open with the cell's text

// Parameters whose value is one of a fixed set of names, when no controller table is at hand.
bool IsFixedListRow(int row) {
    static const int rows[] = {1,  2,  12, 13, 14, 15, 16, 20, 33, 34, 35,
                               36, 37, 41, 54, 55, 56, 57, 58, 62, 67};
    for (int r : rows)
        if (r == row) return true;
    return false;
}
}  // namespace

bool frmMain::IsListRow(int row) const {
    if (CQX742* d = Device()) return !d->MEMSWValueNameList(row).isEmpty();
    return IsFixedListRow(row);
}

void frmMain::FillValueList(int parameterNumber) {
    mFillingList = true;
    mLstEdit->clear();
    CQX742* d = Device();
    const QString names = d ? d->MEMSWValueNameList(parameterNumber) : QString();
    if (!names.isEmpty()) mLstEdit->addItems(names.split(QLatin1Char('|')));
    mLstEdit->clearSelection();
    mLstEdit->setCurrentRow(-1);
    mFillingList = false;
}

void frmMain::BeginCellEdit(int keyCode) {
    if (mGrid->Row() < mGrid->FixedRows() || mGrid->Rows() == 0) return;
    const QRect cell = mGrid->CellRect();
    const QPoint origin = mGrid->pos();
    if (!IsProgramPage() && IsListRow(mGrid->Row())) {
        FillValueList(mGrid->Row());
        mLstEdit->setGeometry(
            MainRules::PlaceValueList(cell, origin, mGrid->height(), mLstEdit->height(), kEditorShrink));
        mLstEdit->show();
        mLstEdit->raise();
        mLstEdit->setFocus();
        return;
    }
    if (IsProgramPage() && mGrid->CellBackColor() == CPlanGrid::DisabledColor()) return;
    if (keyCode >= 0 && keyCode <= kLastControlCode)
        mTxtEdit->setText(mGrid->Text());
    else
        mTxtEdit->setText(QString(QChar(keyCode)));
    mTxtEdit->setGeometry(MainRules::PlaceTextBox(cell, origin, kEditorShrink));
    mTxtEdit->show();
    mTxtEdit->raise();
    mTxtEdit->setFocus();
    mTxtEdit->deselect();
    mTxtEdit->setCursorPosition(mTxtEdit->text().size());
}

bool frmMain::EndCellEdit() {
    if (mTxtEdit->isVisible()) {
        if (IsProgramPage()) {
            const QString problem = CPlanGrid::CellTextProblem(mTxtEdit->text());
            if (!problem.isEmpty()) {
                mTxtEdit->hide();  // hidden first: the box's focus change must not store it again
                Dlg::MsgBox(problem, Dlg::Exclamation, QString(), this);
                mGrid->setFocus();
                return false;
            }
        }
        mGrid->SetText(mTxtEdit->text());
        mTxtEdit->hide();
        // The line's enterable fields follow a new code at once.
        if (IsProgramPage() && mGrid->Col() == 1 && mPlanGrid) mPlanGrid->SetGridInputAreaRow();
    } else if (mLstEdit->isVisible()) {
        // A list closed without a choice keeps the old value: an empty one would blank a setting.
        const QList<QListWidgetItem*> selected = mLstEdit->selectedItems();
        if (!selected.isEmpty()) mGrid->SetText(selected.first()->text());
        mLstEdit->hide();
    }
    return true;
}

// --- Grid events

void frmMain::MSHFlexGrid1_KeyPress(const QString& text, bool* handled) {
    try {
        if (text.isEmpty()) return;
        const int code = text.at(0).unicode();
        if (code > kLastControlCode && text.size() > 1) {
            // Text committed by an input method: all of it starts the edit.
            BeginCellEdit(code);
            if (mTxtEdit->isVisible()) {
                mTxtEdit->setText(text);
                mTxtEdit->setCursorPosition(text.size());
            }
        } else {
            BeginCellEdit(code);
        }
        if (mTxtEdit->isVisible() || mLstEdit->isVisible()) *handled = true;
    } catch (...) {
        ReportHandlerError(QStringLiteral("MSHFlexGrid1_KeyPress"), true);
    }
}

void frmMain::MSHFlexGrid1_DblClick() {
    try {
        BeginCellEdit(kLastControlCode);
    } catch (...) {
        ReportHandlerError(QStringLiteral("MSHFlexGrid1_DblClick"), true);
    }
}

void frmMain::MSHFlexGrid1_KeyDown(QKeyEvent* event, bool* handled) {
    try {
        if (event->key() != Qt::Key_Delete || !IsProgramPage()) return;
        if (mGrid->Row() >= mGrid->FixedRows() && mGrid->CellBackColor() != CPlanGrid::DisabledColor())
            mGrid->SetText(QString());
        *handled = true;
    } catch (...) {
        ReportHandlerError(QStringLiteral("MSHFlexGrid1_KeyDown"), true);
    }
}

void frmMain::MSHFlexGrid1_LeaveCell() {
    try {
        EndCellEdit();
    } catch (...) {
        ReportHandlerError(QStringLiteral("MSHFlexGrid1_LeaveCell"), true);
    }
}

void frmMain::MSHFlexGrid1_GotFocus() {
    try {
        EndCellEdit();
    } catch (...) {
        ReportHandlerError(QStringLiteral("MSHFlexGrid1_GotFocus"), true);
    }
}

void frmMain::MSHFlexGrid1_Scroll() {
    static bool colouring = false;  // colouring moves the current cell, which may scroll again
    if (colouring || !IsProgramPage() || !mPlanGrid) return;
    colouring = true;
    try {
        mPlanGrid->SetGridInputArea();
    } catch (...) {
        colouring = false;
        ReportHandlerError(QStringLiteral("MSHFlexGrid1_Scroll"), true);
        return;
    }
    colouring = false;
}

// --- Editor keys

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        if (auto* action = qobject_cast<QAction*>(watched)) return !ShortcutMayAct(action);
    }
    if (watched == static_cast<QObject*>(mFunction[MainRules::kBtnRun])) {
        if (event->type() == QEvent::MouseButtonPress) mRunDoubleClick = false;
        if (event->type() == QEvent::MouseButtonDblClick) mRunDoubleClick = true;
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == mTxtEdit) return txtEdit_KeyDown(key->key());
        if (watched == mLstEdit) return lstEdit_KeyDown(key->key());
    }
    return QMainWindow::eventFilter(watched, event);
}

bool frmMain::txtEdit_KeyDown(int key) {
    try {
        switch (key) {
            case Qt::Key_Escape:
                mTxtEdit->hide();  // the edit is dropped
                mGrid->setFocus();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                mGrid->setFocus();
                EndCellEdit();
                return true;  // the Enter character itself is swallowed
            case Qt::Key_Up:
                mGrid->setFocus();
                EndCellEdit();
                Sys::DoEvents();
                if (mGrid->Row() > mGrid->FixedRows()) mGrid->SetRow(mGrid->Row() - 1);
                return true;
            case Qt::Key_Down:
                mGrid->setFocus();
                EndCellEdit();
                Sys::DoEvents();
                if (mGrid->Row() < mGrid->Rows() - 1) mGrid->SetRow(mGrid->Row() + 1);
                return true;
            default:
                return false;
        }
    } catch (...) {
        ReportHandlerError(QStringLiteral("txtEdit_KeyDown"), true);
        return true;
    }
}

bool frmMain::lstEdit_KeyDown(int key) {
    try {
        switch (key) {
            case Qt::Key_Escape:
                mLstEdit->hide();  // nothing is stored
                mGrid->setFocus();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                mGrid->setFocus();
                EndCellEdit();
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
                // With nothing chosen yet an arrow chooses the first name, not the one after the focus mark.
                if (mLstEdit->selectedItems().isEmpty() && mLstEdit->count() > 0) {
                    mLstEdit->item(0)->setSelected(true);
                    return true;
                }
                return false;
            default:
                return false;
        }
    } catch (...) {
        ReportHandlerError(QStringLiteral("lstEdit_KeyDown"), true);
        return true;
    }
}

void frmMain::lstEdit_Click() {
    // A change of the selected item counts as Enter: stored at once, the list closes.
    if (mFillingList || !mLstEdit->isVisible()) return;
    try {
        mGrid->setFocus();
        EndCellEdit();
    } catch (...) {
        ReportHandlerError(QStringLiteral("lstEdit_Click"), true);
    }
}
