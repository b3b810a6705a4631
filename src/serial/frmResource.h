#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class ISerialPortControl;
class ICommHandler;
class ICommTerminal;
class QComboBox;

// The hidden resource window: owns the eight port slots (slot k is COM(k+1)), the receive
// handlers registered per slot, the terminal registration, the icon and the button pictures.
class frmResource : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 8;
    using PortFactory = std::function<ISerialPortControl*(int comPort)>;

    // The factory makes the control of each slot; by default real serial ports.
    explicit frmResource(PortFactory factory = PortFactory());
    ~frmResource() override;

    // The one instance of the run (nullptr before start-up and after shutdown).
    static frmResource* Instance();

    ISerialPortControl* PortSlot(int slot) const;
    int SlotOf(const ISerialPortControl* port) const;  // -1 when not a slot control

    ICommHandler* HandleObj(int slot) const;
    void SetHandleObj(int slot, ICommHandler* handler);

    ICommTerminal* mfTerminal = nullptr;

    QIcon AppIcon() const;
    QPixmap Picture(const QString& key) const;  // keys of the remote window's buttons

private slots:
    void OnPortEvent(int eventCode);

private:
    std::array<ISerialPortControl*, kSlotCount> mPorts{};
    std::array<ICommHandler*, kSlotCount> mHandlers{};
};

// Clears the list and adds "COM1" ... "COM8".
void FillPortList(QComboBox* list);
