// Where the program finds the files shipped with it: beside the executable first, then in the
// data folder of an installed copy.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ProgramFolders.h"

class TestProgramFolders : public QObject {
    Q_OBJECT

private slots:
    // The rows vary where StageParam.ini exists and whether the installed data folder exists
    // beside bin.
    void findFile_data() {
        QTest::addColumn<bool>("installed");   // share/qx742tool/ exists beside bin/
        QTest::addColumn<QString>("present");  // where the file is: "", "bin", "data" or "both"
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the executable") << true << "bin"
                                               << "bin";
        QTest::newRow("only in the data folder") << true << "data"
                                                 << "share/qx742tool";
        QTest::newRow("both: the one beside wins") << true << "both"
                                                   << "bin";
        // When the file exists nowhere, FindFile still returns the path beside the executable
        // instead of an empty result.
        QTest::newRow("nowhere: the path beside") << true << ""
                                                  << "bin";
        QTest::newRow("not installed") << false << ""
                                       << "bin";
    }
    void findFile() {
        QFETCH(bool, installed);
        QFETCH(QString, present);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QDir root(dir.path());
        QVERIFY(root.mkpath("bin"));
        if (installed) QVERIFY(root.mkpath("share/qx742tool"));
        // Creates an empty StageParam.ini in the folder; the file is closed when f leaves scope.
        auto touch = [&](const QString& folder) {
            QFile f(root.filePath(folder + "/StageParam.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        if (present == "bin" || present == "both") touch("bin");
        if (present == "data" || present == "both") touch("share/qx742tool");

        const QString bin = root.filePath("bin");
        // DataFolder of bin is empty exactly when share/qx742tool does not exist beside bin.
        QCOMPARE(ProgramFolders::DataFolder(bin).isEmpty(), !installed);
        // cleanPath normalises the returned path before it is compared with the one built from the
        // temporary root.
        QCOMPARE(QDir::cleanPath(ProgramFolders::FindFile(bin, "StageParam.ini")),
                 root.filePath(expected + "/StageParam.ini"));
    }
};

QTEST_MAIN(TestProgramFolders)
#include "tst_ProgramFolders.moc"
