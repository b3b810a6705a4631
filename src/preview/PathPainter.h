#pragma once

#include <QPointF>
#include <QRectF>

#include "programs/PlanPath.h"

class QPainter;

// How the path lies on the screen: one of four views, a scale (pixels per program unit) and where
// the views' origin falls in pixels. Screen y grows downwards, the view's second axis upwards.
struct PathProjection {
    enum View { XY, XZ, YZ, Isometric };
    View view = XY;
    double scale = 1;
    QPointF origin;  // pixel position of (0, 0) in the view

    // The view's two coordinates of a point (before scaling).
    QPointF Plane(const PathPoint& p) const;
    QPointF ToPixel(const PathPoint& p) const;
    // The plane coordinates under a pixel.
    QPointF FromPixel(const QPointF& pixel) const;
    // Scale and origin that show the extents whole inside `area`, less a margin.
    void Fit(const PathExtents& extents, const QRectF& area, double marginPx);
    // Zooms by `factor` keeping the point under `pixel` where it is.
    void ZoomAround(const QPointF& pixel, double factor);
};

// Paints a path and finds what lies under a pixel. Only what falls inside the area is drawn; runs of
// pieces shorter than a pixel merge into one line, and arcs get as many pieces as their size on
// screen needs, so that a full repaint of a large program costs about one line a pixel of path.
class PathPainter {
public:
    static constexpr double kArcTolerancePx = 0.25;  // greatest gap between an arc and its chords
    static constexpr int kMaxArcPieces = 2048;
    static constexpr double kHitTolerancePx = 6;

    // The whole path (rapid moves dashed, feed moves and arcs solid, refused lines red), then the
    // segments of `highlightRow` over it.
    static void Paint(QPainter& painter, const PlanPath& path, const PathProjection& projection,
                      const QRectF& area, int highlightRow);
    // The row of the segment nearest to `pixel` within kHitTolerancePx, else 0.
    static int RowAt(const PlanPath& path, const PathProjection& projection, const QPointF& pixel);
    // Number of pieces an arc gets at this projection.
    static int ArcPieces(const PathSegment& arc, const PathProjection& projection);
};
