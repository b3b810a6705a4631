#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/AppError.h"
#include "platform/TextCodec.h"
#include "programs/PlanFileCutter.h"
#include "support/TestFiles.h"

namespace {

// Program lines of `count` lines, each `width` bytes long, joined by `eol` (after every line).
QByteArray Lines(int count, int width, const QByteArray& eol, int first = 1) {
    QByteArray out;
    for (int i = first; i < first + count; ++i) {
        QByteArray line = QByteArray::number(i) + ",G01,10,20,,,,100,";
        line += QByteArray(width - line.size(), '5');
        out += line + eol;
    }
    return out;
}

// Splits bytes at CR LF, LF or CR into lines (a last line without a line end is a line).
QList<QByteArray> SplitLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    QByteArray cur;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines << cur;
            cur.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty()) lines << cur;
    return lines;
}

}  // namespace

class TestPlanFileCutter : public QObject {
    Q_OBJECT
private slots:
    // One table over the thresholds, headers, line ends and encodings. For every file that is cut:
    // every piece but the last ends with the END line and stays below a holder's 65535 bytes,
    // every piece but the first begins with the CM line, and the program lines of the pieces, in
    // order and without the added lines, are the file's own lines byte for byte.
    void cut_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("pieces");  // 1: the file itself is the only piece

