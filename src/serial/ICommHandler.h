#pragma once

// The receiver of serial receive events of one port slot: it reads the waiting input itself.
class ICommHandler {
public:
    virtual ~ICommHandler() = default;
    virtual void OnCommReceive() = 0;
};

// The terminal window's side of the receive dispatch; it is called first, with the slot index.
class ICommTerminal {
public:
    virtual ~ICommTerminal() = default;
    virtual void OnCommReceive(int slot) = 0;
};
