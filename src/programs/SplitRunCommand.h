#pragma once

#include <QString>

class CQX742;
class QWidget;

// The main window's split execution command: the confirmation dialog asks for the program file
// (into fileName, the window's mDoPlanFileName), then the file runs with the window inert. Answers
// the status line to show ("" when the operator did not start a run).
QString RunSplitExecution(QWidget& window, CQX742& device, QString& fileName);
