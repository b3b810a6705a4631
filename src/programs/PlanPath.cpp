/*
 * Builds a drawable tool path from program text: BuildPlanPath splits the text into lines and
 * comma fields and feeds them in order to a PlanPathBuilder, which keeps the current position and
 * the absolute or incremental mode between lines. G00 and G01 become straight segments, G02 and
 * G03 arcs given by a radius or by I/J/K centre offsets, and an arc that cannot be built becomes a
 * Refused segment with a reason; other codes are only counted in notDrawn. Every segment widens
 * the path's extents, and END, M02 or M30 records endRow and stops the feed. Take hands the result
 * over and resets the builder.
 */
#include "programs/PlanPath.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "programs/CPlanGrid.h"
#include "programs/CTranslator742.h"
#include "programs/ProgramFile.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr int kMaxNumberChars = 32;  // the simulator reads no longer number
// A radius shorter than half the chord by less than this (relative) still reaches: rounding.
constexpr double kReachTolerance = 1e-9;
// The centre form's end may lie this far off the start's circle (relative to the radius, at
// least kCentreToleranceMm) before the arc counts as one the centre cannot reach.
constexpr double kCentreTolerance = 1e-3;
constexpr double kCentreToleranceMm = 1e-3;
// Start and end closer than this are one point: with a centre, a full circle.
constexpr double kSamePoint = 1e-12;

// Reason texts stored with the row in refused.
const QString kReasonRadiusShort = QStringLiteral("半径が終点まで届きません");
const QString kReasonRadiusZero = QStringLiteral("半径 0 または始点と終点が同じです");
const QString kReasonCentre = QStringLiteral("中心から始点と終点までの距離が違います");
const QString kReasonNoCentre = QStringLiteral("中心座標を読めません");

bool IsSpace(char16_t c) {
    // Space plus tab, LF, VT, FF and CR.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

double Angle(double u, double v) {
    return std::atan2(v, u);
}

// Angle from a0 to a1 turning counter-clockwise (ccw) or clockwise: in (0, 2 pi], signed.
double Sweep(double a0, double a1, bool ccw) {
    // Example: a0 = 3, a1 = 1, counter-clockwise gives -2, which fmod leaves at -2 and the next
    // line lifts to 2 pi - 2, about 4.28.
    double s = ccw ? a1 - a0 : a0 - a1;
    s = std::fmod(s, kTwoPi);
    if (s < 0) s += kTwoPi;
    // Equal angles give 0 here and so a whole turn, never a zero sweep.
    if (s <= 0) s = kTwoPi;
    return ccw ? s : -s;
}

}  // namespace

bool ReadPlanNumber(QStringView text, double& value) {
    const qsizetype n = text.size();
    // The length limit counts leading blanks and sign too.
    if (n == 0 || n > kMaxNumberChars) return false;
    char buf[kMaxNumberChars + 1];
    qsizetype i = 0;
    while (i < n && IsSpace(text[i].unicode()))
        ++i;
    bool negative = false;
    // Only one sign is taken; a second one fails on the check below.
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int len = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7F) return false;
        // Trailing blanks are copied as well, so from_chars stops before them and the end check
        // rejects the text.
        buf[len++] = static_cast<char>(c);
    }
    if (len == 0 || buf[0] == '+' || buf[0] == '-') return false;
    const char* first = buf;
    const char* last = buf + len;
    std::chars_format format = std::chars_format::general;
    // from_chars in hex mode takes no "0x", so the prefix is skipped by hand: "0x1A" reads as 26.
    // len > 2 makes sure at least one digit follows.
    if (len > 2 && buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X')) {
        first += 2;
        format = std::chars_format::hex;
        if (*first == '+' || *first == '-') return false;
    }
    double v = 0;
    const auto result = std::from_chars(first, last, v, format);
    // Also rejects "inf" and "nan", which from_chars accepts.
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(v)) return false;
    value = negative ? -v : v;
    return true;
}

