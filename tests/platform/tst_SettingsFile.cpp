/*
 * Tests SettingsFile, which writes and reads settings as lines of comma-separated items in the
 * CP932 (Shift-JIS) code page, and SettingsValue, which holds one item and converts it on request.
 * Writing goes OpenWrite, then Write calls, then Close; the old file is replaced only by a
 * successful Close whose text reads back as intended. Reading goes OpenRead, then ReadPair or
 * ReadText until AtEnd. Each item keeps its kind (quoted text, bare number, or a #-delimited
 * Boolean or date/time), and each conversion follows the rules of that kind. Tests that use Path()
 * share one temporary folder owned by the test object.
 */
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/SettingsFile.h"
#include "platform/TextCodec.h"

namespace {

// A file that cannot be opened reads as an empty array.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Truncate makes every call replace the whole file; a failed QVERIFY returns only from this
// helper.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The number of the AppError thrown by fn, or 0 when none.
int FailureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.Number();
    }
    return 0;
}

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    // init runs before each test; the folder is a member, so a file left by one test stays until a
    // later test overwrites it.
    void init() { QVERIFY(mDir.isValid()); }
    void writesEachValueForm();
    void unwritableTexts_data();
    void unwritableTexts();
    void replacedOnlyByACompleteFile();
    void formats_data();
    void formats();
    void typedItems_data();
    void typedItems();
    void splitsItemsLikeTheWriter();
    void endOfFileAndFailures();
    void roundTripThroughFile();
    void noShiftJisConverterFailsClearly();

private:
    QString Path(const QString& name) const { return mDir.filePath(name); }
    QTemporaryDir mDir;
};

void TestSettingsFile::writesEachValueForm() {
    const QString path = Path(QStringLiteral("w.ini"));
    {
        // The inner scope ends the writer before the file is read back.
        SettingsFile f;
        f.OpenWrite(path);
        f.WriteText(QStringLiteral("AxisUnit"), QStringLiteral("mm"));
        f.WriteText(QStringLiteral("DeviceKey"), QString());
        f.WriteInt32(QStringLiteral("COMPortNo"), -5000);
        f.WriteDouble(QStringLiteral("AxisStepPerPulse"), 0.001);
        f.WriteBoolean(QStringLiteral("AxisReverseOrigin"), false);
        // Writing the same key twice keeps both lines; the writer does not merge keys.
        f.WriteBoolean(QStringLiteral("AxisReverseOrigin"), true);
        f.WriteTime(QStringLiteral("CommandTimeOut"), SecondsToTime(1));
        // Text that is not ASCII is stored as CP932 bytes, so the expected bytes come from
        // TextCodec::ToCp932.
        f.WriteText(QStringLiteral("AxisStageID"), QStringLiteral("ステージ"));
        f.Close();
    }
    // Keys and texts appear in double quotes, numbers bare, Booleans as #TRUE# or #FALSE#, and
    // times as #hh:mm:ss#; every line ends in CR LF.
    const QByteArray expected =
        "\"AxisUnit\",\"mm\"\r\n"
        "\"DeviceKey\",\"\"\r\n"
        "\"COMPortNo\",-5000\r\n"
        "\"AxisStepPerPulse\",0.001\r\n"
        "\"AxisReverseOrigin\",#FALSE#\r\n"
        "\"AxisReverseOrigin\",#TRUE#\r\n"
        "\"CommandTimeOut\",#00:00:01#\r\n"
        "\"AxisStageID\",\"" +
        TextCodec::ToCp932(QStringLiteral("ステージ")) + "\"\r\n";
    QCOMPARE(ReadBytes(path), expected);
}

// The format has no escape: a double quote would end the text early on reading, a line break the
// line; other control characters and what Shift-JIS lacks would not read back either. Refused,
// nothing of the line written.
void TestSettingsFile::unwritableTexts_data() {
    QTest::addColumn<QString>("text");
    // The culprit is what UnwritableIn reports: the offending character itself, or its hex code
    // for a control character; it is empty when the text is writable.
    QTest::addColumn<QString>("culprit");
    QTest::newRow("plain") << QStringLiteral("mm") << QString();
    // Tab, Greek mu, a circled digit and half-width kana all exist in CP932, so this text is
    // accepted.
    QTest::newRow("tab and kana") << QStringLiteral("μm\t① ｱ") << QString();
    QTest::newRow("double quote") << QStringLiteral("in\"") << QStringLiteral("\"");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("0x0d");
    QTest::newRow("LF") << QStringLiteral("a\nb") << QStringLiteral("0x0a");
    QTest::newRow("Ctrl-Z") << QStringLiteral("a\x1a") << QStringLiteral("0x1a");
    QTest::newRow("not in Shift-JIS") << QStringLiteral("caf\u00e9") << QStringLiteral("\u00e9");
    // A character outside the BMP is reported whole, not as half of a surrogate pair.
    QTest::newRow("outside the BMP") << QStringLiteral("x\U0001F600") << QStringLiteral("\U0001F600");
}

