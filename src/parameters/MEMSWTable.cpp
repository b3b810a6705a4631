/*
 * Describes each parameter number of the block by one row: its name, its allowed choices, whether
 * it is numeric, its default and its label in the stage dialog. Find maps a number either onto a
 * general row or onto one of the 21 group rows, together with that row's stage. Every public
 * lookup goes through Find and answers empty or false for a number it does not map. Stage 2 and 3
 * names are made by rewriting "STAGE1". IsListedValue and FirstUnlistedNumber check values against
 * the choices.
 */
#include "parameters/MEMSWTable.h"

#include <QLocale>
#include <array>

namespace MEMSWTable {
namespace {

// An empty valueList marks a free row that takes any value, and an empty stageLabel marks a row
// that the stage dialog does not show.
struct Row {
    const char* name;
    const char* valueList;
    bool numeric;
    const char* defaultValue;
    const char* stageLabel;
};

// Numbers 1, 2, 3 and 67.
const Row kGeneral[] = {
    {"COMM RES", "ON|OFF", false, "OFF", ""},
    {"TRG LEV", "HI|LO", false, "HI", ""},
    {"TRG WIDTH", "", true, "10", ""},
};
// This row is number kCount (67), which follows the three stage groups.
const Row kLastGeneral = {"E-STOP-MODE", "0|1|2", true, "0", ""};

// One stage group, written for stage 1; the other stages replace "STAGE1" in the name.
const std::array<Row, kGroupSize> kGroup = {{
    {"STAGE1_MAX_SPEED (mm/sec)", "", true, "3", "最高速度 "},
    {"STAGE1_START_SPEED (mm/sec)", "", true, "0.5", "自起動速度 "},
    {"STAGE1_RATE (ms)", "", true, "100", "加減速時間 "},
    {"STAGE1_LEAD (mm)", "", true, "0.5", "ネジリード "},
    {"STAGE1_1SPEED (mm/sec)", "", true, "0.06", "速度1 "},
    {"STAGE1_2SPEED (mm/sec)", "", true, "0.3", "速度２ "},
    {"STAGE1_3SPEED (mm/sec)", "", true, "1.5", "速度３ "},
    {"STAGE1_4SPEED (mm/sec)", "", true, "3", "速度４ "},
    {"STAGE1_DIVIDE", "1|2", true, "2", ""},
    {"STAGE1_DIRECTION", "POS|NEG", false, "POS", "原点復帰方向 "},
    {"STAGE1_LS/LEV", "NC|NO|NOT", false, "NC", ""},
    {"STAGE1_ORG/LEV", "NC|NO|NOT", false, "NO", ""},
    {"STAGE1_NORG/LEV", "NC|NO|NOT", false, "NC", ""},
    {"STAGE1_LOST (\u03bcm)", "", true, "0", ""},
    {"STAGE1_SLIMIT/F (\u03bcm)", "", true, "0", ""},
    {"STAGE1_SLIMIT/R (\u03bcm)", "", true, "0", ""},
    {"STAGE1_ORG_SEL", "0|1|2|3|4|5", true, "1", ""},
    {"STAGE1_ORG_SPEED1(%)", "", true, "50", ""},
    {"STAGE1_ORG_SPEED2(%)", "", true, "2", ""},
    {"STAGE1_ORG_OFFSET1 (\u03bcm)", "", true, "500", "原点OFFSET1 "},
    {"STAGE1_ORG_OFFSET2 (\u03bcm)", "", true, "500", "原点OFFSET2 "},
}};

// The row of a parameter number, and the stage (1-3) for group rows, 0 for general rows.
const Row* Find(int number, int* stage) {
    *stage = 0;
    if (number >= 1 && number <= 3) return &kGeneral[number - 1];
    if (number == kCount) return &kLastGeneral;
    // Numbers 4 to 66 fall in a group. Example: 30 gives index 26, so stage 2 and offset 5
    // (kSpeed2), which Name turns into "STAGE2_2SPEED (mm/sec)".
    if (number >= kFirstGroupNumber && number < kFirstGroupNumber + kStageCount * kGroupSize) {
        const int index = number - kFirstGroupNumber;
        *stage = index / kGroupSize + 1;
        return &kGroup[index % kGroupSize];
    }
    return nullptr;
}

}  // namespace

QString Name(int number) {
    int stage = 0;
    const Row* row = Find(number, &stage);
    if (!row) return QString();
    QString name = QString::fromUtf8(row->name);
    // Stage 1 keeps the name as written, and a general row has stage 0, so it is never rewritten.
    if (stage > 1) name.replace(QStringLiteral("STAGE1"), QStringLiteral("STAGE") + QString::number(stage));
    return name;
}

QString ValueNameList(int number) {
    int stage = 0;
    const Row* row = Find(number, &stage);
    return row ? QString::fromUtf8(row->valueList) : QString();
}

QString DefaultValue(int number) {
    int stage = 0;
    const Row* row = Find(number, &stage);
    return row ? QString::fromUtf8(row->defaultValue) : QString();
}

bool IsNumericRow(int number) {
    int stage = 0;
    const Row* row = Find(number, &stage);
    return row && row->numeric;
}

QString StageDialogLabel(int number) {
    int stage = 0;
    const Row* row = Find(number, &stage);
    return row ? QString::fromUtf8(row->stageLabel) : QString();
}

bool IsListedValue(int number, const QString& value) {
    const QString list = ValueNameList(number);
    // A free row accepts any value, the empty one too.
    if (list.isEmpty()) return true;
    const QString text = value.trimmed();
    bool isNumber = false;
    // Only numeric rows compare as numbers, and they read them in the C locale so that "." is the
    // decimal point. Text rows compare exactly after trimming, so "on" does not match "ON".
    const double asNumber = IsNumericRow(number) ? QLocale::c().toDouble(text, &isNumber) : 0;
    for (const QString& choice : list.split(QLatin1Char('|'))) {
        if (choice == text) return true;
        bool ok = false;
        // ok is tested because a choice that does not parse yields 0, which would otherwise match
        // a value of 0.
        if (isNumber && QLocale::c().toDouble(choice, &ok) == asNumber && ok) return true;
    }
    return false;
}

int FirstUnlistedNumber(const QStringList& block) {
    // Only the first min(size, 67) entries are checked: a short block is not refused for the
    // entries it lacks, and entries past 67 are ignored.
    for (int i = 0; i < block.size() && i < kCount; ++i)
        if (!IsListedValue(i + 1, block.at(i))) return i + 1;
    return 0;
}

}  // namespace MEMSWTable