double PathSegment::StartRadius() const {
    return std::hypot(start[first] - centre[first], start[second] - centre[second]);
}

double PathSegment::EndRadius() const {
    return std::hypot(end[first] - centre[first], end[second] - centre[second]);
}

PathPoint PathSegment::At(double t) const {
    PathPoint p;
    if (kind != Arc) {
        p.x = start.x + (end.x - start.x) * t;
        p.y = start.y + (end.y - start.y) * t;
        p.z = start.z + (end.z - start.z) * t;
        return p;
    }
    // The ends are returned exactly, without trigonometric rounding.
    if (t >= 1) return end;
    if (t <= 0) return start;
    // The radius moves linearly from the start's to the end's, so an end slightly off the start's
    // circle gives a gentle spiral that still lands on the end.
    const double r = StartRadius() + (EndRadius() - StartRadius()) * t;
    const double a = Angle(start[first] - centre[first], start[second] - centre[second]) + sweep * t;
    // The axis outside the plane keeps the start's value for every t below 1.
    p = start;
    p[first] = centre[first] + r * std::cos(a);
    p[second] = centre[second] + r * std::sin(a);
    return p;
}

void PathExtents::Add(const PathPoint& p) {
    if (empty) {
        // The first point sets both corners.
        min = max = p;
        empty = false;
        return;
    }
    for (int a = 0; a < 3; ++a) {
        min[a] = std::min(min[a], p[a]);
        max[a] = std::max(max[a], p[a]);
    }
}

int PlanPath::FirstSegmentOfRow(int row) const {
    // The binary search relies on segments being pushed in rising row order, as BuildPlanPath
    // feeds them; rows without a segment, such as G90 lines, give -1.
    const auto it = std::lower_bound(segments.begin(), segments.end(), row,
                                     [](const PathSegment& s, int r) { return s.row < r; });
    return it != segments.end() && it->row == row ? static_cast<int>(it - segments.begin()) : -1;
}

bool PlanPathBuilder::AddLine(int row, const QStringView* fields, int fieldCount) {
    if (Ended()) return false;
    QStringView f[kFields];
    // Fields beyond fieldCount stay empty views, so a short line reads as one with empty trailing
    // fields.
    for (int c = 0; c < kFields && c < fieldCount; ++c)
        f[c] = fields[c];
    // An empty line is skipped as the controller skips it.
    bool blank = true;
    for (int c = 0; c < kFields && blank; ++c)
        blank = f[c].isEmpty();
    // A line of only commas is not skipped: it goes on and is counted in notDrawn under the empty
    // code.
    if (blank && fieldCount <= 1) return true;
    const QStringView code = f[PlanCode::Code];
    if (code == u"END" || code == u"M02" || code == u"M30") {
        mPath.endRow = row;
        // Returning false stops BuildPlanPath's loop.
        return false;
    }
    if (code == u"G90") {
        mAbsolute = true;
    } else if (code == u"G91") {
        mAbsolute = false;
    } else if (code == u"G00") {
        AddMove(row, PathSegment::Rapid, f);
    } else if (code == u"G01") {
        AddMove(row, PathSegment::Feed, f);
    } else if (code == u"G02" || code == u"G03") {
        AddArc(row, code == u"G02", f);
    } else {
        ++mPath.notDrawn[code.toString()];
    }
    return true;
}

void PlanPathBuilder::AddMove(int row, PathSegment::Kind kind, const QStringView* f) {
    PathSegment s;
    s.start = mPos;
    s.end = mPos;
    for (int a = 0; a < 3; ++a) {
        double v = 0;
        // An empty or unreadable axis keeps the current value; in G91 mode "5" at x = 10 gives 15.
        if (ReadPlanNumber(f[PlanCode::X + a], v)) s.end[a] = mAbsolute ? v : mPos[a] + v;
    }
    s.row = row;
    s.kind = kind;
    ++mPath.drawnLines;
    mPath.extents.Add(s.start);
    mPath.extents.Add(s.end);
    mPos = s.end;
    mPath.segments.push_back(s);
}

