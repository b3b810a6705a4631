// The controller's status and position replies: the input is one reply line (its line end added,
// as the line operations end a reply there), answered to the status query "!:" and to the
// position query "Q:".

#include "FuzzController.h"
#include "platform/AppError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Controller& c = fuzz::TheController();
    const QByteArray reply = fuzz::Bytes(data, size) + "\r\n";
    c.Answer("!:", reply);
    c.Answer("Q:", reply);
    (void)c.dev->IsBusyEx();
    (void)c.dev->IsBusy();
    // A field that does not convert passes to the caller's handler as an AppError.
    const auto guarded = [](auto&& call) {
        try {
            call();
        } catch (const AppError&) {
        }
    };
    int p1 = 0, p2 = 0, p3 = 0;
    guarded([&] { (void)c.dev->GetPosition(p1, p2, p3); });
    double u1 = 0, u2 = 0, u3 = 0;
    guarded([&] { (void)c.dev->GetPositionByUnit(u1, u2, u3); });
    for (int n = 1; n <= 3; ++n)
        (void)c.dev->Axes(n)->GetPositionByUnit();
    // A reversed axis mirrors what it reads.
    c.dev->Axes(2)->SetReverseOrigin(true);
    guarded([&] { (void)c.dev->GetPosition(p1, p2, p3); });
    c.dev->Axes(2)->SetReverseOrigin(false);
    c.Clear();
    return 0;
}
