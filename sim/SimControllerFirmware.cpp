// Firmware update of the simulated controller: "F:ROM", then every byte is image data until the
// line goes quiet; "OK" only for a whole image. An image cut short leaves the controller needing
// a restart: it answers nothing until the link is opened again.
#include "SimController.h"
#include "SimParse.h"

namespace qxsim {

namespace {

const char kSpinner[4] = {'|', '/', '-', '\\'};

}  // namespace

void SimController::CmdFirmware(int64_t t) {
    if (Fault(opt_.faults.noStarted)) return Note("firmware update request ignored (fault)");
    Reply("Started", t);
    mode_ = Mode::Firmware;
    romStartMs_ = t;
    romLastMs_ = -1;
    romBytes_ = 0;
    romSpin_ = 0;
}

void SimController::FirmwareByte(int64_t t) {
    if (romBytes_ % static_cast<int64_t>(kRomSpinBytes) == 0) {
        Emit(std::string{kSpinner[romSpin_ % 4], kBackspace}, t);
        ++romSpin_;
    }
    ++romBytes_;
    romLastMs_ = t;
}

void SimController::AdvanceFirmware(int64_t t) {
    if (mode_ != Mode::Firmware) return;
    if (romLastMs_ >= 0 && t - romLastMs_ >= kRomIdleEndMs) {
        mode_ = Mode::Command;
        Note("firmware data ended: " + std::to_string(romBytes_) + " bytes");
        if (opt_.romSize >= 0 && romBytes_ != opt_.romSize) {
            Note("firmware image not whole (" + std::to_string(opt_.romSize) +
                 " bytes expected): the controller needs a restart");
            mode_ = Mode::Dead;
        } else if (Fault(opt_.faults.noOk)) {
            Note("OK withheld (fault)");
        } else {
            Reply("OK", romLastMs_ + kRomIdleEndMs);
        }
    } else if (romLastMs_ < 0 && t - romStartMs_ >= kRomNoDataMs) {
        mode_ = Mode::Command;
        Note("firmware update abandoned: no data");
    }
}

}  // namespace qxsim
