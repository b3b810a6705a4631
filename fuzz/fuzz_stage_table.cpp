// A stage table file ("StageParam.ini") read as the stage selection dialog reads it, each record's
// axis groups taken as the dialog's working values, range-checked, and the choice written into the
// parameter block as its 設定 does.

#include "FuzzController.h"
#include "parameters/CStageParam.h"
#include "parameters/StageSelection.h"
#include "platform/AppError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Controller& c = fuzz::TheController();
    CQX742* dev = c.dev.get();
    const StageTable::Result table = StageTable::Parse(fuzz::Bytes(data, size));
    if (!table.ok) return 0;
    try {
        StageSelection::Working working = StageSelection::LoadCurrentValues(*dev);
        for (const CStageParam& record : table.stages) {
            for (int group = 1; group <= StageSelection::kAxes; ++group) {
                working[group - 1] = StageSelection::FromRecord(record, group);
                for (int f = 0; f < StageSelection::kRangeCheckedCount; ++f) {
                    const auto field = static_cast<StageSelection::Field>(f);
                    (void)StageSelection::RangeRefusal(working[group - 1].values[f], StageSelection::RangeOf(field));
                    (void)StageSelection::GeneralNumber(working[group - 1].values[f]);
                }
            }
        }
        // The last record's groups on the three axes, then one stage for all of them.
        if (StageSelection::StageChosen(working, false)) (void)StageSelection::WriteStageParameters(*dev, working, false);
        if (StageSelection::StageChosen(working, true)) (void)StageSelection::WriteStageParameters(*dev, working, true);
    } catch (const AppError&) {
        // Reported by the dialog's handler.
    }
    c.Clear();
    return 0;
}