void TestSettingsFile::unwritableTexts() {
    QFETCH(QString, text);
    QFETCH(QString, culprit);
    QCOMPARE(SettingsFile::UnwritableIn(text), culprit);
    const QString path = Path(QStringLiteral("u.ini"));
    SettingsFile f;
    f.OpenWrite(path);
    // A refused text throws InvalidProcedureCall, and the same writer then goes on to write the
    // next item.
    QCOMPARE(FailureOf([&] { f.WriteText(QStringLiteral("AxisUnit"), text); }),
             culprit.isEmpty() ? 0 : ErrNo::InvalidProcedureCall);
    f.WriteInt32(QStringLiteral("COMPortNo"), 1);
    f.Close();
    // A refused line leaves no partial bytes, so only the COMPortNo line appears.
    const QByteArray expected =
        culprit.isEmpty() ? "\"AxisUnit\",\"" + TextCodec::ToCp932(text) + "\"\r\n\"COMPortNo\",1\r\n"
                          : QByteArray("\"COMPortNo\",1\r\n");
    QCOMPARE(ReadBytes(path), expected);
}

// The file is replaced only by a complete one that reads back as it was meant: a writer left open
// by a failure, or a text the code page changed, leaves the old file as it was and no temporary
// file beside it; a replaced file keeps its permissions.
void TestSettingsFile::replacedOnlyByACompleteFile() {
    // A private folder lets the test check that no other file is left beside the settings file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qx742tool.ini"));
    WriteBytes(path, "\"old\",\"whole\"\r\n");
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, perms));
    {
        SettingsFile f;
        f.OpenWrite(path);
        // The writer is destroyed without Close, so its content must never reach the file.
        f.WriteText(QStringLiteral("DirectionKeyF"), QStringLiteral("+"));
    }
    QCOMPARE(ReadBytes(path), QByteArray("\"old\",\"whole\"\r\n"));

    // A converter that loses the key's characters: the read-back differs.
    TextCodec::UseConverterForTests("ISO-8859-1");
    SettingsFile lossy;
    lossy.OpenWrite(path);
    lossy.WriteText(QStringLiteral("単位"), QStringLiteral("mm"));
    // That failure is reported as PathNotFound, and the old file stays as it was.
    QCOMPARE(FailureOf([&] { lossy.Close(); }), ErrNo::PathNotFound);
    // An empty name returns to the normal converter for the rest of the run.
    TextCodec::UseConverterForTests("");
    QCOMPARE(ReadBytes(path), QByteArray("\"old\",\"whole\"\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("qx742tool.ini")});

    SettingsFile f;
    f.OpenWrite(path);
    f.WriteText(QStringLiteral("単位"), QStringLiteral("mm"));
    f.Close();
    QCOMPARE(ReadBytes(path), "\"" + TextCodec::ToCp932(QStringLiteral("単位")) + "\",\"mm\"\r\n");
    // The mask 0x7077 keeps the owner, group and other bits and drops Qt's current-user bits,
    // which depend on who runs the test.
    QCOMPARE(QFile::permissions(path) & QFileDevice::Permissions(0x7077), perms);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("qx742tool.ini")});
}

