/*
 * Saves and restores the device block of the settings file: device key, command time-out, port
 * number and stop time-out, then each axis between [AxisBegin] and the axis's own end marker,
 * closed by [DeviceEnd]. Reading into an enabled controller first closes its port and clears
 * mEnabled, so the commands refuse until the connection is made again. Each axis block is handed
 * to that axis's ReadObject or WriteObject, and an axis failure copies the axis's message into
 * mErrMsg. SaveToFile and LoadFromFile are the IDevice entry points and only forward.
 */
#include "device/CQX742.h"

#include "platform/AppError.h"
#include "platform/ISerialPortControl.h"
#include "platform/ModCommon.h"
#include "platform/SettingsFile.h"
#include "serial/ModMsComm.h"

// Device block of the settings file.

namespace {
const QString kKeyDeviceKey = QStringLiteral("DeviceKey");
const QString kKeyCommandTimeOut = QStringLiteral("CommandTimeOut");
const QString kKeyCOMPortNo = QStringLiteral("COMPortNo");
const QString kKeyAxisStopTimeOut = QStringLiteral("AxisStopTimeOut");
const QString kKeyAxisBegin = QStringLiteral("[AxisBegin]");
const QString kKeyDeviceEnd = QStringLiteral("[DeviceEnd]");
}  // namespace

bool CQX742::WriteObject(SettingsFile& iFile) {
    try {
        iFile.WriteText(kKeyDeviceKey, mKey);
        iFile.WriteTime(kKeyCommandTimeOut, mTimeOut);
        iFile.WriteInt32(kKeyCOMPortNo, mPortNumber);
        iFile.WriteTime(kKeyAxisStopTimeOut, mStopTimeOut);
        for (int n = 1; n <= kAxesCount; ++n) {
            // One [AxisBegin] precedes each axis, so the reader counts blocks, and their order
            // gives axis numbers 1 to 3.
            iFile.WriteText(kKeyAxisBegin, QString());
            CQX742J& axis = AxisAt(n);
            // The first failing axis stops the write; lines already written stay in the file and
            // mChanged is left as it was.
            if (!axis.WriteObject(iFile)) {
                mErrMsg = axis.ErrMsg();
                return false;
            }
        }
        iFile.WriteText(kKeyDeviceEnd, QString());
        mChanged = false;
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_WriteObject] "), CurrentFailure());
        return false;
    }
}

bool CQX742::ReadObject(SettingsFile& iFile) {
    try {
        if (mEnabled) {
            // New settings may name another port: the connection has to be tested again.
            ClosePortKeepingStop();
            // A file without COMPortNo therefore leaves port number 0.
            mPortNumber = 0;
            mPort = nullptr;
            mEnabled = false;
        }
        int axisCount = 0;
        while (!iFile.AtEnd()) {
            QString key;
            SettingsValue value;
            iFile.ReadPair(key, value);
            if (key == kKeyDeviceKey) {
                // A text the file could not hold again (a quote left open) keeps the old one.
                const QString text = value.ToText();
                if (SettingsFile::Holds(text)) mKey = text;
            } else if (key == kKeyCommandTimeOut) {
                mTimeOut = value.ToTime();
            } else if (key == kKeyCOMPortNo) {
                // Goes through SetPortNumber rather than assigning the field.
                SetPortNumber(value.ToInt32());
            } else if (key == kKeyAxisStopTimeOut) {
                mStopTimeOut = value.ToTime();
            } else if (key == kKeyAxisBegin) {
                // Blocks are given to axes in the order they appear: the second [AxisBegin] fills
                // axis 2.
                ++axisCount;
                CQX742J& axis = AxisAt(axisCount);  // a fourth block fails here
                // The axis reader consumes lines up to its own [AxisEnd], so this loop resumes
                // after that line.
                if (!axis.ReadObject(iFile)) {
                    mErrMsg = axis.ErrMsg();
                    return false;
                }
            } else if (key == kKeyDeviceEnd) {
                break;
            }
        }
        // A file with fewer than three axis blocks still succeeds; the remaining axes keep their
        // values.
        mChanged = false;
        return true;
    } catch (...) {
        mErrMsg = TaggedErrMsg(QStringLiteral("[CQX742_ReadObject] "), CurrentFailure());
        return false;
    }
}

bool CQX742::SaveToFile(SettingsFile& iFile) {
    return WriteObject(iFile);
}

bool CQX742::LoadFromFile(SettingsFile& iFile) {
    return ReadObject(iFile);
}
