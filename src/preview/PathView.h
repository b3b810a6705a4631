#pragma once

#include <QWidget>
#include <memory>

#include "preview/PathPainter.h"

// Draws a program's path in one view: fit on demand, zoom on the wheel around the pointer, pan by
// dragging, a click on a segment tells its row. Marks the start and end, the highlighted row and a
// live position, and a scale bar in the program's units.
class PathView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMarginPx = 16;
    static constexpr double kWheelStep = 1.25;  // zoom per wheel notch
    static constexpr int kClickSlopPx = 3;      // a press that moves less than this is a click

    explicit PathView(QWidget* parent = nullptr);

    // A new path; refitted when `fit` (a first path, or one the operator has not zoomed into).
    void SetPath(std::shared_ptr<const PlanPath> path, bool fit);
    const PlanPath& Path() const { return *mPath; }
    void SetView(PathProjection::View view);
    PathProjection::View View() const { return mProjection.view; }
    void Fit();
    // True until the operator zooms or pans after the last fit.
    bool Fitted() const { return mFitted; }
    void SetHighlightRow(int row);
    int HighlightRow() const { return mHighlightRow; }
    void SetLivePosition(const PathPoint& p);
    const PathProjection& Projection() const { return mProjection; }

signals:
    void RowClicked(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PaintMarks(QPainter& painter);
    void PaintScale(QPainter& painter);

    std::shared_ptr<const PlanPath> mPath;
    PathProjection mProjection;
    bool mFitted = true;
    int mHighlightRow = 0;
    bool mHasLive = false;
    PathPoint mLive;
    bool mPressed = false;
    bool mDragging = false;
    QPointF mPressAt;
    QPointF mLastAt;
};