void TestSettingsFile::formats_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("isTime");
    QTest::addColumn<QString>("form");
    // Ordinary values are written without trailing zeros, and 1e6 is still written in full; 1.5e-7
    // and 2e20 switch to an exponent with a sign and at least two digits.
    QTest::newRow("0.001") << 0.001 << false << "0.001";
    QTest::newRow("1") << 1.0 << false << "1";
    QTest::newRow("2.5") << 2.5 << false << "2.5";
    QTest::newRow("-0.1") << -0.1 << false << "-0.1";
    QTest::newRow("0") << 0.0 << false << "0";
    QTest::newRow("million") << 1e6 << false << "1000000";
    QTest::newRow("tiny") << 1.5e-7 << false << "1.5e-07";
    QTest::newRow("huge") << 2e20 << false << "2e+20";
    // Values under one day are written as #hh:mm:ss#; from one day on a date is added, counted so
    // that day 1 is 1899-12-31.
    QTest::newRow("1 s") << SecondsToTime(1) << true << "#00:00:01#";
    QTest::newRow("60 s") << SecondsToTime(60) << true << "#00:01:00#";
    QTest::newRow("0 s") << SecondsToTime(0) << true << "#00:00:00#";
    QTest::newRow("86399 s") << SecondsToTime(86399) << true << "#23:59:59#";
    // 99999 s is 1 day plus 13599 s, which is 03:46:39 on 1899-12-31.
    QTest::newRow("99999 s") << SecondsToTime(99999) << true << "#1899-12-31 03:46:39#";
    QTest::newRow("one day") << SecondsToTime(86400) << true << "#1899-12-31 00:00:00#";
    // A hair below one day rounds to a whole second, so it is written as midnight of the next day.
    QTest::newRow("a hair below a day") << 1.0 - 1e-12 << true << "#1899-12-31 00:00:00#";
}

void TestSettingsFile::formats() {
    QFETCH(double, value);
    QFETCH(bool, isTime);
    QFETCH(QString, form);
    QCOMPARE(isTime ? SettingsFile::FormatTime(value) : SettingsFile::FormatDouble(value), form);

    // What is written reads back as the same value.
    const QString path = Path(QStringLiteral("f.ini"));
    // The formatted text is put into a line by hand, so reading is checked independently of the
    // writer.
    WriteBytes(path, QStringLiteral("\"k\",%1\r\n").arg(form).toLatin1());
    SettingsFile f;
    f.OpenRead(path);
    QString key;
    SettingsValue v;
    f.ReadPair(key, v);
    QVERIFY(f.AtEnd());
    if (isTime) {
        QCOMPARE(v.GetKind(), SettingsValue::Kind::DateTime);
        // Times are compared to the nearest second, because the text keeps whole seconds only.
        QCOMPARE(qRound64(v.ToTime() * 86400), qRound64(value * 86400));
    } else {
        QCOMPARE(v.GetKind(), SettingsValue::Kind::Number);
        // A number must read back as exactly the same double.
        QCOMPARE(v.ToDouble(), value);
    }
}

void TestSettingsFile::typedItems_data() {
    // The item as in the file, then the result of each conversion separated by "|": 32-bit
    // integer, double, Boolean, text, time value in seconds. "!n" is a failure with number n.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("expected");
    // ToInt32 rounds halves to even (2.5 gives 2, 3.5 gives 4). Booleans convert to −1 or 0 and to
    // True or False. A number used as a time counts days, so 0.001 day is 86.4 s, rounded to 86.
    // Quoted text converts to a number only when it parses as one; otherwise the result is failure
    // 13.
    const char* const rows[][3] = {
        {"leading point", ".001", "0|0.001|true|0.001|86"},
        {"exponent", "1E-03", "0|0.001|true|0.001|86"},
        {"exponent plus", "2.5e+2", "250|250|true|250|21600000"},
        {"half down to even", "2.5", "2|2.5|true|2.5|216000"},
        {"half up to even", "3.5", "4|3.5|true|3.5|302400"},
        {"negative half", "-2.5", "-2|-2.5|true|-2.5|-216000"},
        {"blanks around", "  42  ", "42|42|true|42|3628800"},
        {"zero", "0", "0|0|false|0|0"},
        {"int overflow", "3e9", "!6|3e9|true|3000000000|259200000000000"},
        {"true", "#TRUE#", "-1|-1|true|True|-86400"},
        {"false", "#FALSE#", "0|0|false|False|0"},
        {"time", "#00:00:01#", "0|1.1574074074074073e-05|true|00:00:01|1"},
        {"date time", "#1899-12-31 03:46:39#", "1|1.1573958333333333|true|1899-12-31 03:46:39|99999"},
        {"date only", "#1900-01-01#", "2|2|true|1900-01-01 00:00:00|172800"},
        {"before epoch", "#1899-12-29 06:00:00#", "-1|-1.25|true|1899-12-29 06:00:00|-108000"},
        {"quoted number", "\"12\"", "12|12|true|12|1036800"},
        {"quoted text", "\"mm\"", "!13|!13|!13|mm|!13"},
        {"quoted boolean", "\"True\"", "!13|!13|true|True|!13"},
        {"empty", "", "0|0|false||0"},
        {"unquoted word", "mm", "!13|!13|!13|!13|!13"},
        {"bad time", "#24:00:00#", "!13|!13|!13|!13|!13"},
        {"bad date", "#1899-02-30#", "!13|!13|!13|!13|!13"},
        {"unclosed date", "#00:00:01", "!13|!13|!13|!13|!13"},
        {"two numbers", "1 2", "!13|!13|!13|!13|!13"},
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[1]) << QString::fromUtf8(row[2]);
}

