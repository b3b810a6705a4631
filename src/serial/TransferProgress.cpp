/*
 * Holds the one registered progress maker in a function-local static, built on first use, so a
 * registration made during another file's static initialization finds it ready.
 */
#include "serial/TransferProgress.h"

#include <utility>

namespace {
TransferProgressMaker& Maker() {
    static TransferProgressMaker maker;
    return maker;
}
}  // namespace

void SetTransferProgressMaker(TransferProgressMaker maker) {
    Maker() = std::move(maker);
}

std::unique_ptr<ITransferProgress> MakeTransferProgress(const QString& caption, const QString& status, int pieces) {
    return Maker() ? Maker()(caption, status, pieces) : nullptr;
}
