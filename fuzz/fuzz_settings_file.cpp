// The settings file "qx742tool.ini" as start-up reads it, then the values read put to use: the
// time-outs as the dialogs show them and as a status query waits with them, and the file written
// back as at exit.

#include "FuzzSupport.h"
#include "app/ModMain.h"
#include "device/CQX742.h"
#include "serial/ModMsComm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Env& env = fuzz::Env::Get();
    env.WriteFile(QStringLiteral("qx742tool.ini"), fuzz::Bytes(data, size));
    SetSettingsFolder(env.dir->path());
    ReadSettings();
    if (CQX742* dev = CurrentDevice.get()) {
        (void)dev->TimeOut();
        (void)dev->StopTimeOut();
        for (int n = 1; n <= 3; ++n)
            (void)dev->Axes(n)->StepPerPulse();
        const int com = dev->GetPortNumber();
        if (com >= 1 && com <= frmResource::kSlotCount) {
            MemorySerialPort* port = env.Port(com);
            port->SetResponder(MemorySerialPort::LineResponder(
                [](const QByteArray& line) { return line == "!:" ? QByteArray("R\r\n") : QByteArray(); }));
            OpenPort(port, 38400, QStringLiteral("N"), 8, 1, 2);
            (void)dev->IsBusy();
            ClosePort(port);
        }
    }
    WriteSettings();
    return 0;
}
