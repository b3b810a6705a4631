#pragma once

#include <QPointer>
#include <QString>

#include "serial/ICommHandler.h"
#include "serial/frmCommTransfer.h"

class QIODevice;
class ISerialPortControl;

// The firmware update's side of the line: it sends the update request and the ROM image, then
// waits, as the receive handler of the port's slot, for the controller's "OK".
//
// Release() (also run by the destructor) ends every registration it made: the handler slot is
// cleared, the receive threshold is reset and the progress dialog is closed, however the update
// ended.
class CQX742WaitROMCOMP : public ICommHandler {
public:
    static constexpr int kStartedWaitMs = 200;      // "Started" must have come by then
    static constexpr int kPaintSliceMs = 20;        // waits that only repaint sleep this long at most
    static constexpr int kReadChunkLimit = 1 << 20; // a buffer size beyond this is not trusted

    CQX742WaitROMCOMP();
    ~CQX742WaitROMCOMP() override;
    CQX742WaitROMCOMP(const CQX742WaitROMCOMP&) = delete;
    CQX742WaitROMCOMP& operator=(const CQX742WaitROMCOMP&) = delete;

    // Sends "F:ROM" and, once the controller has answered "Started", the rom's bytes as they are
    // (read from the open device in pieces of the port's output buffer size). True when all were
    // sent (the object then waits for "OK") or when the operator cancelled; false when the request
    // was not answered, a piece could not be sent in time, or the line failed. A cancel (or a quit)
    // takes effect at once, also while the line holds a piece back: what has not gone out is
    // dropped, and the request to restart the controller stays shown until the operator closes it
    // (a quit does not wait for that).
    bool WriteROMData(ISerialPortControl* vCommObject, const QString& mDelimiter, QIODevice& rom);

    // ICommHandler
    void OnCommReceive() override;

    bool mResult() const { return mDone; }
    // The line failed while waiting for "OK".
    bool LineFailed() const { return mLineFailed; }
    // The data was cut by a cancel: the controller needs a restart.
    bool DataCut() const { return mDataCut; }
    // The line took nothing of the image for ImageStallMs: the controller has given the update up.
    bool Abandoned() const { return mAbandoned; }
    void Release();

    frmCommTransfer* Dialog() const { return mDialog; }
    QString Received() const { return mReceived; }

private:
    void Register();
    void Unregister();
    void SetStatus(const QString& first, const QString& second);
    // Until the operator has closed the dialog (or a quit is pending); the main window is inert.
    void WaitForClose();

    ISerialPortControl* mPort = nullptr;
    QPointer<frmCommTransfer> mDialog;
    QString mReceived;
    bool mRegistered = false;
    bool mDone = false;
    bool mLineFailed = false;
    bool mDataCut = false;
    bool mAbandoned = false;
};

// How long the controller may take to report the end of the update after the data (5 minutes);
// tests shorten it, 0 or less restores it.
int ROMCompletionTimeoutMs();
void SetROMCompletionTimeoutMs(int ms);
