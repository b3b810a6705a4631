#pragma once

#include <QString>
#include <cstdint>
#include <exception>

#include "platform/AppError.h"
#include "platform/System.h"

class QComboBox;
class QLineEdit;
class QWidget;

// Operations shared by windows and classes; none keeps state.

// Shows the report of an unexpected failure (critical icon, OK) and returns when it is closed.
void ReportError(const QString& tag, const AppError& e);
void ReportError(const QString& tag, const std::exception& e);
// The failure being handled by the enclosing catch block (any kind).
void ReportError(const QString& tag);

// The text of the report: tag, number, description and the fixed advice lines.
QString ErrorReportText(const QString& tag, int number, const QString& description);

// The failure being handled by the enclosing catch block as an AppError (number and description);
// failures of other kinds get a number of their own.
AppError CurrentFailure();

// ErrMsg in the tag convention: tag (e.g. "[CQX742_ReturnH] ") + number + ":" + description.
QString TaggedErrMsg(const QString& tag, const AppError& e);

// Answers True when the input of the box is refused (mode 0 text, 1 number, 2 number not 0),
// after warning and putting the focus back into the box.
bool CheckInput(QLineEdit* control, int mode);

// Whether text reads as a number (blanks around allowed; sign, decimal point "." and exponent
// optional); the value goes to *value when given. The windows convert accepted input with this.
bool ReadsAsNumber(const QString& text, double* value = nullptr);

// The key code to keep (or 0 to drop it) for a numeric text box: mode 0 digits . -, mode 2
// digits ., mode 3 digits only. Backspace (8) always passes.
int FilterKeyAscii(int mode, int keyAscii);

// Filters the typed keys of a text box with FilterKeyAscii(mode); pasted text is not filtered.
void InstallKeyAsciiFilter(QLineEdit* box, int mode);

// Selects the first entry equal to text; with none, an editable list gets an empty edit text and
// a drop-down list no selection.
void SelectComboText(QComboBox* list, const QString& text);

// Whole seconds as a time value (fraction of a day).
double SecondsToTime(int32_t seconds);
// Hour*3600 + minute*60 + second of the time of day of a time value; whole days are lost.
int32_t TimeToSeconds(double time);

// Away from zero to the next whole number; Overflow outside 32 bits.
int32_t RoundUp(double x);
// To the nearest whole number, halves to the even neighbour; Overflow outside 32 bits.
int32_t RoundHalfEven(double x);

// Path splitting at the last folder separator ("\" and, for native paths, "/").
QString FileTitleOf(const QString& path);
// InvalidProcedureCall when the path has no separator.
QString FolderOf(const QString& path);

inline void SetTopMost(QWidget* window, bool on) {
    Sys::SetTopMost(window, on);
}
inline QString GetTempFolder() {
    return Sys::TempFolder();
}
