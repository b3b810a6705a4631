/*
 * Projects a plan path into screen pixels in one of four views, draws it batched by style,
 * highlights one row, and maps a clicked pixel back to a row. PathProjection holds the scale and
 * origin that every conversion shares: Fit sets them from the path extents, ZoomAround rescales
 * them, and ToPixel and FromPixel convert between plane and screen. Paint sends each segment's
 * screen pieces through LineBatch, which drops off-screen pieces and merges sub-pixel ones, then
 * draws one list per style. The highlighted row is drawn last and unbatched, so it lies on top.
 * RowAt walks the same pieces to find the nearest row.
 */
#include "preview/PathPainter.h"

#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QVector>
#include <algorithm>
#include <cmath>

namespace {
const double kCos30 = std::sqrt(3.0) / 2;
constexpr double kSin30 = 0.5;
// Widens the drawing area on every side, so that pieces drawn at the edge are not culled.
constexpr double kCullMarginPx = 4;
// The lower bound is above zero, so FromPixel never divides by zero.
constexpr double kMinScale = 1e-9;
constexpr double kMaxScale = 1e9;
constexpr int kHitArcPieces = 64;

const QColor kRapidColor(0x40, 0x80, 0x40);
const QColor kFeedColor(0x10, 0x30, 0xA0);
const QColor kRefusedColor(0xE0, 0x00, 0x00);
const QColor kHighlightColor(0xFF, 0x90, 0x00);
constexpr int kRefusedWidth = 2;
constexpr int kHighlightWidth = 4;

// kStyles is the number of styles and sizes LineBatch's array of line lists.
enum Style { kRapid, kFeed, kRefused, kStyles };

// Every kind other than Rapid and Refused, arcs included, is drawn in the feed style.
Style StyleOf(const PathSegment& s) {
    switch (s.kind) {
        case PathSegment::Rapid:
            return kRapid;
        case PathSegment::Refused:
            return kRefused;
        default:
            return kFeed;
    }
}

// Collects the lines of one repaint by style, joining consecutive pieces shorter than a pixel.
class LineBatch {
public:
    explicit LineBatch(const QRectF& area)
        : mArea(area.adjusted(-kCullMarginPx, -kCullMarginPx, kCullMarginPx, kCullMarginPx)) {}

    // A run goes on only while the style stays the same and each piece starts within half a pixel
    // of the last one's end. Output lags: a line is emitted only once b is at least a pixel from
    // the anchor on some axis. For example, from anchor (10,10), ends at (10.3,10) and (10.6,10)
    // stay pending, and (11.2,10) emits one line (10,10)–(11.2,10).
    void Piece(Style style, const QPointF& a, const QPointF& b) {
        if (Outside(a, b)) {
            Break();
            return;
        }
        if (!mOpen || style != mStyle || std::fabs(a.x() - mCursor.x()) > 0.5 ||
            std::fabs(a.y() - mCursor.y()) > 0.5) {
            Flush();
            mOpen = true;
            mStyle = style;
            mAnchor = a;
        }
        mCursor = b;
        if (std::fabs(b.x() - mAnchor.x()) < 1 && std::fabs(b.y() - mAnchor.y()) < 1) {
            mPending = true;
            return;
        }
        mLines[mStyle].append(QLineF(mAnchor, b));
        mAnchor = b;
        mPending = false;
    }

    // The next piece starts a new run.
    void Break() {
        Flush();
        mOpen = false;
    }

    // Emits the pending sub-pixel tail, so the end of a run is not lost when the run ends.
    void Flush() {
        if (mOpen && mPending) mLines[mStyle].append(QLineF(mAnchor, mCursor));
        mPending = false;
    }

    QVector<QLineF>& Lines(Style s) { return mLines[s]; }

private:
    // Compares the piece's bounding box with the area, so a piece that crosses the area is kept
    // even when both of its ends lie outside it.
    bool Outside(const QPointF& a, const QPointF& b) const {
        return std::max(a.x(), b.x()) < mArea.left() || std::min(a.x(), b.x()) > mArea.right() ||
               std::max(a.y(), b.y()) < mArea.top() || std::min(a.y(), b.y()) > mArea.bottom();
    }