void PlanPathBuilder::Refuse(int row, const PathPoint& target, const QString& reason) {
    PathSegment s;
    s.start = mPos;
    s.end = target;
    s.row = row;
    s.kind = PathSegment::Refused;
    ++mPath.drawnLines;
    mPath.extents.Add(s.start);
    mPath.extents.Add(s.end);
    // The position still moves to the target, so later lines go on from where the program expects.
    mPos = target;
    mPath.segments.push_back(s);
    mPath.refused.push_back({row, reason});
}

void PlanPathBuilder::AddArc(int row, bool clockwise, const QStringView* f) {
    PathPoint target = mPos;
    for (int a = 0; a < 3; ++a) {
        double v = 0;
        if (ReadPlanNumber(f[PlanCode::X + a], v)) target[a] = mAbsolute ? v : mPos[a] + v;
    }
    QStringList fields;
    for (int c = 0; c < kFields; ++c)
        fields << f[c].toString();
    int errCol = 0;
    QString message;
    // A fault reported by ProgramFile::ArcFault is drawn as refused with that message.
    if (ProgramFile::ArcFault(fields, errCol, message)) {
        Refuse(row, target, message);
        return;
    }
    // The plane: the two axes the line names, ordered so that counter-clockwise is positive seen
    // from the third.
    bool named[3];
    for (int a = 0; a < 3; ++a)
        named[a] = CPlanGrid::IsNumber(fields.at(PlanCode::X + a));
    int first = 0;
    int second = 1;
    // With Y not named the plane is ZX and with X not named YZ; otherwise XY.
    if (!named[1]) {
        first = 2;  // XZ
        second = 0;
    } else if (!named[0]) {
        first = 1;  // YZ
        second = 2;
    }
    const double u0 = mPos[first];
    const double v0 = mPos[second];
    const double u1 = target[first];
    const double v1 = target[second];
    const bool ccw = !clockwise;
    PathSegment s;
    s.start = mPos;
    s.end = target;
    s.row = row;
    s.kind = PathSegment::Arc;
    s.first = static_cast<uint8_t>(first);
    s.second = static_cast<uint8_t>(second);
    s.centre = mPos;
    const QStringView r = f[PlanCode::R];
    double radius = 0;
    if (CPlanGrid::IsNumber(fields.at(PlanCode::R))) {
        ReadPlanNumber(r.trimmed(), radius);
        const double du = u1 - u0;
        const double dv = v1 - v0;
        const double chord = std::hypot(du, dv);
        const double rr = std::fabs(radius);
        if (chord <= kSamePoint || rr == 0) {
            Refuse(row, target, kReasonRadiusZero);
            return;
        }
        const double half = chord / 2;
        // A radius short by up to 1e-9 times max(1, radius) still counts as reaching; h is then
        // clamped to 0.
        if (half - rr > kReachTolerance * std::max(1.0, rr)) {
            Refuse(row, target, kReasonRadiusShort);
            return;
        }
        const double h = std::sqrt(std::max(0.0, rr * rr - half * half));
        // Left of the chord for a short counter-clockwise arc; the other side for clockwise or a
        // long arc.
        const double side = (ccw == (radius > 0)) ? 1.0 : -1.0;
        const double cu = u0 + du / 2 - side * h * dv / chord;
        const double cv = v0 + dv / 2 + side * h * du / chord;
        s.centre[first] = cu;
        s.centre[second] = cv;
        const double a0 = Angle(u0 - cu, v0 - cv);
        const double a1 = Angle(u1 - cu, v1 - cv);
        s.sweep = Sweep(a0, a1, ccw);
        // A half circle: both sides give the same centre; the sweep is exactly half a turn.
        if (h == 0) s.sweep = ccw ? kPi : -kPi;
    } else {
        double offset[3] = {0, 0, 0};
        static const char16_t kLetters[3] = {u'I', u'J', u'K'};
        int found = 0;
        for (int a = 0; a < 3; ++a) {
            // Only the first occurrence of each letter is read; its value runs up to the next I, J
            // or K, so "I5J0" gives offsets 5 and 0.
            const qsizetype at = r.indexOf(QChar(kLetters[a]));
            if (at < 0) continue;
            qsizetype stop = at + 1;
            while (stop < r.size() && r[stop] != u'I' && r[stop] != u'J' && r[stop] != u'K')
                ++stop;
            if (!ReadPlanNumber(r.mid(at + 1, stop - at - 1), offset[a])) {
                Refuse(row, target, kReasonNoCentre);
                return;
            }
            ++found;
        }
        if (found == 0) {
            Refuse(row, target, kReasonNoCentre);
            return;
        }
        // Offsets are taken from the start point; an offset on the third axis is read but plays no
        // part.
        const double cu = u0 + offset[first];
        const double cv = v0 + offset[second];
        const double r0 = std::hypot(u0 - cu, v0 - cv);
        const double r1 = std::hypot(u1 - cu, v1 - cv);
        if (r0 == 0) {
            Refuse(row, target, kReasonRadiusZero);
            return;
        }
        // Example: r0 = 10 allows a radius difference of up to 0.01.
        if (std::fabs(r1 - r0) > std::max(kCentreToleranceMm, kCentreTolerance * r0)) {
            Refuse(row, target, kReasonCentre);
            return;
        }
        s.centre[first] = cu;
        s.centre[second] = cv;
        // With a centre, an end on the start point is a full turn in the arc's direction.
        const bool full = std::hypot(u1 - u0, v1 - v0) <= kSamePoint;
        s.sweep =
            full ? (ccw ? kTwoPi : -kTwoPi) : Sweep(Angle(u0 - cu, v0 - cv), Angle(u1 - cu, v1 - cv), ccw);
    }
    ++mPath.drawnLines;
    mPath.extents.Add(s.start);
    mPath.extents.Add(s.end);
    // The arc's own extremes: where it crosses the quarter turns of its circle.
    const double a0 = Angle(s.start[first] - s.centre[first], s.start[second] - s.centre[second]);
    // a0 lies within -pi..pi and the sweep within one turn either way, so the arc's angles stay
    // within -3 pi..3 pi and q from -8 to 8 covers every quarter turn it crosses.
    for (int q = -8; q <= 8; ++q) {
        const double a = q * kPi / 2;
        const double t = (a - a0) / s.sweep;
        if (t > 0 && t < 1) mPath.extents.Add(s.At(t));
    }
    mPos = target;
    mPath.segments.push_back(s);
}

