/*
 * Builds the eight slot controls from the factory and owns them, then passes each receive event to
 * the terminal and then to that slot's handler. Handlers are registered by slot index, and the
 * static Unregister finds the slot through the single instance. The destructor clears every
 * handler before it deletes the controls.
 */
#include "serial/PortSlots.h"

#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/SerialPortQt.h"
#include "serial/ICommHandler.h"

namespace {
PortSlots* gInstance = nullptr;
}  // namespace

PortSlots::PortSlots(PortFactory factory) {
    if (!factory) factory = [](int comPort) -> ISerialPortControl* { return new SerialPortQt(comPort); };
    for (int k = 0; k < kSlotCount; ++k) {
        // Slot k gets COM number k+1, so slot 0 is COM1 and slot 7 is COM8.
        ISerialPortControl* port = factory(k + 1);
        port->setParent(this);
        mPorts[k] = port;
        // Capturing k by value tells OnPortEvent which slot raised the event.
        connect(port, &ISerialPortControl::OnComm, this, [this, k](int code) { OnPortEvent(k, code); });
    }
    gInstance = this;
}

PortSlots::~PortSlots() {
    // No handler may be called once the slots are going.
    mHandlers.fill(nullptr);
    mfTerminal = nullptr;
    for (ISerialPortControl*& port : mPorts) {
        // Disconnecting before the delete keeps a signal sent during destruction from reaching
        // OnPortEvent.
        disconnect(port, nullptr, this, nullptr);
        delete port;
        port = nullptr;
    }
    // A later instance may have replaced the global, so only our own registration is cleared.
    if (gInstance == this) gInstance = nullptr;
}

PortSlots* PortSlots::Instance() {
    return gInstance;
}

void PortSlots::CheckSlot(int slot) {
    if (slot < 0 || slot >= kSlotCount) throw AppError(ErrNo::SubscriptOutOfRange);
}

ISerialPortControl* PortSlots::PortSlot(int slot) const {
    CheckSlot(slot);
    return mPorts[slot];
}

int PortSlots::SlotOf(const ISerialPortControl* port) const {
    if (!port) return -1;
    for (int k = 0; k < kSlotCount; ++k)
        if (mPorts[k] == port) return k;
    return -1;
}

ICommHandler* PortSlots::HandleObj(int slot) const {
    CheckSlot(slot);
    return mHandlers[slot];
}

void PortSlots::SetHandleObj(int slot, ICommHandler* handler) {
    CheckSlot(slot);
    mHandlers[slot] = handler;
}

void PortSlots::Unregister(const ISerialPortControl* port, const ICommHandler* only) {
    PortSlots* instance = Instance();
    const int slot = instance ? instance->SlotOf(port) : -1;
    // With `only`, a handler that was already replaced by another stays registered.
    if (slot >= 0 && (!only || instance->mHandlers[slot] == only)) instance->mHandlers[slot] = nullptr;
}

void PortSlots::OnPortEvent(int slot, int eventCode) {
    if (eventCode != ISerialPortControl::EvReceive) return;
    if (mfTerminal) mfTerminal->OnCommReceive(slot);
    // The terminal may have closed the registration meanwhile; read the slot afresh.
    if (ICommHandler* handler = mHandlers[slot]) handler->OnCommReceive();
}
