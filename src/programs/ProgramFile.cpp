/*
 * Reads program files byte by byte before decoding any text. Read splits the bytes into lines.
 * Check refuses the first line that has a control byte, a byte outside Shift-JIS, a field count
 * other than kCols, or non-ASCII text in a used field. Only lines that pass are decoded from CP932
 * into the program text. Check keeps its first line refusal, so every later Line and End call
 * returns false with the same line and message. The grid-side helpers turn program text into shown
 * lines and back. FindFault checks those lines cell by cell with the same non-ASCII rule the file
 * check uses, then checks arcs.
 */
#include "programs/ProgramFile.h"

#include "platform/TextCodec.h"
#include "programs/CPlanGrid.h"
#include "programs/CTranslator742.h"
#include "programs/PlanFileCutter.h"

namespace ProgramFile {

namespace {
// Check::Line compares the comma count with kCols - 1, so a comma typed inside a field also makes
// a line refused.
constexpr int kCols = CTranslator742::kPlanCols;
const QString kCrLf = QStringLiteral("\r\n");

const QString kMsgArcAxes = QStringLiteral("円弧補間の座標指定は２軸です。１軸以下や３軸の指定は不正です。");
const QString kMsgArcRadius = QStringLiteral("円弧補間には半径もしくは中心座標の指定が必要です。");
const QString kMsgArcCenter = QStringLiteral("中心座標の軸指定と駆動軸指定が一致していません。");
}  // namespace

QByteArray Heading() {
    return QByteArrayLiteral("[Plan]");
}

namespace {

const QString kMsgControl =
    QStringLiteral("プログラム・ファイルの%1行目に制御文字（%2）があるため、読み込めません。");
const QString kMsgByte =
    QStringLiteral("プログラム・ファイルの%1行目に使用できない文字（%2）があるため、読み込めません。");
const QString kMsgField = QStringLiteral(
    "プログラム・ファイルの%1行目の「%2」に使用できない文字（%3）があるため、読み込めません。");
const QString kMsgBadLine = QStringLiteral("プログラム・ファイルに読み込めない行があります。（%1行目: %2）");
const QString kMsgNoProgram = QStringLiteral("プログラム・ファイルにプログラムがありません。");

// These are the Shift-JIS lead-byte ranges. FirstBadBytes names any other high byte outside
// 0xA1-0xDF as a lone bad byte.
bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool IsTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// Tab is the only byte below 0x20 let through; DEL is refused as well.
bool IsControl(unsigned char b) {
    return (b < 0x20 && b != '\t') || b == 0x7F;
}

QString BytesName(QByteArrayView bytes) {
    QStringList names;
    for (const char b : bytes)
        names << PlanCut::ByteName(b);
    return names.join(QLatin1Char(' '));
}

// A character the controller does not take, with its bytes in the file ("１ = 0x82 0x50"): a file
// saved in another encoding shows other characters than its author typed.
QString CharName(const QString& ch) {
    return ch + QStringLiteral(" = ") + BytesName(TextCodec::ToCp932(ch));
}

// The first byte of a line with a high byte that is no text: a control byte, or a byte (or byte
// pair) Shift-JIS does not hold. Empty when there is none.
QString FirstBadBytes(QByteArrayView line, bool* control) {
    const auto* data = reinterpret_cast<const unsigned char*>(line.data());
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char b = data[i];
        if (IsControl(b)) {
            *control = true;
            return PlanCut::ByteName(static_cast<char>(b));
        }
        // ASCII and the single-byte range 0xA1-0xDF stand alone. Any other high byte must open a
        // lead/trail pair, and a lead byte at the very end of the line fails.
        if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
        if (!IsLeadByte(b) || i + 1 >= size || !IsTrailByte(data[i + 1]))
            return PlanCut::ByteName(static_cast<char>(b));
        // A pair of the right shape can still be one the code page leaves unassigned.
        const QString ch = TextCodec::FromCp932(QByteArray(line.data() + i, 2));
        // The pair is named by both its bytes when it decodes to anything but one character, to
        // the replacement character, or to a character below space.
        if (ch.size() != 1 || ch.at(0) == QChar(0xFFFD) || ch.at(0).unicode() < 0x20)
            return BytesName(line.sliced(i, 2));
        // Steps over the trail byte so it is never read as a lead.
        ++i;
    }
    // An empty result means every high byte formed valid text, so Check::Line goes on to the field
    // checks.
    return QString();
}

}  // namespace

// Returns false so callers can return its result directly.
bool Check::Refuse(int lineNumber, const QString& message) {
    mProblemLine = lineNumber;
    mMessage = message;
    return false;
}