        const QByteArray header = "[Plan]\r\n";
        // 65535 bytes of program after the header: not cut; one byte more: cut.
        const auto sized = [](int extra) {
            return Lines(2047, 30, "\r\n") + "2048,CM,,,,,,," +
                   QByteArray(65535 - 2047 * 32 - 2 - 14 + extra, '7') + "\r\n";
        };
        const QByteArray exact = sized(0);
        QTest::newRow("65535 bytes after [Plan]") << header + exact << 1;
        QTest::newRow("65536 bytes after [Plan]") << header + sized(1) << 2;
        QTest::newRow("65535 bytes without header") << exact << 1;
        QTest::newRow("150000 bytes of short lines") << Lines(5000, 28, "\r\n") << 3;
        QTest::newRow("LF line ends") << Lines(5000, 28, "\n") << 3;
        QTest::newRow("CR line ends") << Lines(5000, 28, "\r") << 3;
        QTest::newRow("mixed line ends and [Plan] with LF")
            << "[Plan]\n" + Lines(2500, 28, "\n") + Lines(2500, 28, "\r", 2501) << 3;
        // Runs of CR LF lines broken by LF lines and CR lines.
        QTest::newRow("CR LF runs broken by other line ends")
            << Lines(1500, 28, "\r\n") + Lines(3, 28, "\n", 1501) + Lines(1500, 28, "\r\n", 1504) +
                   Lines(3, 28, "\r", 3004) + "3007,G04,,,,,,,\r" + Lines(2000, 28, "\r\n", 3008)
            << 3;
        // Sizes count what is sent, every line ended by CR LF: 64500 bytes of LF lines are 66650 on the wire.
        QTest::newRow("LF file within the threshold on the wire") << Lines(2000, 29, "\n") << 1;
        QTest::newRow("LF file over the threshold only on the wire") << Lines(2150, 29, "\n") << 2;
        // Shift-JIS comments in a field the code leaves unused, with trail bytes that are ASCII "\"
        // and "|" and a lead byte 0x81.
        const QByteArray sjis = TextCodec::ToCp932(QStringLiteral("表示ソ能～コメント"));
        QByteArray jp;
        for (int i = 1; i <= 4000; ++i)
            jp += QByteArray::number(i) + ",CM,,,,,,," + sjis + "\r\n";
        QTest::newRow("CP932 comments") << jp << 3;
        QTest::newRow("no line end at the end") << Lines(4999, 28, "\r\n") + "5000,END,,,,,,," << 3;
        QTest::newRow("tab in a line")
            << Lines(2500, 28, "\r\n") + "2501,G04,,,,,,,\tnote\r\n" + Lines(2500, 28, "\r\n", 2502) << 3;
        // The last line does not fit: the finished piece still gets END, the last piece is CM + that line.
        QByteArray lastDoesNotFit = Lines(2046, 30, "\r\n");  // 65472 bytes
        lastDoesNotFit += "2047,CM,,,,,,," + QByteArray(86, '9') + "\r\n";
        QTest::newRow("last line does not fit") << lastDoesNotFit << 2;
        // A CR LF whose LF opens the reader's next chunk is still one line end.
        QByteArray boundary = "1,G04,,,,,,,\r\n";
        while (boundary.size() < PlanLineReader::kChunkSize - 40)
            boundary += Lines(1, 30, "\r\n");
        boundary += "2,CM,,,,,,,";
        boundary +=
            QByteArray(PlanLineReader::kChunkSize - 1 - boundary.size(), 'y') + "\r\n3,END,,,,,,,\r\n";
        QTest::newRow("CR LF across the read chunk") << boundary << 5;
    }
    void cut() {
        QFETCH(QByteArray, content);
        QFETCH(int, pieces);
        QTemporaryDir dir;
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("job.csv")), content);
        QVERIFY(!file.isEmpty());
        QDir out(dir.filePath(QStringLiteral("pieces")));
        QVERIFY(out.mkpath(QStringLiteral(".")));

        const QStringList names = PlanCut::Cut(file, out.path());
        QCOMPARE(names.size(), pieces);
        if (pieces == 1) {
            QCOMPARE(names.first(), file);
            QVERIFY(out.isEmpty());
            return;
        }
        QList<QByteArray> expected = SplitLines(content);
        QList<QByteArray> got;
        for (int k = 0; k < names.size(); ++k) {
            QCOMPARE(names[k], out.path() + QDir::separator() + QStringLiteral("job%1.tmp").arg(k));
            const QByteArray piece = ReadTestFile(names[k]);
            QVERIFY(piece.endsWith("\r\n"));
            QList<QByteArray> lines = SplitLines(piece);
            // Every line of a piece ends with CR LF: as many line ends as lines.
            QCOMPARE(piece.count("\r\n"), lines.size());
            QCOMPARE(piece.count('\r'), lines.size());
            if (k > 0) QCOMPARE(lines.takeFirst(), PlanCut::kContinueLine);
            if (k < names.size() - 1) {
                QVERIFY2(piece.size() < 65535, qPrintable(QString::number(piece.size())));
                QCOMPARE(lines.takeLast(), PlanCut::kEndLine);
            }
            got += lines;
        }
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }

    void lastPieceOfAFileWhoseLastLineDoesNotFit() {
        QTemporaryDir dir;
        const QByteArray last = "2047,CM,,,,,,," + QByteArray(86, '9');
        const QString file =
            WriteTestFile(dir.filePath(QStringLiteral("a.b")), Lines(2046, 30, "\r\n") + last + "\r\n");
        const QStringList names = PlanCut::Cut(file, dir.path());
        // A title shorter than five characters is used whole.
        QCOMPARE(names, (QStringList{dir.path() + QStringLiteral("/a.b0.tmp"),
                                     dir.path() + QStringLiteral("/a.b1.tmp")}));
        QVERIFY(ReadTestFile(names[0]).endsWith("\r\n9999999,END,,,,,,,\r\n"));
        QCOMPARE(ReadTestFile(names[1]), "1,CM,,,,,,,\r\n" + last + "\r\n");
    }

    // Files that cannot run as holder pieces are refused before anything is written.
    void refusals_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QByteArray longLine = "7,G04,,,,,,," + QByteArray(66000, '1') + "\r\n";
        QTest::newRow("one line over the piece limit")
            << Lines(3000, 30, "\r\n") + longLine + Lines(10, 30, "\r\n")
            << QStringLiteral("プログラムファイルの3001行目が長すぎて、プログラムホルダに入りません。 ");
        // Fits an empty piece, but not beside the CM line of a continuation piece.
        const QByteArray nearLimit = "7,G04,,,,,,," + QByteArray(65515 - 2 - 12 - 5, '1') + "\r\n";
        QTest::newRow("a line that fits no continuation piece")
            << Lines(100, 30, "\r\n") + nearLimit
            << QStringLiteral("プログラムファイルの101行目が長すぎて、プログラムホルダに入りません。 ");
        QTest::newRow("a binary file without line ends")
            << QByteArray(200000, '\x01')
            << QStringLiteral("プログラムファイルの1行目が長すぎて、プログラムホルダに入りません。 ");
        QTest::newRow("empty file") << QByteArray()
                                    << QStringLiteral("プログラム・ファイルにプログラムがありません。 ");
        // A control byte would end the holder's text early (Ctrl-Z) or arrive as garbage commands;
        // found wherever it is: in a file too small to cut, in the part measured first, in a run of
        // CR LF lines taken whole, in an LF line. So are the other lines the program check refuses.
        const QString control =
            QStringLiteral("プログラム・ファイルの%1行目に制御文字（%2）があるため、読み込めません。 ");
        QTest::newRow("Ctrl-Z in a small file")
            << "[Plan]\r\n" + Lines(10, 30, "\r\n") + "11,G04,,,,,,,\x1a\r\n" + Lines(5, 30, "\r\n", 12)
            << control.arg(12).arg(QStringLiteral("0x1a"));
        QTest::newRow("Ctrl-Z before line 1000 of 5000")
            << Lines(999, 30, "\r\n") + "\x1a" + Lines(4001, 30, "\r\n", 1000)
            << control.arg(1000).arg(QStringLiteral("0x1a"));
        QTest::newRow("NUL in a run of CR LF lines")
            << Lines(3999, 30, "\r\n") + QByteArray("4000,G04,,,,,\0,,", 16) + QByteArray(12, '5') + "\r\n" +
                   Lines(1000, 30, "\r\n", 4001)
            << control.arg(4000).arg(QStringLiteral("0x00"));
        QTest::newRow("DEL in an LF line")
            << Lines(3000, 30, "\n") + "3001,G04\x7f\n" + Lines(10, 30, "\n", 3002)
            << control.arg(3001).arg(QStringLiteral("0x7f"));
        QTest::newRow("0x80 in a run of CR LF lines")
            << Lines(3999, 30, "\r\n") + "4000,CM,,,,,,,\x80\r\n" + Lines(1000, 30, "\r\n", 4001)
            << QStringLiteral(
                   "プログラム・ファイルの4000行目に使用できない文字（0x80）があるため、読み込めません。 ");
        QTest::newRow("ten fields in a run of CR LF lines")
            << Lines(3999, 30, "\r\n") + "4000,CM,,,,,,,,\r\n" + Lines(1000, 30, "\r\n", 4001)
            << QStringLiteral(
                   "プログラム・ファイルに読み込めない行があります。（4000行目: 4000,CM,,,,,,,,） ");
        QTest::newRow("an empty line after the part measured first")
            << Lines(3999, 30, "\r\n") + "\r\n" + Lines(1000, 30, "\r\n", 4001)
            << QStringLiteral("プログラム・ファイルに読み込めない行があります。（4000行目: ） ");
        QTest::newRow("header only") << QByteArray("[Plan]\r\n")
                                     << QStringLiteral("プログラム・ファイルにプログラムがありません。 ");
    }
    void refusals() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("big.csv")), content);
        QVERIFY(!file.isEmpty());
        QDir out(dir.filePath(QStringLiteral("pieces")));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        try {
            PlanCut::Cut(file, out.path());
            QFAIL("not refused");
        } catch (const PlanFileRefused& e) {
            QCOMPARE(e.Message(), message + file);
        }
    }

    void unreadableFiles() {
        QTemporaryDir dir;
        try {
            PlanCut::Cut(dir.filePath(QStringLiteral("missing.csv")), dir.path());
            QFAIL("missing file cut");
        } catch (const AppError& e) {
            QCOMPARE(e.Number(), int(ErrNo::FileNotFound));
        }
        try {
            PlanCut::Cut(dir.path(), dir.path());  // a folder
            QFAIL("folder cut");
        } catch (const AppError& e) {
            QCOMPARE(e.Number(), int(ErrNo::PathNotFound));
        }
    }

    // What goes on the wire: header left out, CR LF for every line end kind, bytes unchanged.
    void wireText() {
        QTemporaryDir dir;
        const QString file = WriteTestFile(dir.filePath(QStringLiteral("p.csv")),
                                           "[Plan]\n1,CM,,,,,,,\x95\x5c\r2,G04,,,,,,,\r\n3,END,,,,,,,");
        QCOMPARE(PlanCut::WireText(file), QByteArray("1,CM,,,,,,,\x95\x5c\r\n2,G04,,,,,,,\r\n3,END,,,,,,,"));
        // A file changed since it was cut is looked at again before it goes.
        const QString changed =
            WriteTestFile(dir.filePath(QStringLiteral("q.csv")), "1,G04,,,,,,,\r\n2,G04,,,,,,,\x1a\r\n");
        try {
            PlanCut::WireText(changed);
            QFAIL("control byte sent");
        } catch (const PlanFileRefused& e) {
            QVERIFY2(e.Message().startsWith(QStringLiteral("プログラム・ファイルの2行目に制御文字（0x1a）")),
                     qPrintable(e.Message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestPlanFileCutter)
#include "tst_PlanFileCutter.moc"
