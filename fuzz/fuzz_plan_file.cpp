// A program file opened from the file menu: the heading test, the file shown in the grid, the row
// checks run before a write, and the file saved again.

#include <QBuffer>
#include <QFile>

#include "FuzzSupport.h"
#include "platform/AppError.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Env& env = fuzz::Env::Get();
    static GridControl* grid = new GridControl;
    static CPlanGrid* plan = [] {
        auto* p = new CPlanGrid;
        p->Initialize(grid);
        return p;
    }();
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString path = env.WriteFile(QStringLiteral("plan.csv"), bytes);
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.readLine().contains("[Plan]")) return 0;
    }
    try {
        plan->LoadFromFile(path);
        plan->SetGridInputArea();
        for (int r = 1; r < grid->Rows(); ++r) {
            int col = 0;
            QString msg;
            (void)plan->IsErrRow(r, col, msg);
        }
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        plan->SaveToFile(out);
    } catch (const AppError&) {
        // Reported by the window's handler.
    }
    return 0;
}
