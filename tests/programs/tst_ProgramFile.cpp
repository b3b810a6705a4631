// A program file read, shown and checked without a grid (as qx742ctl does), and the holder sizes.
#include <QtTest>

#include "programs/ProgramFile.h"

class tst_ProgramFile : public QObject {
    Q_OBJECT
private slots:
    // The text a write sends for a file is the one the window sends after opening it: lines renumbered
    // and the grey cells emptied, in every line (the window empties those it shows, and the others as
    // they come into view).
    void shownLinesAsTheGridShowsThem() {
        const ProgramFile::Reading r = ProgramFile::Read("[Plan]\n7,G90,5,,,,,,\r\n9,G01,1,2,3,4,1,100,50\n");
        QVERIFY(r.Whole());
        const QList<QStringList> lines = ProgramFile::ShownLines(r.program);
        QCOMPARE(ProgramFile::Join(lines), QStringLiteral("1,G90,,,,,,,\r\n2,G01,1,2,3,,1,100,50\r\n"));
        QVERIFY(ProgramFile::ShownLines(ProgramFile::Read("[Plan]\r\n").program).isEmpty());
    }

    // A line the window's write refuses: first a cell a line cannot hold, in whatever line, then an
    // arc fault; lines and columns from 0.
    void faults_data() {
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << QStringList{"1,G02,1,2,,5,,,", "2,END,,,,,,,"} << -1 << -1 << QString();
        QTest::newRow("arc with three axes")
            << QStringList{"1,G90,,,,,,,", "2,G03,1,2,3,5,,,"} << 1 << 2
            << QStringLiteral("円弧補間の座標指定は２軸です。１軸以下や３軸の指定は不正です。");
        QTest::newRow("cell before an earlier arc")
            << QStringList{"1,G02,1,,,,,,", "2,CM\xE2\x82\xAC,,,,,,,"} << 1 << 1
            << QStringLiteral("プログラムに使用できない文字があります。 [€]");
        // Typed into the grid: the controller takes a used field byte for byte, so only ASCII;
        // a field the code leaves unused may hold any Shift-JIS text.
        QTest::newRow("full-width digit in a used field")
            << QStringList{"1,CM,,,,,,,メモ", "2,G01,１,,,,,100,"} << 1 << 2
            << QStringLiteral("プログラムに使用できない文字があります。 [１]");
        QTest::newRow("Japanese code") << QStringList{"1,原点,,,,,,,"} << 0 << 1
                                       << QStringLiteral("プログラムに使用できない文字があります。 [原]");
    }
    void faults() {
        QFETCH(QStringList, program);
        QFETCH(int, line);
        QFETCH(int, col);
        QFETCH(QString, message);
        QList<QStringList> lines;
        for (const QString& l : program)
            lines << l.split(QLatin1Char(','));
        int foundLine = -1, foundCol = -1;
        QString found;
        QCOMPARE(ProgramFile::FindFault(lines, foundLine, foundCol, found), line >= 0);
        QCOMPARE(foundLine, line);
        QCOMPARE(foundCol, col);
        QCOMPARE(found, message);
    }

    void holderSizeLimits_data() {
        QTest::addColumn<int>("plan");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("holder 0") << 1 << qint64(65536);
        QTest::newRow("holder 1") << 2 << qint64(65536);
        QTest::newRow("holder 2") << 3 << qint64(32768);
        QTest::newRow("holder 7") << 8 << qint64(32768);
        QTest::newRow("holder 8") << 9 << qint64(4096);
        QTest::newRow("holder F") << 16 << qint64(4096);
    }
    void holderSizeLimits() {
        QFETCH(int, plan);
        QFETCH(qint64, limit);
        QCOMPARE(ProgramFile::SizeLimit(plan), limit);
    }

    void thousandsAndSizeMessage() {
        QCOMPARE(ProgramFile::FormatThousands(0), QString("0"));
        QCOMPARE(ProgramFile::FormatThousands(999), QString("999"));
        QCOMPARE(ProgramFile::FormatThousands(1000), QString("1,000"));
        QCOMPARE(ProgramFile::FormatThousands(65536), QString("65,536"));
        QCOMPARE(ProgramFile::FormatThousands(1234567), QString("1,234,567"));
        QCOMPARE(ProgramFile::SizeMessage(5000, 4096),
                 QString("プログラムサイズが制限を超えています。\r\nプログラムサイズ：5,000byte\r\n"
                         "制限サイズ：4,096byte"));
    }
};

QTEST_GUILESS_MAIN(tst_ProgramFile)
#include "tst_ProgramFile.moc"
