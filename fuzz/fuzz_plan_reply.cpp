// A program as the controller sends it: from holder 1 after "F:P1U" (the input, then the end mark
// Ctrl-Z), and from the card, whose size line after "F:PCS" is the input's first line and whose
// file after "F:PCU" is the rest, then Ctrl-Z. What is read is shown in the grid, as the read
// command does.

#include "FuzzController.h"
#include "platform/AppError.h"
#include "platform/GridControl.h"
#include "programs/CPlanGrid.h"

namespace {
void Show(const QString& text) {
    static GridControl* grid = new GridControl;
    static CPlanGrid* plan = [] {
        auto* p = new CPlanGrid;
        p->Initialize(grid);
        return p;
    }();
    if (text.isEmpty()) return;
    try {
        plan->DisplayPlanData(text);
        plan->SetGridInputArea();
    } catch (const AppError&) {
        // Reported by the window's handler.
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Controller& c = fuzz::TheController();
    const QByteArray bytes = fuzz::Bytes(data, size);
    c.Answer("F:P1U", bytes + '\x1a');
    CancelRequested = false;
    Show(c.dev->UploadPlan(1));
    c.Clear();

    const qsizetype lineEnd = bytes.indexOf('\n');
    const QByteArray sizeLine = lineEnd < 0 ? bytes : bytes.left(lineEnd);
    const QByteArray file = lineEnd < 0 ? QByteArray() : bytes.mid(lineEnd + 1);
    c.Answer("F:PCS", sizeLine + "\r\n");
    c.Answer("F:PCU", file + '\x1a');
    const QString local = QDir(fuzz::Env::Get().dir->path()).filePath(QStringLiteral("card.csv"));
    Show(c.dev->UploadPlanCF(1, local));
    CancelRequested = false;
    c.Clear();
    return 0;
}
