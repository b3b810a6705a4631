#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "serial/ModMsComm.h"
#include "serial/frmCommTransfer.h"

class tst_frmCommTransfer : public QObject {
    Q_OBJECT
private slots:
    void designedLook();
    void cancelOnlyRaisesTheFlag();
    void topMostWhileOpen();
};

void tst_frmCommTransfer::designedLook() {
    frmCommTransfer dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("ファームウエア更新"));
    QCOMPARE(dlg.cmdCancel->text(), QStringLiteral("転送中止(&C)"));
    QCOMPARE(dlg.size(), QSize(286, 228));
    QCOMPARE(dlg.prgStatus->geometry(), QRect(8, 160, 273, 33));
    const Qt::WindowFlags flags = dlg.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
}

void tst_frmCommTransfer::cancelOnlyRaisesTheFlag() {
    CancelRequested = false;
    frmCommTransfer dlg;
    dlg.setWindowTitle(QStringLiteral("プログラムの読み出し"));
    dlg.show();
    QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    QCOMPARE(CancelRequested, true);
    QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    QCOMPARE(CancelRequested, true);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("プログラムの読み出し"));
    QCOMPARE(dlg.cmdCancel->text(), QStringLiteral("転送中止(&C)"));
    CancelRequested = false;
}

void tst_frmCommTransfer::topMostWhileOpen() {
    frmCommTransfer dlg;
    dlg.show();
    QVERIFY(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(dlg.close());
    QVERIFY(!dlg.isVisible());
    QVERIFY(!(dlg.windowFlags() & Qt::WindowStaysOnTopHint));
}

QTEST_MAIN(tst_frmCommTransfer)
#include "tst_frmCommTransfer.moc"
