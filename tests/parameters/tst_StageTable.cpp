// The stage table reader: field syntax, records, refusals, and the files that must not hang it.

#include <QTemporaryDir>
#include <QtTest>

#include "parameters/CStageParam.h"
#include "platform/TextCodec.h"

class tst_StageTable : public QObject {
    Q_OBJECT
private slots:
    void fieldSyntax_data();
    void fieldSyntax();
    void refusals_data();
    void refusals();
    void threeAxisGroups();
    void recordsWithUnkeepableNamesAreSkipped();
    void shippedSampleReads();
    void oversizedAndBinaryFilesAreRefusedQuickly();
    void missingFileIsRefused();
};

namespace {
// Tests encode text as code page 932, the Shift-JIS encoding of table files, so Japanese names go
// through the same decoding as a file read from disk.
QByteArray Sjis(const QString& text) {
    return TextCodec::ToCp932(text);
}
}  // namespace

// Each case: the file text, then the expected names (joined by "|"), the first record's max speed
// and direction.
void tst_StageTable::fieldSyntax_data() {
    // A missing DIRECTION reads as POS and a missing MAX_SPEED as 0, as several rows expect.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("names");
    QTest::addColumn<double>("maxSpeed");
    QTest::addColumn<QString>("direction");

    QTest::newRow("plain lines CR LF") << "Name,A\r\nMAX_SPEED,10\r\nDIRECTION,NEG\r\n"
                                       << "A" << 10.0 << "NEG";
    // Lines may end in CR LF or LF alone, and the last line needs no break.
    QTest::newRow("LF only, no final break") << "Name,A\nMAX_SPEED,2.5"
                                             << "A" << 2.5 << "POS";
    QTest::newRow("quoted name with commas") << "Name,\"X, Y, Z\"\r\nMAX_SPEED,3\r\n"
                                             << "X, Y, Z" << 3.0 << "POS";
    QTest::newRow("blanks before fields skipped") << "  Name,   A\r\n\tMAX_SPEED,  7\r\n"
                                                  << "A" << 7.0 << "POS";
    QTest::newRow("blanks inside quotes kept") << "Name,\"  A \"\r\n"
                                               << "  A " << 0.0 << "POS";
    // Fields form one stream of key and value pairs, so a pair may span lines and one line may
    // hold several; each Name starts a new record.
    QTest::newRow("pairs across lines") << "Name\r\nA\r\nMAX_SPEED\r\n4\r\n"
                                        << "A" << 4.0 << "POS";
    QTest::newRow("several pairs on one line") << "Name,A,MAX_SPEED,5,Name,B\r\n"
                                               << "A|B" << 5.0 << "POS";
    // Lowercase max_speed is an unknown key and is ignored, so only the uppercase entry sets 1.
    QTest::newRow("keys are case-sensitive") << "Name,A\r\nmax_speed,9\r\nMAX_SPEED,1\r\n"
                                             << "A" << 1.0 << "POS";
    // Unknown keys are ignored even before the first Name, where a known key refuses the table.
    QTest::newRow("unknown keys ignored, also before Name") << "Comment,x\r\nName,A\r\nColour,red\r\n"
                                                            << "A" << 0.0 << "POS";
    QTest::newRow("empty lines ignored") << "\r\nName,A\r\n\r\n\r\nMAX_SPEED,8\r\n"
                                         << "A" << 8.0 << "POS";
    QTest::newRow("dot decimals and exponent") << "Name,A\r\nMAX_SPEED,1.5E1\r\n"
                                               << "A" << 15.0 << "POS";
    QTest::newRow("Japanese names") << QStringLiteral("Name,微動ステージ\r\nName,昇降\r\n")
                                    << QStringLiteral("微動ステージ|昇降") << 0.0 << "POS";
    // An empty file is accepted with no stages.
    QTest::newRow("empty file") << ""
                                << "" << 0.0 << "";
}

void tst_StageTable::fieldSyntax() {
    QFETCH(QString, text);
    QFETCH(QString, names);
    QFETCH(double, maxSpeed);
    QFETCH(QString, direction);
    const QLocale saved;
    // German uses a comma decimal separator. The previous default is restored before any check can
    // end the test early.
    QLocale::setDefault(QLocale(QLocale::German));  // "," decimals must not matter
    const StageTable::Result r = StageTable::Parse(Sjis(text));
    QLocale::setDefault(saved);
    QVERIFY2(r.ok, qPrintable(r.reason));
    QStringList got;
    for (const CStageParam& s : r.stages)
        got << s.mName;
    QCOMPARE(got.join(QLatin1Char('|')), names);
    // The empty file has no first record, so its maxSpeed and direction columns go unused.
    if (!r.stages.isEmpty()) {
        QCOMPARE(r.stages.first().mMAX_SPEED, maxSpeed);
        QCOMPARE(r.stages.first().mDIRECTION, direction);
    }
}

