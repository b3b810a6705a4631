#pragma once

#include <QObject>
#include <array>
#include <functional>

class ISerialPortControl;
class ICommHandler;
class ICommTerminal;

// The eight port slots of a run (slot k is COM(k+1)), the receive handlers registered per slot and
// the terminal registration. No window: the tool's resource window holds one, and a program
// without windows (qx742ctl) makes its own.
//
// A receive event of slot k (event code 2) goes to the terminal first, if one is registered, then
// to the handler of slot k; neither reads anything here. Other event codes are ignored. Receive
// events arrive only through the event loop and only while the port's RThreshold > 0.
class PortSlots : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 8;
    using PortFactory = std::function<ISerialPortControl*(int comPort)>;

    // The factory makes the control of each slot; by default real serial ports. The slots own the
    // controls.
    explicit PortSlots(PortFactory factory = PortFactory());
    ~PortSlots() override;

    PortSlots(const PortSlots&) = delete;
    PortSlots& operator=(const PortSlots&) = delete;

    // The one instance of the run (nullptr before start-up and after shutdown).
    static PortSlots* Instance();

    // Slot index 0..7; out-of-range indexes throw AppError.
    ISerialPortControl* PortSlot(int slot) const;
    int SlotOf(const ISerialPortControl* port) const;  // -1 when not a slot control

    ICommHandler* HandleObj(int slot) const;
    void SetHandleObj(int slot, ICommHandler* handler);  // nullptr clears the slot
    // Clears the handler of the slot of `port` (nothing when there is no instance or no such slot);
    // with `only`, only when that is the handler registered there.
    static void Unregister(const ISerialPortControl* port, const ICommHandler* only = nullptr);

    ICommTerminal* mfTerminal = nullptr;

private:
    void OnPortEvent(int slot, int eventCode);
    static void CheckSlot(int slot);

    std::array<ISerialPortControl*, kSlotCount> mPorts{};
    std::array<ICommHandler*, kSlotCount> mHandlers{};
};
