/*
 * Implements the path widget: it keeps a shared path and a projection, paints the path through
 * PathPainter and then draws start and end marks, a live-position cross and a scale bar over it.
 * Wheel zoom and drag pan change the projection directly and clear mFitted. A left press that
 * moves less than kClickSlopPx before release counts as a click and is resolved to a row with
 * PathPainter::RowAt. While mFitted stays true, every resize refits the path to the new size.
 */
#include "preview/PathView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace {
constexpr int kMarkRadius = 5;
constexpr int kLiveRadius = 7;
constexpr double kScaleBarPx = 100;  // about this long
constexpr int kWheelNotch = 120;
const QColor kStartColor(0x00, 0xA0, 0x00);
const QColor kEndColor(0xC0, 0x00, 0x00);
const QColor kLiveColor(0xD0, 0x00, 0xD0);
const QColor kBackground(0xFF, 0xFF, 0xFF);

// A round length near `length`: 1, 2 or 5 times a power of ten.
double RoundLength(double length) {
    // Example: length 37 gives p = 10 and m = 3.7, so 20; length 0.7 gives p = 0.1 and m = 7, so
    // 0.5.
    const double p = std::pow(10.0, std::floor(std::log10(length)));
    const double m = length / p;
    return (m >= 5 ? 5 : m >= 2 ? 2 : 1) * p;
}
}  // namespace

PathView::PathView(QWidget* parent) : QWidget(parent), mPath(std::make_shared<PlanPath>()) {
    setMouseTracking(false);
    setMinimumSize(200, 150);
    setAutoFillBackground(false);
}

void PathView::SetPath(std::shared_ptr<const PlanPath> path, bool fit) {
    // A null path is replaced by an empty one, so mPath is never null and every method can
    // dereference it.
    mPath = path ? std::move(path) : std::make_shared<PlanPath>();
    if (fit) Fit();
    update();
}

void PathView::SetView(PathProjection::View view) {
    mProjection.view = view;
    // Always refits, since the old scale and origin were chosen for another plane.
    Fit();
}

void PathView::Fit() {
    mProjection.Fit(mPath->extents, QRectF(rect()), kMarginPx);
    // From here on every resize refits too, until a zoom or pan clears this.
    mFitted = true;
    update();
}

void PathView::SetHighlightRow(int row) {
    if (row == mHighlightRow) return;
    mHighlightRow = row;
    update();
}

void PathView::SetLivePosition(const PathPoint& p) {
    // Nothing in this widget clears mHasLive, so once set the marker stays shown.
    mHasLive = true;
    mLive = p;
    update();
}

void PathView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    // Order matters: background first, then the path, then marks and scale bar on top.
    PathPainter::Paint(painter, *mPath, mProjection, QRectF(rect()), mHighlightRow);
    PaintMarks(painter);
    PaintScale(painter);
}

void PathView::PaintMarks(QPainter& painter) {
    // save and restore keep the antialiasing and pens from reaching PaintScale.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!mPath->segments.empty()) {
        // The start mark (circle) is the first segment's start and the end mark (square) the last
        // segment's end; an empty path gets neither.
        const QPointF start = mProjection.ToPixel(mPath->segments.front().start);
        const QPointF end = mProjection.ToPixel(mPath->segments.back().end);
        painter.setPen(QPen(kStartColor, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(start, kMarkRadius, kMarkRadius);
        painter.setPen(QPen(kEndColor, 2));
        painter.drawRect(
            QRectF(end.x() - kMarkRadius, end.y() - kMarkRadius, 2 * kMarkRadius, 2 * kMarkRadius));
    }
    if (mHasLive) {
        const QPointF p = mProjection.ToPixel(mLive);
        painter.setPen(QPen(kLiveColor, 2));
        painter.drawEllipse(p, kLiveRadius, kLiveRadius);
        painter.drawLine(QPointF(p.x() - 2 * kLiveRadius, p.y()), QPointF(p.x() + 2 * kLiveRadius, p.y()));
        painter.drawLine(QPointF(p.x(), p.y() - 2 * kLiveRadius), QPointF(p.x(), p.y() + 2 * kLiveRadius));
    }
    painter.restore();
}

void PathView::PaintScale(QPainter& painter) {
    // Example: at 2.5 px per unit, 100 / 2.5 = 40 rounds down to 20, drawn 50 px long; the bar
    // always falls between 40 and 100 px.
    const double length = RoundLength(kScaleBarPx / mProjection.scale);
    const double px = length * mProjection.scale;
    // Bottom right, where a fitted path's start (often the origin) is least likely to lie.
    const QPointF right(width() - kMarginPx, height() - kMarginPx / 2);
    const QPointF left(right.x() - px, right.y());
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(left, right);
    painter.drawLine(left, left - QPointF(0, 4));
    painter.drawLine(right, right - QPointF(0, 4));
    painter.drawText(QPointF(left.x(), left.y() - 6),
                     QStringLiteral("%1 mm").arg(QString::number(length, 'g', 6)));
    painter.restore();
}

void PathView::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y();
    if (notches == 0) return;
    // One standard notch of 120 zooms by 1.25, one notch back by 0.8; smaller deltas zoom by
    // fractional powers.
    mProjection.ZoomAround(event->position(), std::pow(kWheelStep, double(notches) / kWheelNotch));
    mFitted = false;
    update();
    event->accept();
}

void PathView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mPressed = true;
    mDragging = false;
    mPressAt = mLastAt = event->position();
}

void PathView::mouseMoveEvent(QMouseEvent* event) {
    if (!mPressed) return;
    const QPointF at = event->position();
    // Until the pointer leaves the slop, nothing pans and the release may still be a click.
    if (!mDragging && (at - mPressAt).manhattanLength() < kClickSlopPx) return;
    mDragging = true;
    // Pans by the step since the last move, not since the press, so the moves add up.
    mProjection.origin += at - mLastAt;
    mLastAt = at;
    mFitted = false;
    update();
}

void PathView::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a matching left press is ignored.
    if (event->button() != Qt::LeftButton || !mPressed) return;
    mPressed = false;
    if (mDragging) return;
    const int row = PathPainter::RowAt(*mPath, mProjection, event->position());
    // RowAt gives 0 when no segment lies within its tolerance, so only real rows are emitted.
    if (row > 0) emit RowClicked(row);
}

void PathView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A view the operator has zoomed or panned keeps its scale and origin across resizes.
    if (mFitted) Fit();
}
