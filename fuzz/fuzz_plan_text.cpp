// A program text as the grid takes it (one byte per character, as read from a holder): the parse, the
// grid display with its colouring, the row checks run before a write, and the text taken back.

#include <QBuffer>

#include "FuzzSupport.h"
#include "platform/AppError.h"
#include "platform/GridControl.h"
#include "platform/TextCodec.h"
#include "programs/CPlanGrid.h"
#include "programs/CTranslator742.h"

namespace {
void UseTheGrid(CPlanGrid& plan) {
    GridControl& g = *plan.Grid();
    plan.SetGridInputArea();
    for (int r = 1; r < g.Rows(); ++r) {
        int col = 0;
        QString msg;
        (void)plan.IsErrRow(r, col, msg);
    }
    (void)plan.GetPlanString();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    plan.SaveToFile(out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Env::Get();
    static GridControl* grid = new GridControl;
    static CPlanGrid* plan = [] {
        auto* p = new CPlanGrid;
        p->Initialize(grid);
        return p;
    }();
    const QString text = TextCodec::FromWire(fuzz::Bytes(data, size));

    CTranslator742 t;
    t.SetPlanString(text);
    for (int r = 0; r < t.GetPlanRows(); ++r) {
        const QString code = PlanCode::Normalize(t.GetPlanData(r, PlanCode::Code));
        for (int c = PlanCode::X; c <= PlanCode::Wait; ++c)
            (void)PlanCode::UsesColumn(code, c);
    }

    // An empty text would show the kept one instead.
    if (!text.isEmpty()) {
        try {
            plan->DisplayPlanData(text);
            UseTheGrid(*plan);
        } catch (const AppError&) {
            // Reported by the window's handler.
        }
    }
    return 0;
}
