#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "programs/PlanPath.h"

class PathView;
class ProgramModel;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// The path preview window ("経路表示"): the path of the program page, redrawn shortly after every
// change of the program, with the current line highlighted and a live position marker. Modeless;
// the application decides where it stands and what a click on a row does (RowClicked).
//
// The path is built in slices between events (kSliceLines lines at a time, kRebuildDelayMs after
// the last change), so that editing a large program never waits for it; the old path stays on
// screen until the new one is whole. A change during a build starts it again.
class frmPathPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRebuildDelayMs = 150;
    static constexpr int kSliceLines = 4000;
    static constexpr int kMaxListedProblems = 200;

    explicit frmPathPreview(QWidget* parent = nullptr);
    ~frmPathPreview() override;

    // Follows this program (nullptr: none).
    void SetModel(ProgramModel* model);
    // A position the remote window has read (program units).
    void SetLivePosition(double x, double y, double z);

    PathView* View() const { return mView; }
    const PlanPath& Path() const;
    bool Building() const { return mBuilding || mDelay.isActive(); }
    QString SummaryText() const;
    QString ExtentsText() const;

signals:
    // The operator clicked a segment or a listed line of this row.
    void RowClicked(int row);
    // Moved, resized, shown or hidden: the place worth remembering changed.
    void PlaceChanged();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildWindow();
    void StartBuild();
    void BuildSlice();
    void FinishBuild();
    void ShowPathTexts();

    QPointer<ProgramModel> mModel;
    std::unique_ptr<PlanPathBuilder> mBuilder;
    bool mBuilding = false;
    bool mFirstPath = true;
    int mNextLine = 0;
    int mLastLine = 0;
    QTimer mDelay;
    QTimer mSlice;

    PathView* mView = nullptr;
    QComboBox* mViewChoice = nullptr;
    QPushButton* mFit = nullptr;
    QLabel* mSummary = nullptr;
    QLabel* mExtents = nullptr;
    QListWidget* mProblems = nullptr;
};
