/*
 * Reads the stage table file into CStageParam records and picks out one axis group's fields from a
 * record. Load checks the size and reads the bytes; Parse decodes them as CP932 and splits every
 * non-empty line into comma-separated fields with CSV quoting. It then pairs the fields as key and
 * value in order, across line breaks. A "Name" key starts a new record, and the following known
 * keys fill it through member-pointer tables. Unknown keys are ignored; records whose names the
 * settings file cannot hold are skipped and listed for SkippedWarning. Any other problem refuses
 * the whole file with a reason and a line.
 */
#include "parameters/CStageParam.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "parameters/MEMSWNumber.h"
#include "platform/ProgramFolders.h"
#include "platform/SettingsFile.h"
#include "platform/TextCodec.h"

// Groups 2 and 3 pick their prefixed members; any other number, 0 and 1 included, picks the
// unprefixed set.
CStageParam::Group CStageParam::AxisGroup(int group) const {
    Group g;
    switch (group) {
        case 2:
            g = {m2_MAX_SPEED,
                 m2_START_SPEED,
                 m2_RATE,
                 m2_LEAD,
                 {m2_1SPEED, m2_2SPEED, m2_3SPEED, m2_4SPEED},
                 m2_ORG_OFFSET1,
                 m2_ORG_OFFSET2,
                 m2_DIRECTION};
            break;
        case 3:
            g = {m3_MAX_SPEED,
                 m3_START_SPEED,
                 m3_RATE,
                 m3_LEAD,
                 {m3_1SPEED, m3_2SPEED, m3_3SPEED, m3_4SPEED},
                 m3_ORG_OFFSET1,
                 m3_ORG_OFFSET2,
                 m3_DIRECTION};
            break;
        default:
            g = {mMAX_SPEED,   mSTART_SPEED, mRATE,     mLEAD, {m1SPEED, m2SPEED, m3SPEED, m4SPEED},
                 mORG_OFFSET1, mORG_OFFSET2, mDIRECTION};
            break;
    }
    return g;
}

