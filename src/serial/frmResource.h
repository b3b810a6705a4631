#pragma once

#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>

class ISerialPortControl;
class ICommHandler;
class ICommTerminal;
class QComboBox;

// The hidden resource window: owns the eight port slots (slot k is COM(k+1)), the receive
// handlers registered per slot, the terminal registration, the icon and the button pictures.
//
// A receive event of slot k (event code 2) goes to the terminal first, if one is registered,
// then to the handler of slot k; neither reads anything here. Other event codes are ignored.
// Receive events arrive only through the event loop and only while the port's RThreshold > 0.
class frmResource : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 8;
    using PortFactory = std::function<ISerialPortControl*(int comPort)>;

    // The factory makes the control of each slot; by default real serial ports. The window
    // owns the controls.
    explicit frmResource(PortFactory factory = PortFactory());
    ~frmResource() override;

    // The one instance of the run (nullptr before start-up and after shutdown).
    static frmResource* Instance();

    // Slot index 0..7; out-of-range indexes throw AppError.
    ISerialPortControl* PortSlot(int slot) const;
    int SlotOf(const ISerialPortControl* port) const;  // -1 when not a slot control

    ICommHandler* HandleObj(int slot) const;
    void SetHandleObj(int slot, ICommHandler* handler);  // nullptr clears the slot

    ICommTerminal* mfTerminal = nullptr;

    QIcon AppIcon() const { return mIcon; }
    // The remote window's button pictures; a null picture for an unknown key.
    QPixmap Picture(const QString& key) const { return mPictures.value(key); }
    static QStringList PictureKeys();

private:
    void OnPortEvent(int slot, int eventCode);
    static void CheckSlot(int slot);

    std::array<ISerialPortControl*, kSlotCount> mPorts{};
    std::array<ICommHandler*, kSlotCount> mHandlers{};
    QIcon mIcon;
    QMap<QString, QPixmap> mPictures;  // imlAxisControl
};

// Clears the list and adds "COM1" ... "COM8".
void FillPortList(QComboBox* list);
