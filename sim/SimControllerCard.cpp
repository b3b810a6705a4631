// Memory card commands of the simulated controller: the size and the bytes of the selected
// program's file, and Ctrl-C to stop a transfer.
#include <filesystem>

#include "SimController.h"
#include "SimParse.h"

namespace qxsim {

std::string SimController::CardFile(std::string& why) const {
    namespace fs = std::filesystem;
    if (opt_.cardPath.empty()) {
        why = "no card";
        return {};
    }
    if (!selected_) {
        why = "no program selected";
        return {};
    }
    std::error_code ec;
    std::string path = opt_.cardPath;
    if (fs::is_directory(path, ec)) path = (fs::path(path) / (std::to_string(selected_) + ".csv")).string();
    if (!fs::is_regular_file(path, ec)) {
        why = "no file for program " + std::to_string(selected_) + " on the card";
        return {};
    }
    return path;
}

bool SimController::ExecuteCard(const std::string& cmd, int64_t t) {
    if (cmd != "F:PCS" && cmd != "F:PCU") return false;
    std::string why;
    const std::string path = CardFile(why);
    if (path.empty()) {
        Refuse(cmd, why);
        return true;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        Refuse(cmd, "card file unreadable");
        return true;
    }
    if (cmd == "F:PCS") {
        Reply(std::to_string(size + (Fault(opt_.faults.cardSize) ? 1 : 0)), t);
        return true;
    }
    if (cardActive_) {
        Refuse(cmd, "card transfer running");
        return true;
    }
    if (Fault(opt_.faults.silent)) {
        Note("silent, card data not sent");
        return true;
    }
    card_.close();
    card_.clear();
    card_.open(path, std::ios::binary);
    if (!card_) {
        Refuse(cmd, "card file unreadable");
        return true;
    }
    cardActive_ = true;
    cardSent_ = 0;
    cardLeft_ = Fault(opt_.faults.cut) ? static_cast<int64_t>(size / 2) : -1;
    Note("card transfer of " + path + " started");
    // The reply's latency holds back its first byte; the rest follows at the line rate.
    const int64_t start = t + (Fault(opt_.faults.latency) ? opt_.faults.latencyMs : 0);
    RefillCard(start);
    return true;
}

void SimController::RefillCard(int64_t t) {
    std::string chunk(kCardChunk, '\0');
    while (cardActive_ && out_.size() < kCardChunk) {
        size_t want = chunk.size();
        if (cardLeft_ >= 0) want = std::min<size_t>(want, static_cast<size_t>(cardLeft_));
        card_.read(&chunk[0], static_cast<std::streamsize>(want));
        const auto got = static_cast<size_t>(card_.gcount());
        cardSent_ += static_cast<int64_t>(got);
        if (cardLeft_ >= 0) cardLeft_ -= static_cast<int64_t>(got);
        if (got > 0) Emit(chunk.substr(0, got), t, false);
        if (cardLeft_ == 0) {
            cardActive_ = false;
            card_.close();
            Note("card transfer cut short after " + std::to_string(cardSent_) + " bytes (fault)");
        } else if (got < want) {
            cardActive_ = false;
            card_.close();
            if (Fault(opt_.faults.noEnd)) {
                Note("end mark withheld (fault)");
            } else {
                Emit(std::string(1, kCtrlZ), t, false);
            }
            Note("card file sent: " + std::to_string(cardSent_) + " bytes");
        }
        if (dropped_) cardActive_ = false;
    }
}

void SimController::StopCard(int64_t t) {
    cardActive_ = false;
    card_.close();
    if (opt_.shapes.cardAfterStop && out_.size() > kCardAfterStop) {
        // What was already on its way still arrives for a while.
        out_.resize(kCardAfterStop);
        lastOutDue_ = out_.back().dueMs;
    } else if (!opt_.shapes.cardAfterStop) {
        out_.clear();
        // What was dropped never takes line time: the next reply goes out at once.
        lastOutDue_ = std::min(lastOutDue_, static_cast<double>(t));
    }
    Note("card transfer stopped by Ctrl-C after " + std::to_string(cardSent_) + " bytes queued");
}

}  // namespace qxsim