namespace StageTable {

namespace {

// Each field keeps the line it came from, so a refusal can name that line.
struct Field {
    QString text;
    int line;
};

using DoubleField = double CStageParam::*;
using TextField = QString CStageParam::*;

// Maps key text to the member it fills; built once, on the first call.
const QHash<QString, DoubleField>& DoubleKeys() {
    static const QHash<QString, DoubleField> keys = {
        {"MAX_SPEED", &CStageParam::mMAX_SPEED},
        {"2_MAX_SPEED", &CStageParam::m2_MAX_SPEED},
        {"3_MAX_SPEED", &CStageParam::m3_MAX_SPEED},
        {"START_SPEED", &CStageParam::mSTART_SPEED},
        {"2_START_SPEED", &CStageParam::m2_START_SPEED},
        {"3_START_SPEED", &CStageParam::m3_START_SPEED},
        {"RATE", &CStageParam::mRATE},
        {"2_RATE", &CStageParam::m2_RATE},
        {"3_RATE", &CStageParam::m3_RATE},
        {"LEAD", &CStageParam::mLEAD},
        {"2_LEAD", &CStageParam::m2_LEAD},
        {"3_LEAD", &CStageParam::m3_LEAD},
        {"1SPEED", &CStageParam::m1SPEED},
        {"2SPEED", &CStageParam::m2SPEED},
        {"3SPEED", &CStageParam::m3SPEED},
        {"4SPEED", &CStageParam::m4SPEED},
        {"2_1SPEED", &CStageParam::m2_1SPEED},
        {"2_2SPEED", &CStageParam::m2_2SPEED},
        {"2_3SPEED", &CStageParam::m2_3SPEED},
        {"2_4SPEED", &CStageParam::m2_4SPEED},
        {"3_1SPEED", &CStageParam::m3_1SPEED},
        {"3_2SPEED", &CStageParam::m3_2SPEED},
        {"3_3SPEED", &CStageParam::m3_3SPEED},
        {"3_4SPEED", &CStageParam::m3_4SPEED},
        {"ORG_OFFSET1", &CStageParam::mORG_OFFSET1},
        {"2_ORG_OFFSET1", &CStageParam::m2_ORG_OFFSET1},
        {"3_ORG_OFFSET1", &CStageParam::m3_ORG_OFFSET1},
        {"ORG_OFFSET2", &CStageParam::mORG_OFFSET2},
        {"2_ORG_OFFSET2", &CStageParam::m2_ORG_OFFSET2},
        {"3_ORG_OFFSET2", &CStageParam::m3_ORG_OFFSET2},
    };
    return keys;
}

const QHash<QString, TextField>& TextKeys() {
    static const QHash<QString, TextField> keys = {
        {"DIRECTION", &CStageParam::mDIRECTION},
        {"2_DIRECTION", &CStageParam::m2_DIRECTION},
        {"3_DIRECTION", &CStageParam::m3_DIRECTION},
    };
    return keys;
}

// Only space and tab count as blanks; other whitespace stays in a field.
bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The reason and line are set; ok keeps the Result default, which Parse sets to true only on
// success.
Result Refuse(const QString& reason, int line) {
    Result r;
    r.reason = reason;
    r.line = line;
    return r;
}

// Splits one line into its fields; false (with the reason) when a quote is not closed.
bool SplitLine(const QString& text, int line, QList<Field>& fields, QString& reason) {
    const qsizetype n = text.size();
    qsizetype pos = 0;
    // One field per pass; leading blanks are skipped first.
    for (;;) {
        while (pos < n && IsBlank(text.at(pos)))
            ++pos;
        QString field;
        if (pos < n && text.at(pos) == QLatin1Char('"')) {
            // Inside quotes a doubled quote is one quote character, as CSV writers put it.
            qsizetype from = pos + 1;
            for (;;) {
                // For the text "a""b",c the first pass takes a, the doubled quote adds one quote,
                // and the next pass takes b, giving a"b with pos on the comma.
                const qsizetype close = text.indexOf(QLatin1Char('"'), from);
                if (close < 0) {
                    reason = QStringLiteral("the line ends inside a quoted field");
                    return false;
                }
                field += QStringView(text).mid(from, close - from);
                pos = close + 1;
                // A quote that is not doubled closes the field.
                if (pos >= n || text.at(pos) != QLatin1Char('"')) break;
                field += QLatin1Char('"');
                from = pos + 1;
            }
            // Anything between the closing quote and the next comma is not part of the field.
            while (pos < n && text.at(pos) != QLatin1Char(','))
                ++pos;
        } else {
            const qsizetype start = pos;
            while (pos < n && text.at(pos) != QLatin1Char(','))
                ++pos;
            // Only unquoted fields lose trailing blanks; quoted text keeps its blanks.
            field = text.mid(start, pos - start);
            while (!field.isEmpty() && IsBlank(field.back()))
                field.chop(1);
        }
        fields.append({field, line});
        if (pos >= n) return true;
        // A line "a," yields the fields "a" and "".
        ++pos;  // the comma; a field follows, empty when the line ends here
    }
}

}  // namespace

const QString& FileName() {
    static const QString name = QStringLiteral("StageParam.ini");
    return name;
}

Result Parse(const QByteArray& bytes) {
    // Checked on the raw bytes, before decoding.
    if (bytes.contains('\0')) return Refuse(QStringLiteral("not a text file (NUL bytes)"), 0);
    const QString text = TextCodec::FromCp932(bytes);

    QList<Field> fields;
    int line = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n'))
            ++end;
        ++line;
        const QString lineText = text.mid(start, end - start);
        // An empty line holds no field.
        if (!lineText.trimmed().isEmpty()) {
            QString reason;
            if (!SplitLine(lineText, line, fields, reason)) return Refuse(reason, line);
        }
        if (end >= text.size()) break;
        start = end + 1;
        if (text.at(end) == QLatin1Char('\r') && start < text.size() && text.at(start) == QLatin1Char('\n'))
            ++start;
    }
    // Keys and values pair across line breaks, so an odd total leaves the last field without a
    // partner.
    if (fields.size() % 2 != 0) return Refuse(QStringLiteral("a key without a value"), fields.back().line);

