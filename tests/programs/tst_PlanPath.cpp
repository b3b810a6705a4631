/*
 * Tests BuildPlanPath, which turns numbered, comma-separated program rows into rapid, feed, arc
 * and refused path segments, together with ReadPlanNumber and PlanPath::FirstSegmentOfRow. Each
 * segments_data row gives bare program lines, which Program numbers from 1 and joins with CR LF.
 * segments then builds the path and compares each segment's kind, row, ends, its point at At(0.5)
 * and, for arcs, centre and sweep, all within kEps. The other slots check refused arcs and their
 * reasons, counts of codes that are not drawn, the stop at END, extents that include an arc's
 * bulge, the number-reading rules and row lookup.
 */
#include <QtTest>
#include <cmath>

#include "programs/PlanPath.h"

namespace {
// Absolute tolerance per axis. It is tight, so arc points computed through trigonometry must match
// the expected values almost exactly.
constexpr double kEps = 1e-9;
constexpr double kPi = 3.14159265358979323846;
// Equals cos 45°, so 10 * kR2 is each coordinate of the point halfway along a quarter arc of
// radius 10 centred on the origin.
const double kR2 = std::sqrt(0.5);

// One expected segment: kind, row, start, end, the point halfway (t = 0.5) and, for arcs, centre
// and sweep.
struct Seg {
    PathSegment::Kind kind;
    int row;
    PathPoint start;
    PathPoint end;
    PathPoint mid;
    // Centre and sweep stay zero for straight segments and are compared only for arcs.
    PathPoint centre = {};
    // Signed sweep in radians, as the tables use it: negative for G02 and positive for G03, e.g.
    // -kPi for a clockwise half circle.
    double sweep = 0;
};
using Segs = QList<Seg>;

PathPoint P(double x, double y, double z = 0) {
    return PathPoint{x, y, z};
}

// Builds an expected straight segment whose halfway point is the average of its two ends.
Seg Line(PathSegment::Kind kind, int row, PathPoint a, PathPoint b) {
    return {kind, row, a, b, P((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2)};
}

// An arc's halfway point lies on the circle, not on the chord, so the caller gives it explicitly.
Seg ArcSeg(int row, PathPoint a, PathPoint b, PathPoint mid, PathPoint centre, double sweep) {
    return {PathSegment::Arc, row, a, b, mid, centre, sweep};
}

bool Near(const PathPoint& a, const PathPoint& b) {
    return std::fabs(a.x - b.x) < kEps && std::fabs(a.y - b.y) < kEps && std::fabs(a.z - b.z) < kEps;
}

QByteArray Show(const PathPoint& p) {
    return QByteArray::number(p.x, 'g', 12) + "," + QByteArray::number(p.y, 'g', 12) + "," +
           QByteArray::number(p.z, 'g', 12);
}

// Prefixes each line with its 1-based row number and a comma and ends it with CR LF, e.g.
// {"G00,10,,,,,,"} gives "1,G00,10,,,,,,\r\n". Expected rows are therefore list index plus one.
QString Program(const QStringList& lines) {
    QString text;
    for (int i = 0; i < lines.size(); ++i)
        text += QString::number(i + 1) + QLatin1Char(',') + lines.at(i) + QStringLiteral("\r\n");
    return text;
}
}  // namespace

// Lets Segs be stored in a QTest data column.
Q_DECLARE_METATYPE(Seg)

class TestPlanPath : public QObject {
    Q_OBJECT
private slots:
    void segments_data();
    void segments();
    void refusedAndNotDrawn();
    void extentsIncludeArcBulge();
    void numbersReadAsTheControllerReads_data();
    void numbersReadAsTheControllerReads();
    void rowLookup();
};

void TestPlanPath::segments_data() {
    using K = PathSegment;
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Segs>("expected");

    // Empty fields keep the previous axis value. "abc" in X is not taken as a value either, so row
    // 3 keeps X at 10 and only moves Z.
    QTest::newRow("absolute rapid and feed, empty axes keep their value")
        << QStringList{"G00,10,,,,,,", "G01,,5,2,,,,", "G01,abc,,-1,,,,"}
        << Segs{Line(K::Rapid, 1, P(0, 0), P(10, 0)), Line(K::Feed, 2, P(10, 0), P(10, 5, 2)),
                Line(K::Feed, 3, P(10, 5, 2), P(10, 5, -1))};
    // G91 and G90 rows draw nothing, so segments come from rows 2, 3 and 5. In incremental mode
    // row 3 adds 1 to X (1 → 2). After G90, row 5 sets Y to 0 as an absolute value.
    QTest::newRow("incremental after G91, absolute again after G90")
        << QStringList{"G91,,,,,,,", "G01,1,2,3,,,,", "G01,1,,,,,,", "G90,,,,,,,", "G01,,0,,,,,"}
        << Segs{Line(K::Feed, 2, P(0, 0), P(1, 2, 3)), Line(K::Feed, 3, P(1, 2, 3), P(2, 2, 3)),
                Line(K::Feed, 5, P(2, 2, 3), P(2, 0, 3))};
    // A chord of 10 with radius 5 puts the centre at (5,0). Going clockwise from (0,0) to (10,0)
    // passes over the top, through (5,5).
    QTest::newRow("XY clockwise half circle by radius")
        << QStringList{"G02,10,0,,5,,,"} << Segs{ArcSeg(1, P(0, 0), P(10, 0), P(5, 5), P(5, 0), -kPi)};
    // From (10,0) to (0,10), radius 10 allows centres (0,0) and (10,10). A positive radius picks
    // (0,0), giving the quarter sweep π/2 with its midpoint at 45°.
    QTest::newRow("XY counter-clockwise quarter by positive radius: the shorter arc")
        << QStringList{"G00,10,0,,,,,", "G03,0,10,,10,,,"}
        << Segs{Line(K::Rapid, 1, P(0, 0), P(10, 0)),
                ArcSeg(2, P(10, 0), P(0, 10), P(10 * kR2, 10 * kR2), P(0, 0), kPi / 2)};
    // A negative radius picks centre (10,10). The start sits at angle -π/2 from it, and adding
    // half of 1.5π lands at π/4, giving the expected midpoint.
    QTest::newRow("negative radius: the longer arc")
        << QStringList{"G00,10,0,,,,,", "G03,0,10,,-10,,,"}
        << Segs{Line(K::Rapid, 1, P(0, 0), P(10, 0)),
                ArcSeg(2, P(10, 0), P(0, 10), P(10 + 10 * kR2, 10 + 10 * kR2), P(10, 10), 1.5 * kPi)};
    // In the XZ plane a clockwise arc from (0,0,0) to (10,0,0) dips to z = -5 at its midpoint.
    QTest::newRow("XZ clockwise seen from +Y")
        << QStringList{"G02,10,,0,5,,,"} << Segs{ArcSeg(1, P(0, 0), P(10, 0), P(5, 0, -5), P(5, 0), -kPi)};
    // K5 is the Z offset of the centre from the start, giving centre (0,0,5). The
    // counter-clockwise half turn in YZ passes (0,5,5).
    QTest::newRow("YZ counter-clockwise by centre K")
        << QStringList{"G03,,0,10,K5,,,"}
        << Segs{ArcSeg(1, P(0, 0, 0), P(0, 0, 10), P(0, 5, 5), P(0, 0, 5), kPi)};
    // An end equal to the start, with centre offset I-10, makes a full clockwise circle of sweep
    // -2π around (0,0). Its midpoint is the opposite point (-10,0).
    QTest::newRow("full circle with the centre form")
        << QStringList{"G00,10,0,,,,,", "G02,10,0,,I-10,,,"}
        << Segs{Line(K::Rapid, 1, P(0, 0), P(10, 0)),
                ArcSeg(2, P(10, 0), P(10, 0), P(-10, 0), P(0, 0), -2 * kPi)};
    // Under G91 both the end and the I/J centre are offsets from the start (1,1): the end is
    // (-1,3) and the centre (-1,1). That gives a radius-2 quarter arc on row 3, since the G91 row
    // draws nothing.
    QTest::newRow("incremental arc with centre I and J")
        << QStringList{"G00,1,1,,,,,", "G91,,,,,,,", "G03,-2,2,,I-2J0,,,"}
        << Segs{Line(K::Rapid, 1, P(0, 0), P(1, 1)),
                ArcSeg(3, P(1, 1), P(-1, 3), P(-1 + 2 * kR2, 1 + 2 * kR2), P(-1, 1), kPi / 2)};
}

void TestPlanPath::segments() {
    QFETCH(QStringList, lines);
    QFETCH(Segs, expected);
    const PlanPath path = BuildPlanPath(Program(lines));
    // The segment count must match exactly, and none of these rows may be refused.
    QCOMPARE(path.segments.size(), size_t(expected.size()));
    QVERIFY(path.refused.empty());
    for (int i = 0; i < expected.size(); ++i) {
        const PathSegment& s = path.segments[size_t(i)];
        const Seg& e = expected.at(i);
        QCOMPARE(int(s.kind), int(e.kind));
        QCOMPARE(s.row, e.row);
        QVERIFY2(Near(s.start, e.start), Show(s.start));
        QVERIFY2(Near(s.end, e.end), Show(s.end));
        // At(0.5) must follow the arc itself, halfway along the sweep, and At(1) must land exactly
        // on the end point.
        QVERIFY2(Near(s.At(0.5), e.mid), Show(s.At(0.5)));
        QVERIFY2(Near(s.At(1), e.end), Show(s.At(1)));
        if (e.kind != PathSegment::Arc) continue;
        QVERIFY2(Near(s.centre, e.centre), Show(s.centre));
        QVERIFY2(std::fabs(s.sweep - e.sweep) < kEps, QByteArray::number(s.sweep));
    }
}

void TestPlanPath::refusedAndNotDrawn() {
    // Refused arcs become straight segments to where the line ends and are listed with the reason;
    // other codes are counted; END ends the reading.
    const PlanPath path = BuildPlanPath(Program({
        "G02,10,0,,2,,,",    // radius too short for the chord
        "M03,,,,,1,,",       // not drawn
        "G02,1,2,3,5,,,",    // three axes: the arc check refuses it
        "G03,0,0,,I5K1,,,",  // centre on an axis that does not move
        "G04,,,,,,,100",     // not drawn
        "M03,,,,,,,",        // not drawn, counted twice
        "G03,5,5,,I1,,,",    // centre not at the same distance from both ends
        "END,,,,,,,",        // the end
        "G01,99,99,99,,,,",  // never read
    }));
    // endRow is the END row, and row 9 after it yields nothing. drawnLines counts the four arc
    // rows, refused ones included. The M03 and G04 rows make no segment.
    QCOMPARE(path.endRow, 8);
    QCOMPARE(path.drawnLines, 4);
    QCOMPARE(path.segments.size(), size_t(4));
    for (const PathSegment& s : path.segments)
        QCOMPARE(s.kind, PathSegment::Refused);
    // Each refused segment still moves the position: segment 1 ends at (1,2,3) and segment 2
    // starts there.
    QVERIFY(Near(path.segments[0].end, P(10, 0)));
    QVERIFY(Near(path.segments[1].end, P(1, 2, 3)));
    QVERIFY(Near(path.segments[2].start, P(1, 2, 3)));
    // Row 7's empty Z keeps the 3 reached on row 3.
    QVERIFY(Near(path.segments[3].end, P(5, 5, 3)));
    QCOMPARE(path.refused.size(), size_t(4));
    QCOMPARE(path.refused[0].row, 1);
    // Row 1's reason is only checked for a substring, rows 3 and 4 are compared in full, and row
    // 7's text is not checked.
    QVERIFY(path.refused[0].reason.contains(QStringLiteral("半径")));
    QCOMPARE(path.refused[1].row, 3);
    QCOMPARE(path.refused[1].reason,
             QStringLiteral("円弧補間の座標指定は２軸です。１軸以下や３軸の指定は不正です。"));
    QCOMPARE(path.refused[2].row, 4);
    QCOMPARE(path.refused[2].reason, QStringLiteral("中心座標の軸指定と駆動軸指定が一致していません。"));
    QCOMPARE(path.refused[3].row, 7);
    // Keyed by the code text, with one count per row that uses the code.
    const std::map<QString, int> notDrawn{{QStringLiteral("M03"), 2}, {QStringLiteral("G04"), 1}};
    QCOMPARE(path.notDrawn, notDrawn);
    // Refused segments also count toward the extents.
    QCOMPARE(path.extents.max.x, 10.0);
}

// The extents must include the top of the half circle at y = 5, not only its end points; y = -1
// comes from the G01 row.
void TestPlanPath::extentsIncludeArcBulge() {
    // The half circle rises to y = 5 between two points on y = 0.
    const PlanPath path = BuildPlanPath(Program({"G02,10,0,,5,,,", "G01,10,-1,,,,,"}));
    QVERIFY(!path.extents.empty);
    QVERIFY(Near(path.extents.min, P(0, -1)));
    QVERIFY(Near(path.extents.max, P(10, 5)));
}

// Leading blanks and hexadecimal are accepted. Trailing blanks, doubled signs, letters, "inf",
// empty text, full-width digits and text of 33 characters are refused.
void TestPlanPath::numbersReadAsTheControllerReads_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "12.5" << true << 12.5;
    QTest::newRow("sign and exponent") << "-1e-3" << true << -0.001;
    QTest::newRow("plus sign") << "+.5" << true << 0.5;
    QTest::newRow("blank before") << "  7" << true << 7.0;
    QTest::newRow("blank after") << "7 " << false << 0.0;
    QTest::newRow("hexadecimal") << "0x10" << true << 16.0;
    QTest::newRow("two signs") << "+-1" << false << 0.0;
    QTest::newRow("letters") << "1a" << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("33 characters") << QString(33, QLatin1Char('1')) << false << 0.0;
    QTest::newRow("full-width digit") << QStringLiteral("１") << false << 0.0;
}

void TestPlanPath::numbersReadAsTheControllerReads() {
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(double, value);
    double v = 0;
    QCOMPARE(ReadPlanNumber(text, v), read);
    // The output value is compared only when reading succeeded.
    if (read) QCOMPARE(v, value);
}

// Segments 0, 1 and 2 come from rows 1, 3 and 4. Row 2 (M03) draws nothing and row 9 does not
// exist, so both give -1.
void TestPlanPath::rowLookup() {
    const PlanPath path = BuildPlanPath(Program({"G01,1,,,,,,", "M03,,,,,,,", "G01,2,,,,,,", "G01,3,,,,,,"}));
    QCOMPARE(path.FirstSegmentOfRow(3), 1);
    QCOMPARE(path.FirstSegmentOfRow(2), -1);
    QCOMPARE(path.FirstSegmentOfRow(9), -1);
}

QTEST_GUILESS_MAIN(TestPlanPath)
#include "tst_PlanPath.moc"
