#pragma once

#include <QString>
#include <functional>
#include <memory>

class CQX742;
class SettingsFile;

// The settings file "qx742tool.ini" of the tool. Reads it as start-up reads it: the direction lists of the
// jog buttons and keys (reset first) and the controller with its block. Answers the controller of the file's
// "[Device]" block (the last one), or a new one with the defaults when the file is missing or holds none. A
// broken file keeps what was read before the break, without a message: no controller when the break came
// before its block.
std::shared_ptr<CQX742> ReadToolSettings(const QString& path);
// The file holds the tool's settings (a controller's block or a direction list), not some other file
// given in its place.
bool IsToolSettingsFile(const QString& path);
// Writes the direction lists and the controller's block (when there is a controller) as a new
// settings file. Nothing is written, and the old file stays, when a block could not be written
// whole or the file failed (a full disk): then the answer is why, else it is empty. writeMore writes
// the application's own keys after the direction lists, before the controller's block (readers that
// do not know them skip them).
QString WriteToolSettings(const QString& path, CQX742* device,
                          const std::function<void(SettingsFile&)>& writeMore = {});

// The device type of the settings file and of the only controller there is.
QString DeviceTypeQX742();