void tst_StageTable::refusals_data() {
    QTest::addColumn<QByteArray>("bytes");
    // line is the 1-based line of the offending field. The NUL case expects 0 rather than a line.
    QTest::addColumn<int>("line");

    QTest::newRow("known key before the first Name") << QByteArray("MAX_SPEED,3\r\nName,A\r\n") << 1;
    QTest::newRow("record without a name") << QByteArray("Name,A\r\nName,\r\n") << 2;
    // A repeated name is reported on the line of its second occurrence.
    QTest::newRow("two records of the same name") << QByteArray("Name,A\r\nName,B\r\nName,A\r\n") << 3;
    // A quote must close before its line ends, and the refusal names the line where the quote
    // opened.
    QTest::newRow("line ends inside a quote") << QByteArray("Name,A\r\nName,\"B, C\r\nAxesCount,1\r\n") << 2;
    QTest::newRow("file ends inside a quote") << QByteArray("Name,\"A") << 1;
    QTest::newRow("value not a number") << QByteArray("Name,A\r\nLEAD,1.5.2\r\n") << 2;
    // Inside quotes the comma is part of the value, so 0,5 reaches the number check and fails
    // there.
    QTest::newRow("decimal comma") << QByteArray("Name,A\r\nRATE,\"0,5\"\r\n") << 2;
    QTest::newRow("empty number") << QByteArray("Name,A\r\nRATE,\r\n") << 2;
    // 1E12 is a valid number but does not fit an integer axes count.
    QTest::newRow("axes count beyond 32 bits") << QByteArray("Name,A\r\nAxesCount,1E12\r\n") << 2;
    // A key needs a value field after it, and at the end of the file there is none.
    QTest::newRow("key without a value") << QByteArray("Name,A\r\nAxesCount\r\n") << 2;
    // The length 11 keeps the three NUL bytes after the eight of Name,A CR LF, which the literal
    // alone would cut off.
    QTest::newRow("NUL bytes") << QByteArray("Name,A\r\n\0\0\0", 11) << 0;
}

void tst_StageTable::refusals() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    const StageTable::Result r = StageTable::Parse(bytes);
    QVERIFY(!r.ok);
    QVERIFY(!r.reason.isEmpty());
    QCOMPARE(r.line, line);
}

// A chosen stage's name goes into the settings file, which cannot hold a double quote: such a
// record is left out with its keys (even ones that would otherwise refuse the table), the rest of
// the table is used, and the warning names the file, the line and the character.
void tst_StageTable::recordsWithUnkeepableNamesAreSkipped() {
    const QByteArray text = Sjis(QStringLiteral(
        "Name,XY-1\r\nLEAD,2\r\nName,ROT-2\" テーブル\r\nLEAD,x\r\nDIRECTION,NEG\r\nName,Z-3\r\nLEAD,4\r\n"));
    const StageTable::Result r = StageTable::Parse(text);
    QVERIFY2(r.ok, qPrintable(r.reason));
    QCOMPARE(r.stages.size(), 2);
    QCOMPARE(r.stages.at(0).mName, QStringLiteral("XY-1"));
    QCOMPARE(r.stages.at(0).mLEAD, 2.0);
    QCOMPARE(r.stages.at(1).mName, QStringLiteral("Z-3"));
    QCOMPARE(r.stages.at(1).mLEAD, 4.0);
    QCOMPARE(r.skipped.size(), 1);
    QCOMPARE(r.skipped.at(0).line, 3);
    QCOMPARE(r.skipped.at(0).name, QStringLiteral("ROT-2\" テーブル"));
    // The warning names StageParam.ini even for bytes handed straight to Parse.
    QCOMPARE(StageTable::SkippedWarning(r),
             QStringLiteral(
                 "ステージ設定ファイル StageParam.iniの次のステージは、名前に使用できない文字があるため"
                 "一覧に表示しません。\r\n3行目のステージ「ROT-2\" テーブル」（使用できない文字 [\"]）"));
    QVERIFY(StageTable::SkippedWarning(StageTable::Parse("Name,A\r\n")).isEmpty());

    // A doubled quote inside quotes is one quote (not the end of the name): left out alike.
    const StageTable::Result doubled = StageTable::Parse("Name,\"Dbl\"\"Quote\"\r\nLEAD,1\r\nName,B\r\n");
    QVERIFY2(doubled.ok, qPrintable(doubled.reason));
    QCOMPARE(doubled.stages.size(), 1);
    QCOMPARE(doubled.stages.at(0).mName, QStringLiteral("B"));
    QCOMPARE(doubled.skipped.size(), 1);
    QCOMPARE(doubled.skipped.at(0).name, QStringLiteral("Dbl\"Quote"));
}

