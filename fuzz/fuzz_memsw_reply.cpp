// The parameter block as the controller sends it after "F:MU" (the input, then the end mark
// Ctrl-Z): the read with its checks, the grid display, and the axis values derived from it.

#include "FuzzController.h"
#include "parameters/CMEMSWGrid.h"
#include "platform/AppError.h"
#include "platform/GridControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Controller& c = fuzz::TheController();
    static GridControl* grid = new GridControl;
    static CMEMSWGrid* memsw = [] {
        auto* m = new CMEMSWGrid;
        m->Initialize(grid);
        return m;
    }();
    c.Answer("F:MU", fuzz::Bytes(data, size) + '\x1a');
    if (c.dev->GetMEMSW()) {
        try {
            memsw->DisplayMEMSW(*c.dev);
            memsw->UpdateMEMSW(*c.dev);
            (void)c.dev->StepPerPulseToMEMSW();
            (void)c.dev->SyncSpeedToMEMSW();
        } catch (const AppError&) {
            // An entry that does not convert: reported by the window's handler.
        }
    }
    c.Clear();
    return 0;
}
