/*
 * Checks that the resource window built by MemoryPorts registers itself and its PortSlots as the
 * run's instances only for its lifetime, and that it stays hidden. It also checks that the window
 * serves an icon and a picture for each of the 24 keys, and that FillPortList replaces a combo
 * box's contents with the eight COM names.
 */
#include <QComboBox>
#include <QtTest>

#include "support/MemoryPorts.h"

class tst_frmResource : public QObject {
    Q_OBJECT
private slots:
    void slotsAndInstance();
    void picturesAndPortList();
};

void tst_frmResource::slotsAndInstance() {
    QVERIFY(!frmResource::Instance());
    {
        MemoryPorts ports;
        frmResource& res = ports.Resource();
        QCOMPARE(frmResource::Instance(), &res);
        QCOMPARE(PortSlots::Instance(), &res.Slots());
        QCOMPARE(res.windowTitle(), QStringLiteral("Resource"));
        QVERIFY(!res.isVisible());
        // The window's slots are the run's slots.
        QCOMPARE(res.PortSlot(2), res.Slots().PortSlot(2));
    }
    // After the scope closes, both instances must be cleared again, so a later test starts with
    // none registered.
    QVERIFY(!frmResource::Instance());
    QVERIFY(!PortSlots::Instance());
}

void tst_frmResource::picturesAndPortList() {
    MemoryPorts ports;
    QVERIFY(!ports.Resource().AppIcon().isNull());
    QCOMPARE(frmResource::PictureKeys().size(), 24);
    for (const QString& key : frmResource::PictureKeys())
        QVERIFY2(!ports.Resource().Picture(key).isNull(), qPrintable(key));

    QComboBox list;
    // A stale item is added first, so the exact comparison below shows that FillPortList empties
    // the list before filling it.
    list.addItem(QStringLiteral("old"));
    FillPortList(&list);
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.itemText(i);
    QCOMPARE(items, (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
}

QTEST_MAIN(tst_frmResource)
#include "tst_frmResource.moc"