bool Check::Line(QByteArrayView line, int lineNumber) {
    if (Failed()) return false;
    // Only the first line can be the heading. It skips the byte and field checks and is not
    // counted as a program line.
    if (lineNumber == 1 && line.contains(QByteArrayView("[Plan]"))) return true;
    // One pass for the usual line: ASCII text, its fields counted on the way.
    const auto* data = reinterpret_cast<const unsigned char*>(line.data());
    // odd turns 1 for any high or control byte. A plain ASCII line skips the decoding checks below
    // and costs this one pass.
    unsigned char odd = 0;
    qsizetype commas = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const unsigned char b = data[i];
        odd |= static_cast<unsigned char>(b >= 0x80 || IsControl(b));
        commas += b == ',';
    }
    if (odd) {
        bool control = false;
        const QString bad = FirstBadBytes(line, &control);
        if (!bad.isEmpty())
            return Refuse(lineNumber, (control ? kMsgControl : kMsgByte).arg(lineNumber).arg(bad));
    }
    // The refused line is decoded for the message as it stands, even when it holds odd bytes.
    if (commas != kCols - 1) {
        return Refuse(lineNumber, kMsgBadLine.arg(lineNumber).arg(TextCodec::FromCp932(line.toByteArray())));
    }
    // The line is counted before the character checks below. If one of them refuses, Failed ends
    // the file anyway, so the count no longer matters.
    ++mProgramLines;
    if (!odd) return true;
    const QStringList fields = TextCodec::FromCp932(line.toByteArray()).split(QLatin1Char(','));
    const QString code = fields.at(PlanCode::Code);
    for (int c = 0; c < kCols; ++c) {
        // Columns up to the code column are always checked; later ones only when the normalized
        // code uses them, so grey cells may hold any decodable text.
        if (c > PlanCode::Code && !PlanCode::UsesColumn(PlanCode::Normalize(code), c)) continue;
        for (const QChar ch : fields.at(c)) {
            if (ch.unicode() < 0x80) continue;
            // A lone surrogate half cannot be shown, so the whole field is named instead.
            const QString one = ch.isSurrogate() ? fields.at(c) : QString(ch);
            return Refuse(lineNumber,
                          kMsgField.arg(lineNumber).arg(CTranslator742::PlanColName(c), CharName(one)));
        }
    }
    return true;
}

bool Check::Lines(QByteArrayView lines, int firstLine) {
    int n = firstLine;
    while (!lines.isEmpty()) {
        const qsizetype lf = lines.indexOf('\n');
        const qsizetype end = lf < 0 ? lines.size() : lf;
        // Only a CR right before an LF is stripped. A lone CR stays in the line, where it is
        // refused as a control byte, unlike Read, which ends a line at it.
        if (!Line(lines.first(end > 0 && lines.at(end - 1) == '\r' ? end - 1 : end), n++)) return false;
        lines = lines.sliced(lf < 0 ? lines.size() : lf + 1);
    }
    return true;
}

bool Check::End() {
    if (Failed()) return false;
    if (mProgramLines == 0) return Refuse(-1, kMsgNoProgram);
    return true;
}

Reading Read(const QByteArray& bytes) {
    Reading r;
    Check check;
    QByteArrayView rest(bytes);
    int n = 0;
    // CR LF, LF and CR each end a line, as in the split run's reader; a last line may lack its end.
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        while (end < rest.size() && rest.at(end) != '\r' && rest.at(end) != '\n')
            ++end;
        const QByteArrayView line = rest.first(end);
        qsizetype next = end;
        if (next < rest.size())
            next += rest.at(next) == '\r' && next + 1 < rest.size() && rest.at(next + 1) == '\n' ? 2 : 1;
        rest = rest.sliced(next);
        ++n;
        // Lines are checked as they are split, and the first refusal stops reading. Only lines
        // that passed are decoded.
        if (!check.Line(line, n)) break;
        // The heading passed Check::Line without checks and is left out of the program text.
        if (n == 1 && line.contains(QByteArrayView("[Plan]"))) continue;
        r.program += TextCodec::FromCp932(line.toByteArray()) + kCrLf;
    }
    // End fails after any earlier line refusal too, so every refusal leaves the program empty.
    if (!check.End()) {
        r.program.clear();
        r.problemLine = check.ProblemLine();
        r.problem = check.Message();
    }
    return r;
}

QString CellProblem(const QString& code, int col, const QString& text) {
    const QString problem = CPlanGrid::CellTextProblem(text);
    if (!problem.isEmpty()) return problem;
    // Columns up to the code column are always checked, as in Check::Line. Later columns the code
    // does not use accept any text the grid's own rule allows.
    if (col > PlanCode::Code && !PlanCode::UsesColumn(PlanCode::Normalize(code), col)) return QString();
    for (const QChar ch : text)
        if (ch.unicode() >= 0x80) return CPlanGrid::BadCharMessage(ch.isSurrogate() ? text : QString(ch));
    return QString();
}

