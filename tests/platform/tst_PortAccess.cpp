// What the platform tells a user about serial devices: the group that owns one, and which device
// a COM port opens here.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <unistd.h>

#include "platform/PortAccess.h"

class TestPortAccess : public QObject {
    Q_OBJECT

private slots:
    // The group is named as the system names it, or by its number when it has no name.
    void ownerGroup_data() {
        QTest::addColumn<int>("gid");
        QTest::addColumn<QString>("expected");
        // The named row is added only when this system has a dialout group, so the test still runs
        // where it does not.
        const group* dialout = ::getgrnam("dialout");
        if (dialout) QTest::newRow("named group") << int(dialout->gr_gid) << QStringLiteral("dialout");
        // The body expects 54321 to have no name, and it skips the row if the system does give it
        // one.
        QTest::newRow("group without a name") << 54321 << QStringLiteral("54321");
    }
    void ownerGroup() {
        QFETCH(int, gid);
        QFETCH(QString, expected);
        // A number that has a name here cannot be expected to appear as digits, so the row is
        // skipped.
        if (::getgrgid(gid_t(gid)) && expected != QString::fromLocal8Bit(::getgrgid(gid_t(gid))->gr_name))
            QSKIP("the number has a name on this system");
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // A uid of -1 leaves the owner unchanged; giving the file to a group needs membership or
        // administrator rights, hence the skip.
        if (::chown(QFile::encodeName(device).constData(), uid_t(-1), gid_t(gid)) != 0)
            QSKIP("only an administrator can give a file to any group");
        QCOMPARE(PortAccess::OwnerGroup(device), expected);
        // The denial description quotes the group name in double quotes.
        QVERIFY(PortAccess::DeniedDescription(device).contains(QStringLiteral("\"%1\"").arg(expected)));
        // A file that does not exist yields an empty group name.
        QVERIFY(PortAccess::OwnerGroup(dir.filePath(QStringLiteral("missing"))).isEmpty());
    }

    void deviceHint_data() {
        QTest::addColumn<QByteArray>("variable");  // QX742_COM3, empty when unset
        QTest::addColumn<QStringList>("usb");
        QTest::addColumn<QStringList>("expected");  // parts of the hint, in order
        // With the variable unset, COM3 maps to /dev/ttyS2 (the port number minus one), and the
        // hint names the variable and reports that no adapter was found.
        QTest::newRow("default device, no adapter")
            << QByteArray() << QStringList() << QStringList{"COM3", "/dev/ttyS2", "QX742_COM3", "なし"};
        QTest::newRow("the variable's device") << QByteArray("/dev/ttyUSB1") << QStringList()
                                               << QStringList{"COM3", "/dev/ttyUSB1", "QX742_COM3"};
        QTest::newRow("adapters named") << QByteArray() << QStringList{"/dev/ttyACM0", "/dev/ttyUSB0"}
                                        << QStringList{"/dev/ttyS2", "/dev/ttyACM0", "/dev/ttyUSB0"};
    }
    void deviceHint() {
        QFETCH(QByteArray, variable);
        QFETCH(QStringList, usb);
        QFETCH(QStringList, expected);
        if (variable.isEmpty())
            qunsetenv("QX742_COM3");
        else
            qputenv("QX742_COM3", variable);
        // Each part is searched from the end of the previous match, so the order of the parts
        // within the hint is checked too.
        const QString hint = PortAccess::DeviceHint(3, usb);
        qsizetype at = 0;
        for (const QString& part : expected) {
            const qsizetype found = hint.indexOf(part, at);
            QVERIFY2(found >= 0, qPrintable(part + " in " + hint));
            at = found + part.size();
        }
        // When the variable chooses the device, the default device must not appear anywhere in the
        // hint.
        if (!variable.isEmpty()) QVERIFY2(!hint.contains("/dev/ttyS2"), qPrintable(hint));
        // The variable is cleared so that later rows and tests see it unset.
        qunsetenv("QX742_COM3");
    }
};

QTEST_MAIN(TestPortAccess)
#include "tst_PortAccess.moc"