void TestSettingsFile::typedItems() {
    QFETCH(QString, item);
    QFETCH(QString, expected);
    const QStringList want = expected.split(QLatin1Char('|'));
    QCOMPARE(want.size(), 5);
    const QString path = Path(QStringLiteral("t.ini"));
    // The item follows the key "k" on a hand-written line; toLatin1 is enough because every row is
    // ASCII.
    WriteBytes(path, ("\"k\"," + item + "\r\n").toLatin1());

    using Convert = std::function<QString(const SettingsValue&)>;
    const Convert conversions[] = {
        [](const SettingsValue& v) { return QString::number(v.ToInt32()); },
        [](const SettingsValue& v) { return QString::number(v.ToDouble(), 'g', 17); },
        [](const SettingsValue& v) { return QString::fromLatin1(v.ToBoolean() ? "true" : "false"); },
        [](const SettingsValue& v) { return v.ToText(); },
        [](const SettingsValue& v) { return QString::number(qRound64(v.ToTime() * 86400)); },
    };
    // The file is reopened for each conversion, so a failure in one conversion does not affect the
    // next.
    for (int i = 0; i < 5; ++i) {
        SettingsFile f;
        f.OpenRead(path);
        QString key;
        QString got;
        try {
            SettingsValue v;
            f.ReadPair(key, v);
            got = conversions[i](v);
        } catch (const AppError& e) {
            got = QStringLiteral("!%1").arg(e.Number());
        }
        // Doubles are compared numerically, because 17-digit output can print an equal value
        // differently, such as 3000000000 for the expected 3e9.
        const bool same =
            (i == 1 && !got.startsWith(QLatin1Char('!')) && !want[i].startsWith(QLatin1Char('!')))
                ? got.toDouble() == want[i].toDouble()
                : got == want[i];
        QVERIFY2(same, qPrintable(QStringLiteral("conversion %1: got %2, want %3").arg(i).arg(got, want[i])));
    }
}

void TestSettingsFile::splitsItemsLikeTheWriter() {
    const QString path = Path(QStringLiteral("s.ini"));
    // Blanks around unquoted items, junk after a closing quote, LF-only and blank lines, a quoted
    // comma, a quoted line break, and an item that continues on the next line.
    WriteBytes(path,
               "\"a\" , 1 \r\n"
               "\"b\"junk,\"x,y\"\n"
               "\r\n"
               "  \r\n"
               "\"c\",\"two\r\nlines\"\r\n"
               "\"d\"\r\n"
               "\"e\"\r\n"
               "\"f\",\r\n"
               "\"g\",\"\"");
    SettingsFile f;
    f.OpenRead(path);
    QStringList items;
    while (!f.AtEnd())
        items << f.ReadText();
    // Junk after a closing quote is dropped, blanks around unquoted items are trimmed, and blank
    // lines are skipped. A quoted comma or a quoted CR LF stays inside its item. A comma at the
    // end of a line and a final "" each give one empty item.
    QCOMPARE(items, (QStringList{"a", "1", "b", "x,y", "c", "two\r\nlines", "d", "e", "f", "", "g", ""}));
}

void TestSettingsFile::endOfFileAndFailures() {
    const QString path = Path(QStringLiteral("e.ini"));
    SettingsFile f;
    QString key, value;

    // Opening a file that does not exist fails with FileNotFound.
    QCOMPARE(FailureOf([&] { f.OpenRead(Path(QStringLiteral("missing.ini"))); }), ErrNo::FileNotFound);

    // Ends inside a quoted item.
    WriteBytes(path, "\"a\",\"b\r\n\"c\",\"d\r\n");
    f.OpenRead(path);
    f.ReadPair(key, value);
    // The quote after b closes only at the start of the next line, so the value keeps the CR LF;
    // what is left cannot form a full pair, so the next read fails with InputPastEnd.
    QCOMPARE(value, QStringLiteral("b\r\n"));
    QCOMPARE(FailureOf([&] { f.ReadPair(key, value); }), ErrNo::InputPastEnd);
    QVERIFY(f.AtEnd());

    // A key without a value at the end.
    WriteBytes(path, "\"a\",\"b\"\r\n\"c\"\r\n");
    f.OpenRead(path);
    f.ReadPair(key, value);
    // After the key "c" the file is not yet at its end, but its value is missing.
    QVERIFY(!f.AtEnd());
    QCOMPARE(FailureOf([&] { f.ReadPair(key, value); }), ErrNo::InputPastEnd);

    // An empty file is at its end at once; a comma at the very end leaves one empty item.
    WriteBytes(path, "");
    f.OpenRead(path);
    QVERIFY(f.AtEnd());
    WriteBytes(path, "\"a\",");
    f.OpenRead(path);
    QCOMPARE(f.ReadText(), QStringLiteral("a"));
    QVERIFY(!f.AtEnd());
    QCOMPARE(f.ReadText(), QString());
    QVERIFY(f.AtEnd());
    f.Close();
    // Once closed, the file can no longer be read, and the attempt fails with BadFileName.
    QCOMPARE(FailureOf([&] { f.ReadText(); }), ErrNo::BadFileName);
}