QList<QStringList> ShownLines(const QString& program) {
    CTranslator742 t;
    t.SetPlanString(program);
    QList<QStringList> lines;
    for (int r = 0; r < t.GetPlanRows(); ++r) {
        QStringList fields;
        for (int c = 0; c < kCols; ++c)
            fields << t.GetPlanData(r, c);
        // The line-number column is replaced by the row's position, so whatever the text held
        // there is dropped.
        fields[PlanCode::LineNo] = QString::number(r + 1);
        const QString code = PlanCode::Normalize(fields.at(PlanCode::Code));
        // Only X through Wait are cleared; the code and the columns before it keep their text.
        for (int c = PlanCode::X; c <= PlanCode::Wait; ++c)
            if (!PlanCode::UsesColumn(code, c)) fields[c].clear();
        lines << fields;
    }
    return lines;
}

QString Join(const QList<QStringList>& lines) {
    QString text;
    for (const QStringList& fields : lines)
        text += fields.join(QLatin1Char(',')) + kCrLf;
    return text;
}

bool ArcFault(const QStringList& fields, int& iErrCol, QString& sErrMsg) {
    const QString code = PlanCode::Normalize(fields.value(PlanCode::Code));
    if (code != QLatin1String("G02") && code != QLatin1String("G03")) return false;
    int axes = 0;
    int held = 0;
    for (int c = PlanCode::X; c <= PlanCode::Z; ++c) {
        if (!CPlanGrid::IsNumber(fields.value(c))) continue;
        ++axes;
        // Bits follow column order, 0 for X, 1 for Y and 2 for Z. For example, X and Z given make
        // held 0b101.
        held |= 1 << (c - PlanCode::X);
    }
    if (axes != 2) {
        iErrCol = PlanCode::X;
        sErrMsg = kMsgArcAxes;
        return true;
    }
    const QString r = fields.value(PlanCode::R);
    if (r.isEmpty()) {
        iErrCol = PlanCode::R;
        sErrMsg = kMsgArcRadius;
        return true;
    }
    // A numeric R is a radius and needs nothing more; any other text is read as a centre.
    if (CPlanGrid::IsNumber(r)) return false;
    // The centre's axes are masked with held. With X and Y moving (0b011), a centre naming Z
    // leaves a bit set and is refused.
    if (CPlanGrid::GetArcCenterAxes(r) & ~held) {
        iErrCol = PlanCode::R;
        sErrMsg = kMsgArcCenter;
        return true;
    }
    return false;
}

bool FindBadCell(const QList<QStringList>& lines, int& iLine, int& iCol, QString& sErrMsg) {
    for (int l = 0; l < lines.size(); ++l) {
        for (int c = 0; c < lines.at(l).size(); ++c) {
            const QString problem = CellProblem(lines.at(l).value(PlanCode::Code), c, lines.at(l).at(c));
            if (problem.isEmpty()) continue;
            iLine = l;
            iCol = c;
            sErrMsg = problem;
            return true;
        }
    }
    return false;
}

bool FindFault(const QList<QStringList>& lines, int& iLine, int& iCol, QString& sErrMsg) {
    // Every line's cells are checked before any arc, so a bad cell far down is reported ahead of
    // an arc fault on an earlier line.
    if (FindBadCell(lines, iLine, iCol, sErrMsg)) return true;
    for (int l = 0; l < lines.size(); ++l) {
        if (!ArcFault(lines.at(l), iCol, sErrMsg)) continue;
        iLine = l;
        return true;
    }
    return false;
}

qint64 SizeLimit(int planNumber) {
    // Programs 1-2 get 65536 bytes and 3-8 get 32768. Any other number, including one outside
    // 1..16, gets 4096.
    if (planNumber <= 2) return 65536;
    if (planNumber <= 8) return 32768;
    return 4096;
}

QString FormatThousands(qint64 n) {
    const bool negative = n < 0;
    QString digits = QString::number(negative ? -n : n);
    // Commas go in from the right every three digits. For example, "1234567" becomes "1234,567" at
    // i = 4, then "1,234,567" at i = 1.
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return negative ? QStringLiteral("-") + digits : digits;
}

QString SizeMessage(qint64 length, qint64 limit) {
    return QStringLiteral("プログラムサイズが制限を超えています。\r\nプログラムサイズ：") +
           FormatThousands(length) + QStringLiteral("byte\r\n制限サイズ：") + FormatThousands(limit) +
           QStringLiteral("byte");
}

}  // namespace ProgramFile
