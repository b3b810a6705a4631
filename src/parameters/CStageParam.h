#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One stage of the stage table: the name, the number of axes, and for each axis group the speeds
// (mm/s), the acceleration time (ms), the screw lead (mm), the home offsets (um) and the home
// direction. The "2_" and "3_" fields belong to the second and third axis of a three-axis stage.
class CStageParam {
public:
    QString mName;
    int mAxesCount = 0;

    double mMAX_SPEED = 0, m2_MAX_SPEED = 0, m3_MAX_SPEED = 0;
    double mSTART_SPEED = 0, m2_START_SPEED = 0, m3_START_SPEED = 0;
    double mRATE = 0, m2_RATE = 0, m3_RATE = 0;
    double mLEAD = 0, m2_LEAD = 0, m3_LEAD = 0;
    double m1SPEED = 0, m2SPEED = 0, m3SPEED = 0, m4SPEED = 0;
    double m2_1SPEED = 0, m2_2SPEED = 0, m2_3SPEED = 0, m2_4SPEED = 0;
    double m3_1SPEED = 0, m3_2SPEED = 0, m3_3SPEED = 0, m3_4SPEED = 0;
    double mORG_OFFSET1 = 0, m2_ORG_OFFSET1 = 0, m3_ORG_OFFSET1 = 0;
    double mORG_OFFSET2 = 0, m2_ORG_OFFSET2 = 0, m3_ORG_OFFSET2 = 0;
    QString mDIRECTION = QStringLiteral("POS");
    QString m2_DIRECTION = QStringLiteral("POS");
    QString m3_DIRECTION = QStringLiteral("POS");

    // The values of one axis group (1 to 3) in a flat form.
    struct Group {
        double maxSpeed = 0, startSpeed = 0, rate = 0, lead = 0;
        double speed[4] = {0, 0, 0, 0};
        double orgOffset1 = 0, orgOffset2 = 0;
        QString direction;
    };
    Group AxisGroup(int group) const;
};

// The stage table file "StageParam.ini": comma-separated fields read two at a time as a key and
// its value; "Name" starts a record. A field ends at a comma or at the end of its line; a field in
// double quotes may hold commas (the quotes are removed); blanks before a field are skipped.
// Keys are compared exactly; unknown keys are ignored. Numbers use "." whatever the locale.
namespace StageTable {

// Larger files are refused unread: a real table is a few kilobytes.
constexpr qint64 kMaxFileBytes = 1024 * 1024;
const QString& FileName();  // "StageParam.ini"

// A record left out of the table: its name holds a character that the settings file, which keeps
// the chosen stage's name, cannot hold (a double quote, a control character).
struct Skipped {
    int line = 0;  // the line of its "Name", 1-based
    QString name;
    QString character;  // the first such character, as SettingsFile::UnwritableIn names it
};

struct Result {
    bool ok = false;
    QList<CStageParam> stages;  // in file order, names unique
    QList<Skipped> skipped;     // records left out, in file order; the rest of the table is used
    QString reason;             // why the table was refused (for logs and tests)
    int line = 0;               // the line of the refusal, 1-based; 0 when not tied to a line
};

// Reads a table from the bytes of a file (system code page Shift-JIS). Never throws.
Result Parse(const QByteArray& bytes);
// Reads the file; a missing, unreadable or oversized file is refused like a bad one.
Result Load(const QString& path);

// The operator's warning about the records left out; empty when none was.
QString SkippedWarning(const Result& table);

// Where the table is looked for: beside the executable, then in the data folder of an installed
// copy (<prefix>/share/qx742tool beside <prefix>/bin). The first existing file; else the first.
QString FilePath();

}  // namespace StageTable