    QRectF mArea;
    QVector<QLineF> mLines[kStyles];
    bool mOpen = false;
    bool mPending = false;
    Style mStyle = kFeed;
    QPointF mAnchor;
    QPointF mCursor;
};

// Calls piece(a, b) for the screen pieces of one segment.
template <typename F>
void ForPieces(const PathSegment& s, const PathProjection& pr, int arcPieces, F&& piece) {
    if (s.kind != PathSegment::Arc) {
        piece(pr.ToPixel(s.start), pr.ToPixel(s.end));
        return;
    }
    QPointF a = pr.ToPixel(s.start);
    for (int i = 1; i <= arcPieces; ++i) {
        const QPointF b = pr.ToPixel(s.At(double(i) / arcPieces));
        piece(a, b);
        a = b;
    }
}

// Takes the larger of the start and end radii, so an arc whose radius changes is bounded by its
// outer radius.
double ArcRadius(const PathSegment& s) {
    return std::max(s.StartRadius(), s.EndRadius());
}

// True when the arc's whole circle lies outside the area (by its projected centre and radius).
bool ArcOutside(const PathSegment& s, const PathProjection& pr, const QRectF& area) {
    const QPointF c = pr.ToPixel(s.centre);
    const double r = ArcRadius(s) * pr.scale * 1.5 + kCullMarginPx;
    return c.x() + r < area.left() || c.x() - r > area.right() || c.y() + r < area.top() ||
           c.y() - r > area.bottom();
}

// Clamping t to [0,1] measures the distance to the nearest endpoint when p lies beyond the ends. A
// zero-length piece measures the distance to a.
double DistanceToLine(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF d = b - a;
    const double len2 = QPointF::dotProduct(d, d);
    double t = len2 > 0 ? QPointF::dotProduct(p - a, d) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF q = a + d * t - p;
    return std::hypot(q.x(), q.y());
}
}  // namespace

QPointF PathProjection::Plane(const PathPoint& p) const {
    switch (view) {
        case XZ:
            return {p.x, p.z};
        case YZ:
            return {p.y, p.z};
        case Isometric:
            return {(p.x - p.y) * kCos30, (p.x + p.y) * kSin30 + p.z};
        default:
            return {p.x, p.y};
    }
}

QPointF PathProjection::ToPixel(const PathPoint& p) const {
    const QPointF q = Plane(p);
    // Plane y is negated because screen y grows downward.
    return {origin.x() + q.x() * scale, origin.y() - q.y() * scale};
}

QPointF PathProjection::FromPixel(const QPointF& pixel) const {
    return {(pixel.x() - origin.x()) / scale, (origin.y() - pixel.y()) / scale};
}

// Bit a of corner picks the max or min on axis a, so all eight box corners are projected and their
// 2-D bounds taken. An axis with zero span does not limit the scale. For example, with a 200×100
// area, a 10 px margin and spans of 90×40, w = 180 and h = 80, so the scale is min(2, 2) = 2.
void PathProjection::Fit(const PathExtents& extents, const QRectF& area, double marginPx) {
    if (extents.empty) {
        scale = 1;
        origin = area.center();
        return;
    }
    double left = 0, right = 0, bottom = 0, top = 0;
    for (int corner = 0; corner < 8; ++corner) {
        PathPoint p;
        for (int a = 0; a < 3; ++a)
            p[a] = (corner >> a) & 1 ? extents.max[a] : extents.min[a];
        const QPointF q = Plane(p);
        if (corner == 0 || q.x() < left) left = q.x();
        if (corner == 0 || q.x() > right) right = q.x();
        if (corner == 0 || q.y() < bottom) bottom = q.y();
        if (corner == 0 || q.y() > top) top = q.y();
    }
    const double w = std::max(1.0, area.width() - 2 * marginPx);
    const double h = std::max(1.0, area.height() - 2 * marginPx);
    const double spanX = right - left;
    const double spanY = top - bottom;
    if (spanX <= 0 && spanY <= 0)
        scale = 1;
    else
        scale = std::min(spanX > 0 ? w / spanX : kMaxScale, spanY > 0 ? h / spanY : kMaxScale);
    scale = std::clamp(scale, kMinScale, kMaxScale);
    const QPointF c = area.center();
    origin = {c.x() - (left + right) / 2 * scale, c.y() + (bottom + top) / 2 * scale};
}

