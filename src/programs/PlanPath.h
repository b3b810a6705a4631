#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

// The path a motion program describes, read the way the simulated controller reads it when it
// times a run: X, Y, Z in the program's own units (mm as the simulator takes them), absolute until
// "G91", incremental after it and back with "G90"; an axis left empty (or not a number) keeps its
// value; "END", "M02" and "M30" end the program. "G00" is a rapid move, "G01" a feed move,
// "G02"/"G03" arcs in the plane of the two axes the line names, clockwise / counter-clockwise seen
// from the positive third axis (planes as (first, second) axis: XY = (X, Y), XZ = (Z, X),
// YZ = (Y, Z)), R a radius (the shorter arc when positive, the longer when negative) or the centre
// "I"/"J"/"K" relative to the start point. An arc the editor's arc check refuses, or one whose
// radius cannot reach its end point, becomes a straight refused segment and is listed. Other codes
// draw nothing and are counted by code.
//
// Building needs no window and no grid: PlanPathBuilder takes one line's nine fields at a time, so
// a caller can build a large program in slices between events.

struct PathPoint {
    double x = 0;
    double y = 0;
    double z = 0;
    double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    double& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
};

struct PathSegment {
    enum Kind : uint8_t { Rapid, Feed, Arc, Refused };
    PathPoint start;
    PathPoint end;
    PathPoint centre;  // arcs: the centre (its third axis = the start's)
    double sweep = 0;  // arcs: radians from start to end, positive counter-clockwise in the plane
    int row = 0;       // program line (grid row), from 1
    Kind kind = Feed;
    uint8_t first = 0;  // arcs: the plane's axes (0 X, 1 Y, 2 Z)
    uint8_t second = 1;

    // A point of the segment, t from 0 (start) to 1 (end). An arc's radius runs from the start's to
    // the end's distance from the centre, so that a centre slightly off still ends on the end point.
    PathPoint At(double t) const;
    double StartRadius() const;
    double EndRadius() const;
};

struct PathRefusal {
    int row = 0;
    QString reason;
};

struct PathExtents {
    bool empty = true;
    PathPoint min;
    PathPoint max;
    void Add(const PathPoint& p);
};

struct PlanPath {
    std::vector<PathSegment> segments;  // in program order, so in row order
    std::vector<PathRefusal> refused;
    std::map<QString, int> notDrawn;  // code ("" for an empty one) -> lines not drawn
    int drawnLines = 0;               // move lines drawn (refused ones included)
    int endRow = 0;                   // the row of the "END"/"M02"/"M30" that ended it, or 0
    PathExtents extents;

    // Index of the first segment of `row`, or -1.
    int FirstSegmentOfRow(int row) const;
};

// Reads decimal numbers as the simulated controller does (the C library's reading): blanks before
// the number allowed, none after, at most 32 characters, finite values only.
bool ReadPlanNumber(QStringView text, double& value);

class PlanPathBuilder {
public:
    static constexpr int kFields = 9;

    // The line of program row `row`; fields holds its nine fields (fewer = empty). False once the
    // program has ended.
    bool AddLine(int row, const QStringView* fields, int fieldCount);
    bool Ended() const { return mPath.endRow != 0; }
    PlanPath Take();

private:
    void AddMove(int row, PathSegment::Kind kind, const QStringView* f);
    void AddArc(int row, bool clockwise, const QStringView* f);
    void Refuse(int row, const PathPoint& target, const QString& reason);

    PlanPath mPath;
    PathPoint mPos;
    bool mAbsolute = true;
};

// The whole path of a program text (lines ended by LF or CR LF; line n = row n).
PlanPath BuildPlanPath(const QString& text);