void tst_StageTable::threeAxisGroups() {
    const QByteArray text =
        "Name,T\r\nAxesCount,3\r\nLEAD,1\r\n2_LEAD,2\r\n3_LEAD,4\r\n4SPEED,9\r\n2_4SPEED,8\r\n3_4SPEED,7\r\n"
        "ORG_OFFSET2,100\r\n3_ORG_OFFSET1,300\r\n2_DIRECTION,NEG\r\n";
    // Unprefixed keys fill axis 1, and the 2_ and 3_ prefixes fill axes 2 and 3. 4SPEED lands in
    // speed[3], so the speed array is zero-based.
    const StageTable::Result r = StageTable::Parse(text);
    QVERIFY2(r.ok, qPrintable(r.reason));
    const CStageParam& s = r.stages.first();
    QCOMPARE(s.mAxesCount, 3);
    const CStageParam::Group g1 = s.AxisGroup(1), g2 = s.AxisGroup(2), g3 = s.AxisGroup(3);
    QCOMPARE(g1.lead, 1.0);
    QCOMPARE(g2.lead, 2.0);
    QCOMPARE(g3.lead, 4.0);
    QCOMPARE(g1.speed[3], 9.0);
    QCOMPARE(g2.speed[3], 8.0);
    QCOMPARE(g3.speed[3], 7.0);
    QCOMPARE(g1.orgOffset2, 100.0);
    QCOMPARE(g3.orgOffset1, 300.0);
    // Axis 1 has no DIRECTION key and keeps POS, while 2_DIRECTION sets only axis 2.
    QCOMPARE(g1.direction, QStringLiteral("POS"));
    QCOMPARE(g2.direction, QStringLiteral("NEG"));
}

void tst_StageTable::shippedSampleReads() {
    const QString path =
        qEnvironmentVariable("QX742_TEST_SOURCE_DIR") + QStringLiteral("/../src/app/StageParam.ini");
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray bytes = file.readAll();
    // Shift-JIS with CR LF on every line.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    QVERIFY(bytes.contains(Sjis(QStringLiteral("ステージ"))));

    const StageTable::Result r = StageTable::Load(path);
    QVERIFY2(r.ok, qPrintable(r.reason));
    bool single = false, triple = false, japanese = false;
    for (const CStageParam& s : r.stages) {
        single |= s.mAxesCount == 1;
        triple |= s.mAxesCount == 3;
        japanese |= s.mName.contains(QStringLiteral("ステージ"));
        // Every value fits the dialog's checks.
        for (int g = 1; g <= (s.mAxesCount == 3 ? 3 : 1); ++g) {
            const CStageParam::Group v = s.AxisGroup(g);
            QVERIFY(v.maxSpeed > 0 && v.maxSpeed <= 1000);
            QVERIFY(v.lead >= 0.1 && v.lead <= 50);
            QVERIFY(v.direction == QLatin1String("POS") || v.direction == QLatin1String("NEG"));
        }
    }
    QVERIFY(single && triple && japanese);
}

void tst_StageTable::oversizedAndBinaryFilesAreRefusedQuickly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QElapsedTimer clock;
    clock.start();

    // Tens of megabytes of an unclosed quote: refused unread.
    const QString huge = dir.filePath(QStringLiteral("huge.ini"));
    {
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Name,\"");
        // Forty 1 MiB blocks after an open quote give a file of 40 MiB and six bytes.
        const QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 40; ++i)
            f.write(block);
    }
    QVERIFY(!StageTable::Load(huge).ok);

    // Just under the limit, a single line that never closes its quote: refused, not hung.
    const QString longLine = dir.filePath(QStringLiteral("long.ini"));
    {
        QFile f(longLine);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 8 + 6 + kMaxFileBytes - 20 bytes is kMaxFileBytes - 6, under the limit, so the parser
        // itself must stop at the unclosed quote.
        f.write("Name,A\r\nName,\"" + QByteArray(StageTable::kMaxFileBytes - 20, ','));
    }
    QVERIFY(!StageTable::Load(longLine).ok);

    // Random bytes: refused one way or another.
    QByteArray noise(256 * 1024, '\0');
    // A fixed seed makes the generator give the same bytes on every run; the top byte of each
    // 32-bit state is kept.
    quint32 seed = 12345;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    QVERIFY(!StageTable::Parse(noise).ok);
    // One 20-second bound covers all three files.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

void tst_StageTable::missingFileIsRefused() {
    QTemporaryDir dir;
    // Load refuses a missing file, and also a directory given in place of a file.
    const StageTable::Result r = StageTable::Load(dir.filePath(StageTable::FileName()));
    QVERIFY(!r.ok);
    QVERIFY(!StageTable::Load(dir.path()).ok);  // a folder is no table
}

QTEST_MAIN(tst_StageTable)
#include "tst_StageTable.moc"
