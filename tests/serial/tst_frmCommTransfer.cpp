/*
 * Tests the transfer-progress dialog by building it directly and using its public widgets. They
 * check its designed size and title bar, which keeps the customize hint but drops the close button
 * and system menu. The cancel button only raises the shared CancelRequested flag and leaves the
 * dialog open and unchanged. The stay-on-top hint is present only while the dialog is shown. The
 * held-line text from the LineWaitNotice singleton fits its label and clears when the hold ends.
 */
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
    void heldLineTextShownWhole();
};

void tst_frmCommTransfer::designedLook() {
    frmCommTransfer dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("ファームウエア更新"));
    QCOMPARE(dlg.cmdCancel->text(), QStringLiteral("転送中止(&C)"));
    // The designed width; the height grows when the font needs it for the held-line text.
    QCOMPARE(dlg.width(), 286);
    // Only a lower bound on height, because a larger font can make the dialog taller than its
    // designed 228.
    QVERIFY(dlg.height() >= 228);
    QCOMPARE(dlg.prgStatus->geometry(), QRect(8, 160, 273, 33));
    const Qt::WindowFlags flags = dlg.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
}

void tst_frmCommTransfer::cancelOnlyRaisesTheFlag() {
    // CancelRequested is a global shared with other code, so it is cleared before the test and
    // again at the end; a true left over from elsewhere would otherwise pass the first check on
    // its own.
    CancelRequested = false;
    frmCommTransfer dlg;
    dlg.setWindowTitle(QStringLiteral("プログラムの読み出し"));
    dlg.show();
    QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    QCOMPARE(CancelRequested, true);
    // A second click must leave the flag raised, which shows the button sets the flag and does not
    // toggle it.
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
    // Checked after close: the hint must be gone once the dialog is hidden, not just present while
    // it is shown.
    QVERIFY(!(dlg.windowFlags() & Qt::WindowStaysOnTopHint));
}

// "送信待ち…" fits its label whole, inside the window, beside the button.
void tst_frmCommTransfer::heldLineTextShownWhole() {
    // LineWaitNotice is a process-wide singleton, so the hold is set before the dialog exists and
    // cleared at the end. The clear is checked with the dialog still open, which shows the label
    // follows later changes.
    LineWaitNotice::Instance().SetHeld(true);
    frmCommTransfer dlg;
    dlg.show();
    QCOMPARE(dlg.lblHeld->text(), LineHeldText());
    // heightForWidth at the label's current width is the height the wrapped text needs. If it is
    // no more than the actual height, no line of the text is cut off.
    QVERIFY(dlg.lblHeld->heightForWidth(dlg.lblHeld->width()) <= dlg.lblHeld->height());
    QVERIFY(dlg.rect().contains(dlg.lblHeld->geometry()));
    QVERIFY(!dlg.lblHeld->geometry().intersects(dlg.cmdCancel->geometry()));
    LineWaitNotice::Instance().SetHeld(false);
    QVERIFY(dlg.lblHeld->text().isEmpty());
}

QTEST_MAIN(tst_frmCommTransfer)
#include "tst_frmCommTransfer.moc"