// Finds the plane point under the pixel at the old scale, then solves the origin so that point
// stays under the pixel.
void PathProjection::ZoomAround(const QPointF& pixel, double factor) {
    const double next = std::clamp(scale * factor, kMinScale, kMaxScale);
    const QPointF under = FromPixel(pixel);
    scale = next;
    origin = {pixel.x() - under.x() * scale, pixel.y() + under.y() * scale};
}

// A chord spanning angle step on radius r strays r(1−cos(step/2)) from the arc; setting that to
// the tolerance gives this step. For example, with a tolerance of 0.5 px and r = 100 px, step ≈
// 0.2 rad, so a half turn needs 16 pieces. An arc no bigger than the tolerance gets one piece.
int PathPainter::ArcPieces(const PathSegment& arc, const PathProjection& projection) {
    const double rpx = ArcRadius(arc) * projection.scale;
    const double sweep = std::fabs(arc.sweep);
    if (rpx <= kArcTolerancePx) return 1;
    const double step = 2 * std::acos(1 - kArcTolerancePx / rpx);
    return std::clamp(static_cast<int>(std::ceil(sweep / step)), 1, kMaxArcPieces);
}

void PathPainter::Paint(QPainter& painter, const PlanPath& path, const PathProjection& projection,
                        const QRectF& area, int highlightRow) {
    LineBatch batch(area);
    for (const PathSegment& s : path.segments) {
        const Style style = StyleOf(s);
        if (s.kind == PathSegment::Arc) {
            // An arc whose whole circle is off the area is skipped, and the run it would have
            // joined is broken.
            if (ArcOutside(s, projection, area)) {
                batch.Break();
                continue;
            }
            ForPieces(s, projection, ArcPieces(s, projection),
                      [&](const QPointF& a, const QPointF& b) { batch.Piece(style, a, b); });
        } else {
            batch.Piece(style, projection.ToPixel(s.start), projection.ToPixel(s.end));
        }
    }
    batch.Flush();

    painter.save();
    // Width 0 gives a cosmetic one-pixel pen.
    QPen rapid(kRapidColor, 0, Qt::DashLine);
    painter.setPen(rapid);
    painter.drawLines(batch.Lines(kRapid));
    painter.setPen(QPen(kFeedColor, 0));
    painter.drawLines(batch.Lines(kFeed));
    painter.setPen(QPen(kRefusedColor, kRefusedWidth));
    painter.drawLines(batch.Lines(kRefused));

    // A row of 0 or less means no highlight. The row's segments are taken as one consecutive block
    // from its first segment.
    const int first = highlightRow > 0 ? path.FirstSegmentOfRow(highlightRow) : -1;
    if (first >= 0) {
        QVector<QLineF> lines;
        for (size_t i = size_t(first); i < path.segments.size() && path.segments[i].row == highlightRow;
             ++i) {
            const PathSegment& s = path.segments[i];
            const int pieces = s.kind == PathSegment::Arc ? ArcPieces(s, projection) : 1;
            ForPieces(s, projection, pieces,
                      [&](const QPointF& a, const QPointF& b) { lines.append(QLineF(a, b)); });
        }
        painter.setPen(QPen(kHighlightColor, kHighlightWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLines(lines);
    }
    painter.restore();
}

// best starts at the hit tolerance, so only pieces within it count. Because the test is <=, a
// later segment wins a tie. Answers 0 when nothing is close enough.
int PathPainter::RowAt(const PlanPath& path, const PathProjection& projection, const QPointF& pixel) {
    double best = kHitTolerancePx;
    int row = 0;
    for (const PathSegment& s : path.segments) {
        // Arc pieces are capped at kHitArcPieces to bound the work of a hit test.
        const int pieces = s.kind == PathSegment::Arc ? std::min(ArcPieces(s, projection), kHitArcPieces) : 1;
        ForPieces(s, projection, pieces, [&](const QPointF& a, const QPointF& b) {
            const double d = DistanceToLine(pixel, a, b);
            if (d <= best) {
                best = d;
                row = s.row;
            }
        });
    }
    return row;
}
