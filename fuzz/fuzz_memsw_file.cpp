// A parameter file opened from the file menu (the rest after its "[MEMSW]" line) into the grid,
// then taken into the block, checked and written as the write command does, and saved again.

#include <QBuffer>

#include "FuzzController.h"
#include "parameters/CMEMSWGrid.h"
#include "platform/AppError.h"
#include "platform/GridControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Controller& c = fuzz::TheController();
    CQX742* dev = c.dev.get();
    static GridControl* grid = new GridControl;
    static CMEMSWGrid* memsw = [] {
        auto* m = new CMEMSWGrid;
        m->Initialize(grid);
        return m;
    }();
    try {
        memsw->DisplayMEMSW(*dev);
        memsw->DisplayDefaultValues();
        QBuffer in;
        in.setData(fuzz::Bytes(data, size));
        in.open(QIODevice::ReadOnly);
        memsw->LoadFromFile(in);
        memsw->UpdateMEMSW(*dev);
        // The write sends the block and derives the axis values from it.
        if (dev->CheckMEMSW()) (void)dev->SetMEMSW();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        memsw->SaveToFile(out);
    } catch (const AppError&) {
        // Reported by the window's handler.
    }
    c.Clear();
    return 0;
}
