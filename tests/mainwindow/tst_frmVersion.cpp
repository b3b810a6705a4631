// The version dialog connected, not connected, and while another exchange owns the line.

#include <QPushButton>
#include <QtTest>

#include "device/ControllerRig.h"
#include "mainwindow/frmVersion.h"
#include "support/QuickLine.h"

class tst_frmVersion : public QObject {
    Q_OBJECT

    ShortConnectPause pause;

private slots:
    void applicationVersionHasThreeParts();
    void firmwareVersionOnlyWhenConnected();
    void okCloses();
};

// Each case sets the application version and reads it back: "2.1" gains a third part, "2.1.0", and
// an empty version shows as "0.0.0".
void tst_frmVersion::applicationVersionHasThreeParts() {
    const struct {
        const char* set;
        const char* shown;
    } cases[] = {{"1.0.47", "1.0.47"}, {"2.1", "2.1.0"}, {"", "0.0.0"}};
    for (const auto& c : cases) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(c.set));
        QCOMPARE(frmVersion::ApplicationVersion(), QString::fromLatin1(c.shown));
    }
}

void tst_frmVersion::firmwareVersionOnlyWhenConnected() {
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.47"));
    ControllerRig rig;
    // OpenOnly leaves the device not connected. TakeWritten empties what the port has recorded, so
    // each block below sees only the bytes it caused itself.
    rig.OpenOnly();
    {
        frmVersion dialog(rig.dev.get());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("QX-742 Tool バージョン情報"));
        QCOMPARE(dialog.ApplicationVersionText(), QStringLiteral("1.0.47"));
        QCOMPARE(dialog.FirmwareVersionText(), QStringLiteral("(未接続)"));
        // A dialog opened while not connected must not query the firmware, so nothing reaches the
        // port.
        QVERIFY(rig.port->TakeWritten().isEmpty());
    }
    // A null device is accepted and shows the same not-connected placeholder.
    frmVersion noDevice(nullptr);
    QCOMPARE(noDevice.FirmwareVersionText(), QStringLiteral("(未接続)"));

    QVERIFY(rig.Connect());
    {
        frmVersion dialog(rig.dev.get());
        QCOMPARE(dialog.FirmwareVersionText(), QStringLiteral("QX-742 Ver1.00"));
        // Only once connected does building the dialog send exactly one query line and show the
        // reply.
        QCOMPARE(rig.port->TakeWritten(), QByteArray("V:\r\n"));
    }
    {
        // While another holder owns the line, the dialog sends nothing. The test only requires
        // that the firmware text differs from the connected reply, not what it shows instead.
        CQX742::LineHold other(*rig.dev);
        frmVersion dialog(rig.dev.get());
        QVERIFY(dialog.FirmwareVersionText() != QStringLiteral("QX-742 Ver1.00"));
        QVERIFY(rig.port->TakeWritten().isEmpty());
    }
}

void tst_frmVersion::okCloses() {
    // A null device is enough here, because only the button behaviour is checked.
    frmVersion dialog(nullptr);
    dialog.show();
    QVERIFY(dialog.OkButton()->isDefault());
    // Return goes to the default OK button, which both hides the dialog and accepts it.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(tst_frmVersion)
#include "tst_frmVersion.moc"
