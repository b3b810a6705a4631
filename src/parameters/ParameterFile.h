#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Parameter files ("[MEMSW]" first, then one value a line, Shift-JIS with CR LF), read and written
// alike by the parameter grid and by qx742ctl.
namespace ParameterFile {

// The first line of a parameter file.
QByteArray Heading();

// The values of the lines after the first one, in order: lines end in CR LF, CR or LF, the line end
// of the last line starts no further line, and lines are taken as they are (empty ones too).
QStringList Values(const QByteArray& rest);
// The lines after the first one: every value in CP932 ended by CR LF.
QByteArray Lines(const QStringList& values);

}  // namespace ParameterFile
