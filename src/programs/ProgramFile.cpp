#include "programs/ProgramFile.h"

#include "platform/TextCodec.h"
#include "programs/CPlanGrid.h"
#include "programs/CTranslator742.h"
#include "programs/PlanFileCutter.h"

namespace ProgramFile {

namespace {
constexpr int kCols = CTranslator742::kPlanCols;
const QString kCrLf = QStringLiteral("\r\n");

const QString kMsgArcAxes = QStringLiteral("円弧補間の座標指定は２軸です。１軸以下や３軸の指定は不正です。");
const QString kMsgArcRadius = QStringLiteral("円弧補間には半径もしくは中心座標の指定が必要です。");
const QString kMsgArcCenter = QStringLiteral("中心座標の軸指定と駆動軸指定が一致していません。");
}  // namespace

QByteArray Heading() {
    return QByteArrayLiteral("[Plan]");
}

Reading Read(const QByteArray& bytes) {
    Reading r;
    const qsizetype control = PlanCut::FindControlByte(bytes);
    if (control >= 0) {
        r.refused = true;
        r.problemLine = static_cast<int>(QByteArrayView(bytes).first(control).count('\n')) + 1;
        r.problemText = PlanCut::ByteName(bytes.at(control));
        return r;
    }
    const QString content = TextCodec::FromCp932(bytes);
    const qsizetype headerEnd = content.indexOf(QLatin1Char('\n'));
    QStringList lines = headerEnd < 0 ? QStringList() : content.mid(headerEnd + 1).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() != kCols && r.problemLine == 0) {
            r.problemLine = static_cast<int>(i) + 2;  // the "[Plan]" line is line 1
            r.problemText = line;
        }
        while (fields.size() < kCols)
            fields << QString();
        r.program += fields.mid(0, kCols).join(QLatin1Char(',')) + kCrLf;
    }
    return r;
}

QList<QStringList> ShownLines(const QString& program) {
    CTranslator742 t;
    t.SetPlanString(program);
    QList<QStringList> lines;
    for (int r = 0; r < t.GetPlanRows(); ++r) {
        QStringList fields;
        for (int c = 0; c < kCols; ++c)
            fields << t.GetPlanData(r, c);
        fields[PlanCode::LineNo] = QString::number(r + 1);
        const QString code = PlanCode::Normalize(fields.at(PlanCode::Code));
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
    if (CPlanGrid::IsNumber(r)) return false;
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
            const QString problem = CPlanGrid::CellTextProblem(lines.at(l).at(c));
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
    if (FindBadCell(lines, iLine, iCol, sErrMsg)) return true;
    for (int l = 0; l < lines.size(); ++l) {
        if (!ArcFault(lines.at(l), iCol, sErrMsg)) continue;
        iLine = l;
        return true;
    }
    return false;
}

QString ControlByteMessage(int line, const QString& byte) {
    return QStringLiteral("●プログラム・ファイルの%1行目に制御文字（%2）があるため、読み込めません。")
        .arg(line)
        .arg(byte);
}

QString BadLineMessage(int line, const QString& text) {
    return QStringLiteral("●プログラム・ファイルに読み込めない行があります。（%1行目: %2）")
        .arg(line)
        .arg(text);
}

qint64 SizeLimit(int planNumber) {
    if (planNumber <= 2) return 65536;
    if (planNumber <= 8) return 32768;
    return 4096;
}

QString FormatThousands(qint64 n) {
    const bool negative = n < 0;
    QString digits = QString::number(negative ? -n : n);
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