PlanPath PlanPathBuilder::Take() {
    // The builder starts over at the origin in absolute mode for the next text.
    PlanPath p = std::move(mPath);
    mPath = PlanPath();
    mPos = PathPoint();
    mAbsolute = true;
    return p;
}

PlanPath BuildPlanPath(const QString& text) {
    PlanPathBuilder b;
    const QStringView all(text);
    qsizetype start = 0;
    int row = 0;
    QStringView fields[PlanPathBuilder::kFields];
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0) end = all.size();
        QStringView line = all.mid(start, end - start);
        // A text ending in LF gives no extra empty row, because the loop ends once start reaches
        // the size.
        start = end + 1;
        ++row;
        // Handles both LF and CR LF line ends.
        if (line.endsWith(u'\r')) line.chop(1);
        int n = 0;
        qsizetype from = 0;
        while (n < PlanPathBuilder::kFields) {
            const qsizetype comma = line.indexOf(u',', from);
            // At most kFields fields are taken; text after the comma that ends the last of them is
            // dropped.
            fields[n++] = line.mid(from, comma < 0 ? line.size() - from : comma - from);
            if (comma < 0) break;
            from = comma + 1;
        }
        // Views left from a longer earlier line stay in fields, but AddLine reads only the first
        // n; an empty line passes 0 so it is skipped.
        if (!b.AddLine(row, fields, line.isEmpty() ? 0 : n)) break;
    }
    return b.Take();
}
