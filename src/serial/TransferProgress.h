#pragma once

#include <QString>
#include <functional>
#include <memory>

// What a long write shows while it runs (SendTextWithProgress). The line module knows no window:
// the transfer dialog implements this and registers its maker, and where none is registered (a
// program without windows) nothing is shown.
class ITransferProgress {
public:
    virtual ~ITransferProgress() = default;
    // `written` of the pieces announced to the maker have gone out.
    virtual void Advance(int written) = 0;
};

using TransferProgressMaker =
    std::function<std::unique_ptr<ITransferProgress>(const QString& caption, const QString& status, int pieces)>;

void SetTransferProgressMaker(TransferProgressMaker maker);
// A shown progress for a write of `pieces` pieces; nullptr when no maker is registered.
std::unique_ptr<ITransferProgress> MakeTransferProgress(const QString& caption, const QString& status, int pieces);
