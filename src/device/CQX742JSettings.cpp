/*
 * Saves and restores one axis as key and value lines of a settings file. WriteObject writes the
 * six speed levels as slow, fast and rate lines in level order, then the origin direction, step
 * per pulse, unit, block move size, the stage ID when it is set, and an end marker. ReadObject
 * takes lines until that marker or the end of the file, filling the levels by counting each key on
 * its own. Both clear the dirty flag on success; on any exception they store a tagged message in
 * mErrMsg and return false.
 */
#include "device/CQX742J.h"

#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/SettingsFile.h"

// Axis block of the settings file.

namespace {
const QString kKeySlow = QStringLiteral("AxisSlow");
const QString kKeyFast = QStringLiteral("AxisFast");
const QString kKeyRate = QStringLiteral("AxisRate");
const QString kKeyReverseOrigin = QStringLiteral("AxisReverseOrigin");
const QString kKeyStepPerPulse = QStringLiteral("AxisStepPerPulse");
const QString kKeyUnit = QStringLiteral("AxisUnit");
const QString kKeyBlockMoveSize = QStringLiteral("AxisBlockMoveSize");
const QString kKeyStageID = QStringLiteral("AxisStageID");
const QString kKeyAxisEnd = QStringLiteral("[AxisEnd]");
}  // namespace

bool CQX742J::WriteObject(SettingsFile& iFile) {
    try {
        // Level 0 comes first, so the third AxisSlow line of the file is the slow speed of level
        // 2.
        for (const SpeedLevel& level : mSpeedLevels) {
            iFile.WriteInt32(kKeySlow, level.S);
            iFile.WriteInt32(kKeyFast, level.F);
            iFile.WriteInt32(kKeyRate, level.R);
        }
        iFile.WriteBoolean(kKeyReverseOrigin, mReverseOrigin);
        iFile.WriteDouble(kKeyStepPerPulse, mStepPerPulse);
        iFile.WriteText(kKeyUnit, mUnit);
        iFile.WriteDouble(kKeyBlockMoveSize, mBlockMoveSize);
        // An empty stage ID writes no line; on reading, a missing line leaves mStageID as it was
        // rather than clearing it.
        if (!mStageID.isEmpty()) iFile.WriteText(kKeyStageID, mStageID);
        // The marker stops ReadObject; without it the axis reader would run on over the following
        // [AxisBegin] and [DeviceEnd] lines, because it skips keys it does not know.
        iFile.WriteText(kKeyAxisEnd, QString());
        mIsDirty = false;
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_WriteObject] "), CurrentFailure());
        return false;
    }
}

bool CQX742J::ReadObject(SettingsFile& iFile) {
    try {
        // Lines beyond the six speed levels are ignored.
        int slow = 0;
        int fast = 0;
        int rate = 0;
        while (!iFile.AtEnd()) {
            QString key;
            SettingsValue value;
            iFile.ReadPair(key, value);
            // Keys this block does not know fall through every branch and are skipped.
            if (key == kKeySlow) {
                if (slow < kSpeedLevelCount) {
                    mSpeedLevels[size_t(slow)].S = value.ToInt32();
                    ++slow;
                }
            } else if (key == kKeyFast) {
                if (fast < kSpeedLevelCount) {
                    mSpeedLevels[size_t(fast)].F = value.ToInt32();
                    ++fast;
                }
            } else if (key == kKeyRate) {
                if (rate < kSpeedLevelCount) {
                    mSpeedLevels[size_t(rate)].R = value.ToInt32();
                    ++rate;
                }
            } else if (key == kKeyReverseOrigin) {
                mReverseOrigin = value.ToBoolean();
            } else if (key == kKeyStepPerPulse) {
                mStepPerPulse = value.ToDouble();
            } else if (key == kKeyUnit) {
                // Texts the file could not hold again (a quote left open) keep the old value.
                const QString text = value.ToText();
                if (SettingsFile::Holds(text)) mUnit = text;
            } else if (key == kKeyBlockMoveSize) {
                mBlockMoveSize = value.ToDouble();
            } else if (key == kKeyStageID) {
                const QString text = value.ToText();
                if (SettingsFile::Holds(text)) mStageID = text;
            } else if (key == kKeyAxisEnd) {
                break;
            }
        }
        // Reaching the end of the file without [AxisEnd] still counts as success.
        mIsDirty = false;
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742J_ReadObject] "), CurrentFailure());
        return false;
    }
}
