/*
 * Turns a CR LF separated program text into a row-major grid of nine string cells per line, kept
 * in mPlanData with the row count in mPlanRows, and offers bounds-checked reads and writes of
 * single cells plus the fixed column headings. SetPlanString rebuilds the whole grid, so cells
 * written earlier are lost on each call. The PlanCode functions answer from a fixed table, keyed
 * by the normalised code, which of the value columns X to Wait a line with that code fills.
 */
#include "programs/CTranslator742.h"

#include <QStringView>

QString CTranslator742::PlanColName(int vCol) {
    // X, Y, Z and R sit at indexes 2..5, the same positions PlanCode::Column gives them.
    static const char16_t* const kNames[kPlanCols] = {u"行番号", u"コード", u"X",        u"Y",           u"Z",
                                                      u"R",      u"出力",   u"移動速度", u"ウエイト時間"};
    if (vCol < 0 || vCol >= kPlanCols) return QString();
    return QString::fromUtf16(kNames[vCol]);
}

void CTranslator742::SetPlanString(const QString& vData) {
    mPlanData.clear();
    // Also releases the previous table's memory, so an empty or unterminated text leaves no grid
    // behind.
    mPlanData.shrink_to_fit();
    mPlanRows = 0;
    if (vData.isEmpty()) return;

    static const QString kCrLf = QStringLiteral("\r\n");
    const QStringView text(vData);
    // The piece after the last CR LF is never a line.
    const qsizetype lines = text.count(kCrLf);
    if (lines <= 0) return;
    // Clamped so that rows times nine still fits an int32 index.
    mPlanRows = static_cast<int32_t>(std::min<qsizetype>(lines, INT32_MAX / kPlanCols));
    mPlanData.resize(static_cast<size_t>(mPlanRows) * kPlanCols);

    qsizetype pos = 0;
    for (int32_t row = 0; row < mPlanRows; ++row) {
        // Always found, because the row count never exceeds the number of CR LF pairs.
        const qsizetype end = text.indexOf(kCrLf, pos);
        const QStringView line = text.mid(pos, end - pos);
        pos = end + 2;
        // An empty line has no fields at all.
        if (line.isEmpty()) return;
        QString* cells = &mPlanData[static_cast<size_t>(row) * kPlanCols];
        qsizetype start = 0;
        for (int col = 0; col < kPlanCols; ++col) {
            const qsizetype comma = line.indexOf(QLatin1Char(','), start);
            const qsizetype stop = comma < 0 ? line.size() : comma;
            // An empty field between two commas leaves its cell empty.
            if (stop > start) cells[col] = line.mid(start, stop - start).toString();
            if (comma < 0) {
                // Fewer than nine fields: the parse ends with what this line gave.
                if (col < kPlanCols - 1) return;
                // After the ninth field the rest of the line, even further commas, is ignored.
                break;
            }
            start = comma + 1;
        }
    }
}

QString CTranslator742::GetPlanData(int vRow, int vCol) const {
    if (vRow < 0 || vRow >= mPlanRows || vCol < 0 || vCol >= kPlanCols) return QString();
    return mPlanData[static_cast<size_t>(vRow) * kPlanCols + vCol];
}

void CTranslator742::SetPlanData(int vRow, int vCol, const QString& vData) {
    if (vRow < 0 || vRow >= mPlanRows || vCol < 0 || vCol >= kPlanCols) return;
    mPlanData[static_cast<size_t>(vRow) * kPlanCols + vCol] = vData;
}

namespace PlanCode {

QString Normalize(const QString& code) {
    const QStringView head = QStringView(code).left(2);
    // Only the first two characters are compared, so "LA12" and "HO" both become "LA".
    if (head == u"LA" || head == u"LO" || head == u"HA" || head == u"HO") return QStringLiteral("LA");
    return code;
}

namespace {
constexpr unsigned Bit(int col) {
    // Maps columns 2..8 to bits 0..6, so Bit(Wait) is 1 << 6 = 64 and kAll is 0x7F.
    return 1u << (col - X);
}
constexpr unsigned kAll = Bit(X) | Bit(Y) | Bit(Z) | Bit(R) | Bit(Output) | Bit(Speed) | Bit(Wait);

unsigned UsedColumns(const QString& code) {
    struct Entry {
        const char* code;
        unsigned used;
    };
    static const Entry kTable[] = {
        {"G90", 0},
        {"G91", 0},
        {"CM", 0},
        {"N", 0},
        {"M00", Bit(Wait)},
        {"M02", Bit(Wait)},
        {"M30", Bit(Wait)},
        {"END", Bit(Wait)},
        {"G04", Bit(Output) | Bit(Wait)},
        {"M03", Bit(Output) | Bit(Wait)},
        {"M04", Bit(Output) | Bit(Wait)},
        {"M05", Bit(Output) | Bit(Wait)},
        {"LA", Bit(X) | Bit(Output) | Bit(Wait)},
        {"G01", Bit(X) | Bit(Y) | Bit(Z) | Bit(Output) | Bit(Speed) | Bit(Wait)},
        {"R", Bit(X) | Bit(Y) | Bit(Z) | Bit(Output) | Bit(Speed) | Bit(Wait)},
        {"RH", Bit(X) | Bit(Y) | Bit(Z) | Bit(Output) | Bit(Speed) | Bit(Wait)},
        {"G00", Bit(X) | Bit(Y) | Bit(Z) | Bit(Output) | Bit(Wait)},
        {"H", Bit(X) | Bit(Y) | Bit(Z) | Bit(Output) | Bit(Wait)},
        {"F", Bit(X)},
        {"PR", Bit(X) | Bit(Y) | Bit(Wait)},
        {"#", Bit(X) | Bit(Y) | Bit(Z)},
        {"%", Bit(X) | Bit(Y) | Bit(Z)},
    };
    const QString key = Normalize(code);
    for (const Entry& e : kTable)
        if (key == QLatin1String(e.code)) return e.used;
    // No table entry sets Bit(R), so only codes that fall through here use column R.
    return kAll;  // G02, G03, an empty code and anything unknown
}
}  // namespace

bool UsesColumn(const QString& code, int col) {
    // LineNo, Code and any out-of-range number count as used.
    if (col < X || col > Wait) return true;
    return (UsedColumns(code) & Bit(col)) != 0;
}

}  // namespace PlanCode
