#pragma once

#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "serial/PortSlots.h"

class ISerialPortControl;
class ICommHandler;
class QComboBox;

// The hidden resource window: holds the eight port slots of the tool (PortSlots: the port
// controls, the receive handlers registered per slot and the terminal registration), the icon and
// the button pictures.
class frmResource : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlotCount = PortSlots::kSlotCount;
    using PortFactory = PortSlots::PortFactory;

    // The factory makes the control of each slot; by default real serial ports.
    explicit frmResource(PortFactory factory = PortFactory());
    ~frmResource() override;

    // The one instance of the run (nullptr before start-up and after shutdown).
    static frmResource* Instance();

    PortSlots& Slots() const { return *mSlots; }
    ISerialPortControl* PortSlot(int slot) const { return mSlots->PortSlot(slot); }
    int SlotOf(const ISerialPortControl* port) const { return mSlots->SlotOf(port); }
    ICommHandler* HandleObj(int slot) const { return mSlots->HandleObj(slot); }
    void SetHandleObj(int slot, ICommHandler* handler) { mSlots->SetHandleObj(slot, handler); }

    QIcon AppIcon() const { return mIcon; }
    // The remote window's button pictures; a null picture for an unknown key.
    QPixmap Picture(const QString& key) const { return mPictures.value(key); }
    static QStringList PictureKeys();

private:
    std::unique_ptr<PortSlots> mSlots;
    QIcon mIcon;
    QMap<QString, QPixmap> mPictures;  // imlAxisControl
};

// Clears the list and adds "COM1" ... "COM8".
void FillPortList(QComboBox* list);
