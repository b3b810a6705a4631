// Where the settings file lives, and start-up on settings files that are not what they should be.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/ModMain.h"
#include "device/CQX742.h"
#include "device/Directions.h"

// The user's folder of every program of the tool, whatever the running program is called.
QString UserFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("qx742tool");
}

class TestSettingsPlaces : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> mDir;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        mDir = std::make_unique<QTemporaryDir>();
        QVERIFY(mDir->isValid());
        SetSettingsFolder(mDir->path());
    }
    void cleanup() {
        CurrentDevice.reset();
        SetSettingsFolder(QString());
    }

    void writableFolderKeepsTheFileBesideTheProgram() {
        QCOMPARE(SettingsFilePath(), QDir(mDir->path()).filePath("qx742tool.ini"));
    }

    // A folder that cannot take files (here: "inside" a regular file) sends the settings to the
    // user's configuration folder, and they come back from there at the next start.
    void readOnlyFolderFallsBackToTheUserFolder() {
        const QString blocker = mDir->filePath("plain-file");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        SetSettingsFolder(blocker + "/program");

        const QString user = UserFolder();
        QCOMPARE(SettingsFilePath(), QDir(user).filePath("qx742tool.ini"));
        QFile::remove(SettingsFilePath());

        ReadSettings();
        QVERIFY(CurrentDevice);
        CurrentDevice->SetPortNumber(3);
        DirectionKeyF[0] = "-";
        WriteSettings();
        QVERIFY(QFile::exists(SettingsFilePath()));

        ReadSettings();
        QCOMPARE(CurrentDevice->GetPortNumber(), 3);
        QCOMPARE(DirectionKeyF[0], QString("-"));
        QFile::remove(SettingsFilePath());
    }

    // An installed copy (bin/ with share/qx742tool/ beside it) keeps its settings per user even
    // where it could write beside its executable (run by an administrator); a file shipped in
    // bin/ is read until the first save and is never overwritten.
    void installedCopyKeepsItsSettingsPerUser() {
        const QDir root(mDir->path());
        QVERIFY(root.mkpath("bin") && root.mkpath("share/qx742tool"));
        SetSettingsFolder(root.filePath("bin"));
        const QString user = UserFolder();
        QCOMPARE(SettingsFilePath(), QDir(user).filePath("qx742tool.ini"));
        QFile::remove(SettingsFilePath());

        const QByteArray shipped("\"[Device]\",\"QX-742\"\r\n\"COMPortNo\",5\r\n");
        QFile f(root.filePath("bin/qx742tool.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(shipped);
        f.close();
        ReadSettings();
        QCOMPARE(CurrentDevice->GetPortNumber(), 5);

        CurrentDevice->SetPortNumber(6);
        WriteSettings();
        ReadSettings();
        QCOMPARE(CurrentDevice->GetPortNumber(), 6);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), shipped);
        QFile::remove(SettingsFilePath());
    }

    // Whatever the file holds, start-up ends, without a crash, with what could be read.
    void badFilesDoNotStopStartUp_data() {
        QTest::addColumn<QByteArray>("bytes");
        // 1: a device, 0: none (the file broke before any device block), -1: either.
        QTest::addColumn<int>("deviceExpected");

        // Fixed bytes, so that a failure can be run again.
        QByteArray binary(4 << 20, '\0');
        QRandomGenerator rng(742);
        for (char& c : binary)
            c = static_cast<char>(rng.generate() & 0xff);
        QTest::newRow("binary") << binary << -1;

        QTest::newRow("ends inside a quote")
            << QByteArray("\"DirectionKeyF\",\"+\r\n\"[Device]\",\"QX-7") << 0;

        QByteArray manyLines;
        const QByteArray line("\"Unknown\",12345\r\n");
        manyLines.reserve(line.size() * 2'000'000);
        for (int i = 0; i < 2'000'000; ++i)
            manyLines += line;  // ~34 MB
        manyLines += "\"[Device]\",\"QX-742\"\r\n\"COMPortNo\",4\r\n";
        QTest::newRow("tens of MB of lines") << manyLines << 1;

        QTest::newRow("one huge line") << QByteArray(20 << 20, 'x') << 0;
    }
    void badFilesDoNotStopStartUp() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, deviceExpected);
        QFile f(SettingsFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();

        ReadSettings();
        if (deviceExpected >= 0) QCOMPARE(CurrentDevice != nullptr, deviceExpected == 1);
        if (deviceExpected == 1) QCOMPARE(CurrentDevice->GetPortNumber(), 4);
        // Whatever was read, the tool saves it in a file that it reads back whole: the same
        // directions, and a device (the default one when the broken file gave none).
        const QString directions = Directions();
        const int port = CurrentDevice ? CurrentDevice->GetPortNumber() : 1;
        WriteSettings();
        ReadSettings();
        QCOMPARE(Directions(), directions);
        QVERIFY(CurrentDevice);
        QCOMPARE(CurrentDevice->GetPortNumber(), port);
    }

private:
    static QString Directions() {
        QStringList parts;
        for (const DirectionList* list : {&DirectionButtonF, &DirectionButtonB, &DirectionKeyF, &DirectionKeyB})
            parts << QStringList(list->begin(), list->end()).join(QLatin1Char('|'));
        return parts.join(QLatin1Char(' '));
    }
};

QTEST_MAIN(TestSettingsPlaces)
#include "tst_SettingsPlaces.moc"