void TestSettingsFile::roundTripThroughFile() {
    const QString path = Path(QStringLiteral("r.ini"));
    // The old content must be replaced entirely, not appended to.
    WriteBytes(path, "old content that must go\r\n");
    {
        SettingsFile f;
        f.OpenWrite(path);
        f.WriteText(QStringLiteral("単位"), QStringLiteral("μm ①"));
        // 0.1 + 0.2 is not exactly 0.3, so an exact read-back shows that no digits were lost.
        f.WriteDouble(QStringLiteral("d"), 0.1 + 0.2);
        f.WriteTime(QStringLiteral("t"), SecondsToTime(99999));
        f.WriteInt32(QStringLiteral("i"), -2147483647 - 1);
        f.Close();
    }
    SettingsFile f;
    f.OpenRead(path);
    QString key;
    SettingsValue v;
    f.ReadPair(key, v);
    QCOMPARE(key, QStringLiteral("単位"));
    QCOMPARE(v.ToText(), QStringLiteral("μm ①"));
    f.ReadPair(key, v);
    QCOMPARE(v.ToDouble(), 0.1 + 0.2);
    f.ReadPair(key, v);
    // The value keeps its whole day: TimeToSeconds drops the day and gives 13599, while the day
    // fraction times 86400 gives the full 99999.
    QCOMPARE(TimeToSeconds(v.ToTime()), 99999 - 86400);
    QCOMPARE(qRound64(v.ToTime() * 86400), qint64(99999));
    f.ReadPair(key, v);
    QCOMPARE(v.ToInt32(), -2147483647 - 1);
    QVERIFY(f.AtEnd());
    // INT_MIN is written in full as a bare number.
    QVERIFY(ReadBytes(path).endsWith("\"i\",-2147483648\r\n"));
}

// Without a Shift-JIS converter a file is neither read nor written in some other encoding: the
// operation fails with a reason, and a file that was there stays as it was.
void TestSettingsFile::noShiftJisConverterFailsClearly() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qx742tool.ini"));
    {
        SettingsFile f;
        f.OpenWrite(path);
        f.WriteText(QStringLiteral("単位"), QStringLiteral("μm"));
        f.Close();
    }
    const QByteArray before = ReadBytes(path);
    // A converter name that does not exist makes every CP932 operation fail with the same
    // description.
    TextCodec::UseConverterForTests("no-such-converter");
    const auto reason = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const AppError& e) {
            return e.Description();
        }
        return QStringLiteral("no failure");
    };
    const QString missing = QStringLiteral("Shift-JIS の文字コード変換が使用できません。");
    // Reading, writing and even a plain fit check all fail with the same reason.
    QCOMPARE(reason([&] { SettingsFile().OpenRead(path); }), missing);
    QCOMPARE(reason([&] {
                 SettingsFile f;
                 f.OpenWrite(path);
                 f.WriteText(QStringLiteral("単位"), QStringLiteral("mm"));
                 f.Close();
             }),
             missing);
    QCOMPARE(reason([] { TextCodec::FitsCp932(QStringLiteral("a")); }), missing);
    TextCodec::UseConverterForTests("");
    QCOMPARE(ReadBytes(path), before);
    // Bytes 1 to 4 are the CP932 form of the two-character key after its opening quote, which
    // shows the file still holds the earlier content.
    QCOMPARE(TextCodec::FromCp932(before.mid(1, 4)), QStringLiteral("単位"));
}

QTEST_MAIN(TestSettingsFile)
#include "tst_SettingsFile.moc"
