// qx742ctl against the simulated controller: every command's main path, failures with their exit
// codes and messages, a signal during "run --wait", and the wire log. The program runs as a script
// runs it: a process of its own, with no display and no QT_QPA_PLATFORM.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "device/CQX742.h"
#include "device/ToolSettings.h"
#include "e2e/CtlRig.h"
#include "e2e/SimRig.h"
#include "programs/CPlanGrid.h"
#include "serial/ModMsComm.h"


class tst_CtlE2E : public QObject {
    Q_OBJECT

private slots:
    // The pause applies to the controller object inside the test process, used through rig.sim.dev
    // in parameterPositionAndStop; cleanupTestCase sets it back to zero once all tests have run.
    void initTestCase() { CQX742::SetConnectTestPauseMs(kConnectPauseMs); }
    void cleanupTestCase() { CQX742::SetConnectTestPauseMs(0); }

    // Usage errors answer 2 before anything else happens; --help answers 0.
    void usage_data() {
        // Each row holds the arguments, the expected exit code and a piece of text that the output
        // must contain; rows with code 0 search stdout, and all other rows search stderr.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "使い方: qx742ctl [--port COMn]";
        QTest::newRow("no command") << QStringList{} << 2 << "コマンドを指定してください。";
        QTest::newRow("unknown command") << QStringList{"move"} << 2 << "不明なコマンドです: move";
        QTest::newRow("holder G") << QStringList{"run", "G"} << 2
                                  << "ホルダーは 0 から F で指定してください: G";
        QTest::newRow("port COM9") << QStringList{"--port", "COM9", "status"} << 2 << "COM1 から COM8";
        QTest::newRow("wait with stop") << QStringList{"stop", "--wait"} << 2 << "--wait は run, move-to, move-by, home にだけ";
        QTest::newRow("missing file")
            << QStringList{"read-program", "3"} << 2 << "read-program の引数の数が違います。";
        QTest::newRow("unknown option")
            << QStringList{"--fast", "status"} << 2 << "不明なオプションです: --fast";
    }
    // No simulator is started here, so each row runs the tool in an empty temporary folder; a
    // usage error must be found before any port is needed.
    void usage() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, text);
        QTemporaryDir folder;
        QProcess p;
        StartCtl(p, args, folder.path());
        const Result r = Finish(p);
        QCOMPARE(r.code, code);
        QVERIFY2((code == 0 ? r.out : r.err).contains(text), qPrintable(Describe(r)));
    }

    // A program file into a holder, back into a file, and run to its end.
    void programCommands() {
        CtlRig rig;
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));

        Result r = rig.Run({"status"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("ready\n"));

        // Written as the window writes it after opening the file: renumbered, grey cells emptied.
        QVERIFY(
            WriteBytes(rig.Path("in.csv"), "[Plan]\r\n5,G90,9,,,,,,\r\n6,G04,,,,,,,200\n7,END,,,,,,,\r\n"));
        // The holder is given in lower case here and in upper case for read-program, and both name
        // the same program.
        r = rig.Run({"write-program", "in.csv", "a"});
        QVERIFY2(r.code == 0 && r.err.contains(QStringLiteral("◎書き込み成功")), qPrintable(Describe(r)));
        const QByteArray program = "1,G90,,,,,,,\r\n2,G04,,,,,,,200\r\n3,END,,,,,,,\r\n";
        // Holder A is stored as program 11, so the program number is the holder's hex value plus
        // one (A = 10 gives 11, and holder 0 gives the "program 1" seen in signalDuringRunWait);
        // the byte count excludes the "[Plan]" header.
        QVERIFY2(rig.sim.Transcript().contains(
                     QStringLiteral("# program 11 stored: %1 bytes").arg(program.size())),
                 qPrintable(rig.sim.Transcript()));

        r = rig.Run({"read-program", "A", "out.csv"});
        QVERIFY2(r.code == 0 && r.err.contains(QStringLiteral("◎プログラムを読み出しました。")),
                 qPrintable(Describe(r)));
        // The read-back is the stored program with the "[Plan]" header put back in front, compared
        // byte for byte.
        QCOMPARE(ReadBytes(rig.Path("out.csv")), "[Plan]\r\n" + program);

        r = rig.Run({"run", "A", "--wait"});
        QVERIFY2(r.code == 0 && r.err.contains(QStringLiteral("COMP")), qPrintable(Describe(r)));
        QVERIFY(rig.sim.Transcript().contains(QStringLiteral("< P:H<CR><LF>")));

        // Without --wait the command ends once the program has started.
        r = rig.Run({"run", "a"});
        QVERIFY2(r.code == 0 && r.err.contains(QStringLiteral("...駆動プログラム実行中です...")),
                 qPrintable(Describe(r)));
        // Both runs start the program, so the start line appears twice; the one without --wait
        // returns without waiting for COMP.
        QCOMPARE(rig.sim.Transcript().count(QStringLiteral("< P:S<CR><LF>")), 2);
    }

    // The parameter block into a file and back; the position in display units; a stop.
    void parameterPositionAndStop() {
        CtlRig rig;
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));

        Result r = rig.Run({"read-parameters", "p.csv"});
        QVERIFY2(r.code == 0 && r.err.contains(QStringLiteral("◎パラメータを読み出しました。")),
                 qPrintable(Describe(r)));
        QByteArray file = ReadBytes(rig.Path("p.csv"));
        // The file has 68 CRLF-ended lines: the "[MEMSW]" header plus the 67 values that the
        // simulator reports below.
        QCOMPARE(file.count("\r\n"), 68);
        QVERIFY(file.startsWith("[MEMSW]\r\nOFF\r\nHI\r\n10\r\n"));

        // Only the third value changes (10 becomes 25), so a byte-equal read-back on the following
        // lines shows the write stored that one edit.
        file.replace("[MEMSW]\r\nOFF\r\nHI\r\n10\r\n", "[MEMSW]\r\nOFF\r\nHI\r\n25\r\n");
        QVERIFY(WriteBytes(rig.Path("p.csv"), file));
        r = rig.Run({"write-parameters", "p.csv"});
        QVERIFY2(r.code == 0 && r.err.contains(QStringLiteral("◎パラメータの書き込みに成功しました。")),
                 qPrintable(Describe(r)));
        QVERIFY(rig.sim.Transcript().contains(
            QStringLiteral("# parameter block: 67 values received, 67 stored")));
        QCOMPARE(rig.Run({"read-parameters", "again.csv"}).code, 0);
        QCOMPARE(ReadBytes(rig.Path("again.csv")), file);

        // Moved by the tool's own controller object, which closes the port again.
        QVERIFY2(rig.sim.dev->ConnectTest(), qPrintable(rig.sim.dev->ErrMsg()));
        QVERIFY(rig.sim.dev->Move(1500, 0, -30));
        QVERIFY(rig.sim.dev->WaitNotBusy());
        double x = 0, y = 0, z = 0;
        QVERIFY(rig.sim.dev->GetMEMSW() && rig.sim.dev->StepPerPulseToMEMSW());
        QVERIFY(rig.sim.dev->GetPositionByUnit(x, y, z));
        // Only x and z were given non-zero pulses (1500 and -30), so y may stay 0.
        QVERIFY(x != 0 && z != 0);
        // The port is released here; while this object holds the port, the tool cannot open it
        // (see the port-in-use rows of the session tests).
        rig.sim.dev->Disconnect();
        r = rig.Run({"position"});
        QCOMPARE(r.code, 0);
        // Expected output is the three coordinates joined by tabs, each run through the same
        // FormatCoord, with one trailing newline.
        QCOMPARE(r.out, CPlanGrid::FormatCoord(x) + "\t" + CPlanGrid::FormatCoord(y) + "\t" +
                            CPlanGrid::FormatCoord(z) + "\n");

        r = rig.Run({"stop"});
        QVERIFY2(r.code == 0 && r.err.contains(QStringLiteral("◎停止しました。")), qPrintable(Describe(r)));
        QVERIFY(rig.sim.Transcript().contains(QStringLiteral("< L:W<CR><LF>")));

        // Another port than the settings file's, mapped as the tool maps it.
        qputenv("QX742_COM2", QFile::encodeName(rig.sim.LinkPath()));
        r = rig.Run({"--port", "COM2", "status"});
        qunsetenv("QX742_COM2");
        QCOMPARE(r.out, QStringLiteral("ready\n"));
    }

    // A busy or interlocked controller is an answer of status; stop still goes out to a busy one.
    void busyAndInterlock() {
        {
            // With the simulator stuck busy, status answers 3, write-program stops at the
            // connection test with 3, and stop still reaches the wire (L:W) but exits 1.
            CtlRig rig({QStringLiteral("--fault-busy")});
            QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
            Result r = rig.Run({"status"});
            QCOMPARE(r.code, 3);
            QCOMPARE(r.out, QStringLiteral("busy\n"));
            QVERIFY(WriteBytes(rig.Path("p.csv"), "[Plan]\r\n1,END,,,,,,,\r\n"));
            r = rig.Run({"write-program", "p.csv", "0"});
            QVERIFY2(r.code == 3 && r.err.contains(QStringLiteral("●接続テスト失敗 : QX-742がBUSYです。")),
                     qPrintable(Describe(r)));
            r = rig.Run({"stop"});
            QVERIFY2(r.code == 1 && r.err.contains(QStringLiteral("●停止に失敗しました。QX-742がBUSYです。")),
                     qPrintable(Describe(r)));
            QVERIFY(rig.sim.Transcript().contains(QStringLiteral("< L:W<CR><LF>")));
        }
        CtlRig rig({QStringLiteral("--fault-interlock")});
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        const Result r = rig.Run({"status"});
        QCOMPARE(r.code, 4);
        QCOMPARE(r.out, QStringLiteral("interlock\n"));
    }

    // Failures answer their exit code with the window's message; a refused file sends nothing at all.
    void failures_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // lineUsed says whether the tool got as far as opening the link: only the
        // silent-controller rows do, and every file row is refused before the port is touched.
        QTest::addColumn<bool>("lineUsed");
        QTest::addColumn<int>("code");
        const QStringList none;
        const QStringList silent{"--fault-silent"};
        QTest::newRow("silent status") << silent << QByteArray() << QStringList{"status"}
                                       << "●接続テスト失敗 : QX-742から応答がありません。" << true << 5;
        QTest::newRow("silent read") << silent << QByteArray() << QStringList{"read-parameters", "p.csv"}
                                     << "●接続テスト失敗 : QX-742から応答がありません。" << true << 5;
        QTest::newRow("arc of three axes")
            << none << QByteArray("[Plan]\r\n1,G90,,,,,,,\r\n2,G02,1,2,3,5,,,\r\n")
            << QStringList{"write-program", "f.csv", "1"}
            << "●円弧補間の座標指定は２軸です。１軸以下や３軸の指定は不正です。（3行目）" << false << 1;
        QTest::newRow("control byte")
            << none << QByteArray("[Plan]\r\n1,END,,,,,,,\x1a\r\n")
            << QStringList{"write-program", "f.csv", "1"}
            << "●プログラム・ファイルの2行目に制御文字（0x1a）があるため、読み込めません。" << false << 1;
        QTest::newRow("short line") << none << QByteArray("[Plan]\r\n1,G90\r\n")
                                    << QStringList{"write-program", "f.csv", "1"}
                                    << "●プログラム・ファイルに読み込めない行があります。（2行目: 1,G90）"
                                    << false << 1;
        // Renumbered 1 to 300, each line is 16 bytes plus the digits of its number (9 + 180 + 603
        // = 792), so 300 × 16 + 792 = 5,592 bytes, over F's 4,096.
        QTest::newRow("too large for F once renumbered")
            << none << "[Plan]\r\n" + QByteArray("1,G04,,,,,,,100\r\n").repeated(300)
            << QStringList{"write-program", "f.csv", "F"}
            << "プログラムサイズ：5,592byte\n制限サイズ：4,096byte" << false << 1;
        QTest::newRow("parameter file")
            << none << QByteArray("[MEMSW]\r\nOFF\r\n") << QStringList{"write-program", "f.csv", "1"}
            << "●不明な形式のファイルです。" << false << 1;
        // The values run OFF, HI, 10, 3 and then an empty line, so the fifth parameter is the
        // first one missing.
        QTest::newRow("empty value") << none << QByteArray("[MEMSW]\r\nOFF\r\nHI\r\n10\r\n3\r\n\r\n")
                                     << QStringList{"write-parameters", "f.csv"}
                                     << "●パラメータはすべての項目の指定が必要です。（パラメータ:5番）"
                                     << false << 1;
        // "ten" is the third value; the 64 ones bring the count to 67 so that only the non-number
        // fails.
        QTest::newRow("not a number")
            << none << "[MEMSW]\r\nOFF\r\nHI\r\nten\r\n" + QByteArray("1\r\n").repeated(64)
            << QStringList{"write-parameters", "f.csv"}
            << "●パラメータの書き込みに失敗しました。パラメータ:3番が数値ではありません。" << false << 1;
    }
    void failures() {
        QFETCH(QStringList, simArgs);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(bool, lineUsed);
        QFETCH(int, code);
        CtlRig rig(simArgs);
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        // Rows with an empty file write nothing, so f.csv does not exist for the silent-controller
        // rows.
        if (!file.isEmpty()) QVERIFY(WriteBytes(rig.Path("f.csv"), file));
        const Result r = rig.Run(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(Describe(r)));
        const QString transcript = rig.sim.Transcript();
        QCOMPARE(transcript.contains(QStringLiteral("link opened")), lineUsed);
        // Neither of these two sends appears in any row, whether or not the link opened.
        QVERIFY(!transcript.contains(QStringLiteral("< F:P")) &&
                !transcript.contains(QStringLiteral("< F:MD")));
    }

    // Ctrl+C, SIGTERM or SIGHUP during "run --wait": the run's stop, then the stop of all axes, then the exit.
    void signalDuringRunWait_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("hang-up") << int(SIGHUP);  // a dropped ssh session
    }
    void signalDuringRunWait() {
        QFETCH(int, signalNumber);
        CtlRig rig;
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        // Four G04 lines of 1000 make the run last long enough to be signalled while --wait is
        // still waiting.
        QVERIFY(
            WriteBytes(rig.Path("long.csv"),
                       "[Plan]\r\n" + QByteArray("1,G04,,,,,,,1000\r\n").repeated(4) + "5,END,,,,,,,\r\n"));
        QCOMPARE(rig.Run({"write-program", "long.csv", "0"}).code, 0);

        QProcess p;
        // The process is started directly rather than through rig.Run so the test can signal it
        // while it runs, so the rig's settings file is passed explicitly.
        StartCtl(p, {"--settings", rig.Path("qx742tool.ini"), "run", "0", "--wait"}, rig.folder.path());
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        // Stderr is collected until the running message appears, kRunMs passes or the process
        // ends; the collected text is put back in front of Finish's stderr below, which lacks what
        // was already read here.
        while (!err.contains("...駆動プログラム実行中です...") && clock.elapsed() < kRunMs &&
               p.state() == QProcess::Running) {
            p.waitForReadyRead(20);
            err += p.readAllStandardError();
        }
        // Waiting for the simulator to log the start makes sure the signal arrives after the
        // program is running and not during connection.
        QVERIFY2(rig.sim.WaitTranscript(QStringLiteral("< P:S<CR><LF>"), kRunMs),
                 qPrintable(rig.sim.Transcript()));
        ::kill(static_cast<pid_t>(p.processId()), signalNumber);
        Result r = Finish(p);
        r.err.prepend(QString::fromUtf8(err));
        // The exit code is 128 plus the signal number, for example 130 for SIGINT (2) and 143 for
        // SIGTERM (15).
        QCOMPARE(r.code, 128 + signalNumber);
        QVERIFY2(r.err.contains(QStringLiteral("◎停止しました。")) &&
                     r.err.endsWith(QStringLiteral("○中止しました。\n")),
                 qPrintable(Describe(r)));
        const QString transcript = rig.sim.Transcript();
        const qsizetype stopRun = transcript.indexOf(QStringLiteral("< P:E<CR><LF>"));
        const qsizetype stopAxes = transcript.indexOf(QStringLiteral("< L:W<CR><LF>"));
        // The run's stop must come first and the stop of all axes after it; an index of 0 or -1
        // fails the check.
        QVERIFY2(stopRun > 0 && stopAxes > stopRun, qPrintable(transcript));
        QVERIFY(transcript.contains(QStringLiteral("# program 1 stopped")));
        QVERIFY(!transcript.contains(QStringLiteral("COMP")));
    }

    // The wire log: every line stamped, what the controller received ("<") and sent (">").
    void wireLog() {
        CtlRig rig;
        QVERIFY2(rig.Start(), qPrintable(rig.sim.Error()));
        QCOMPARE(rig.Run({"--wire-log", "wire.log", "status"}).code, 0);
        QStringList lines = QString::fromUtf8(ReadBytes(rig.Path("wire.log"))).split(QLatin1Char('\n'));
        // The log ends with a newline, so the last piece of the split is empty and is removed
        // before the line checks.
        QCOMPARE(lines.takeLast(), QString());
        // Every line must be a timestamp with milliseconds, then one of "<", ">" or "#", then the
        // text; only the direction and the text are kept for comparison.
        static const QRegularExpression form(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ([<>#]) (.*)$"));
        QStringList entries;
        for (const QString& line : lines) {
            const QRegularExpressionMatch m = form.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            entries << m.captured(1) + QLatin1Char(' ') + m.captured(2);
        }
        QVERIFY2(entries.value(0).startsWith(QStringLiteral("# qx742ctl ")), qPrintable(entries.join('\n')));
        QCOMPARE(entries.value(1), QStringLiteral("# COM1 (%1)").arg(rig.sim.LinkPath()));
        // A status run is two exchanges of "!:" and "R" with the memory switch read (F:M1D and
        // OFF) between them.
        QCOMPARE(entries.mid(2), (QStringList{"< !:<CR><LF>", "> R<CR><LF>", "< F:M1D<CR><LF>", "< OFF<SUB>",
                                              "< !:<CR><LF>", "> R<CR><LF>"}));

        // Another run adds to the same file.
        QCOMPARE(rig.Run({"--wire-log", "wire.log", "status"}).code, 0);
        // The leading space matches only the marker that follows a timestamp, so the count of 2
        // shows that the second run appended to the log instead of replacing it.
        QCOMPARE(QString::fromUtf8(ReadBytes(rig.Path("wire.log"))).count(QStringLiteral(" # qx742ctl ")), 2);
    }
};

QTEST_MAIN(tst_CtlE2E)
#include "tst_CtlE2E.moc"