    Result result;
    QSet<QString> names;
    CStageParam* current = nullptr;
    bool skipping = false;  // inside a record that is left out
    // The line reported for a pair is the line of its key.
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        const QString& key = fields.at(i).text;
        const QString& value = fields.at(i + 1).text;
        const int at = fields.at(i).line;
        if (key == QLatin1String("Name")) {
            if (value.isEmpty()) return Refuse(QStringLiteral("a record without a name"), at);
            // The chosen name goes into the settings file, which cannot hold every character.
            const QString bad = SettingsFile::UnwritableIn(value);
            // Skipping lasts until the next Name, and the skipped record's keys are dropped.
            skipping = !bad.isEmpty();
            if (skipping) {
                result.skipped.append({at, value, bad});
                current = nullptr;
                continue;
            }
            // Duplicates are checked only among kept records; a skipped name does not count.
            if (names.contains(value)) return Refuse(QStringLiteral("two records named ") + value, at);
            names.insert(value);
            CStageParam record;
            record.mName = value;
            result.stages.append(record);
            current = &result.stages.last();
            continue;
        }
        if (skipping) continue;
        const bool isCount = key == QLatin1String("AxesCount");
        const auto number = DoubleKeys().constFind(key);
        const auto textKey = TextKeys().constFind(key);
        // An unknown key is ignored even before the first Name.
        if (!isCount && number == DoubleKeys().cend() && textKey == TextKeys().cend()) continue;
        if (!current)
            return Refuse(QStringLiteral("key ") + key + QStringLiteral(" before the first Name"), at);
        if (textKey != TextKeys().cend()) {
            (current->*(textKey.value())) = value;
            continue;
        }
        if (!MEMSWNumber::IsNumber(value))
            return Refuse(QStringLiteral("the value of ") + key + QStringLiteral(" is not a number"), at);
        try {
            // A value that passes the number check but fails to convert is refused as out of
            // range.
            if (isCount)
                current->mAxesCount = MEMSWNumber::ToLong(value);
            else
                (current->*(number.value())) = MEMSWNumber::ToDouble(value);
        } catch (...) {
            return Refuse(QStringLiteral("the value of ") + key + QStringLiteral(" is out of range"), at);
        }
    }
    result.ok = true;
    return result;
}

Result Load(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return Refuse(QStringLiteral("no file ") + path, 0);
    if (info.size() > kMaxFileBytes) return Refuse(QStringLiteral("the file is too large"), 0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Refuse(file.errorString(), 0);
    // Read at most one byte past the limit: a file that grew meanwhile is still refused.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    file.close();
    if (bytes.size() > kMaxFileBytes) return Refuse(QStringLiteral("the file is too large"), 0);
    return Parse(bytes);
}

QString FilePath() {
    // The location comes from ProgramFolders::FindFile.
    return ProgramFolders::FindFile(FileName());
}

QString SkippedWarning(const Result& table) {
    QStringList lines;
    for (const Skipped& s : table.skipped)
        lines << QStringLiteral("%1行目のステージ「%2」（使用できない文字 [%3]）")
                     .arg(s.line)
                     .arg(s.name, s.character);
    // No skipped records means an empty warning.
    if (lines.isEmpty()) return QString();
    // One line per skipped record, joined with CR LF after the heading sentence.
    return QStringLiteral("ステージ設定ファイル ") + FileName() +
           QStringLiteral("の次のステージは、名前に使用できない文字があるため一覧に表示しません。\r\n") +
           lines.join(QStringLiteral("\r\n"));
}

}  // namespace StageTable
