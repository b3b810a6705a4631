// The transcript of the line: its entries in the simulator's form, and the files it refuses to
// write into.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/MemorySerialPort.h"
#include "serial/WireLog.h"

namespace {

QStringList FileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

class tst_WireLog : public QObject {
    Q_OBJECT
private slots:
    // Written text is what the controller received ("<"), read text what it sent (">"): an entry a
    // line or block end, however the port cut it; control characters by name, other bytes by code.
    void transcriptOfBothDirections() {
        QTemporaryDir dir;
        const QString path = dir.filePath("wire.log");
        {
            WireLog log;
            QVERIFY2(log.Open(path), qPrintable(log.Error()));
            MemorySerialPort port(1);
            port.SetPortOpen(true);
            log.Watch(&port);

            log.Note(QStringLiteral("COM1 (/dev/ttyS0)"));
            port.Output(QStringLiteral("!:\r\n"));
            for (const char* piece : {"R", "\r", "\n"}) {
                port.PeerWrite(piece);
                port.Input();
            }
            port.Output(QStringLiteral("F:P1D\r\n1,END,,,,,,,\r\n"));
            port.Output(QStringLiteral("\x1a"));
            port.Output(QStringLiteral("OFF"));
            port.PeerWrite(QByteArray("\x03\x08\x8E\x7F half"));
            port.Input();
            port.Output(QStringLiteral("\x1a"));
            port.PeerWrite(QByteArray("tail"));
            port.Input();
        }

        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
        QStringList entries;
        for (const QString& line : FileLines(path)) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            entries << line.mid(24);
        }
        QCOMPARE(entries, (QStringList{"# COM1 (/dev/ttyS0)", "< !:<CR><LF>", "> R<CR><LF>",
                                       "< F:P1D<CR><LF>", "< 1,END,,,,,,,<CR><LF>", "< <SUB>", "< OFF",
                                       "> <ETX><BS><x8E><x7F> half", "< <SUB>", "> tail"}));
    }

    // A link, something other than a plain file, or a file with a second name could send the
    // transcript elsewhere: refused, and nothing is written through it.
    void refusedFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("hard link") << "hardlink";
        QTest::newRow("folder") << "folder";
    }
    void refusedFiles() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString target = dir.filePath("target");
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.close();
        const QString path = dir.filePath("wire.log");
        const QByteArray name = QFile::encodeName(path);
        if (kind == "link") QVERIFY(::symlink(QFile::encodeName(target).constData(), name.constData()) == 0);
        if (kind == "fifo") QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        if (kind == "hardlink") QVERIFY(::link(QFile::encodeName(target).constData(), name.constData()) == 0);
        if (kind == "folder") QVERIFY(QDir(dir.path()).mkdir("wire.log"));

        WireLog log;
        QVERIFY(!log.Open(path));
        QVERIFY2(log.Error().startsWith(QStringLiteral("通信ログ %1 を開けません。").arg(path)),
                 qPrintable(log.Error()));
        log.Note(QStringLiteral("nothing"));
        QCOMPARE(QFileInfo(target).size(), 0);
    }

    // A new file is the user's alone; an existing one of the user's is added to.
    void appendsToTheUsersOwnFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("wire.log");
        for (const char* text : {"first", "second"}) {
            WireLog log;
            QVERIFY2(log.Open(path), qPrintable(log.Error()));
            log.Note(QString::fromLatin1(text));
        }
        const QStringList lines = FileLines(path);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith("# first") && lines.at(1).endsWith("# second"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 077, 0u);
    }
};

QTEST_GUILESS_MAIN(tst_WireLog)
#include "tst_WireLog.moc"
