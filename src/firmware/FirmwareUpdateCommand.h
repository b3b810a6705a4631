#pragma once

#include <QString>

class CQX742;
class QWidget;

// The main window's firmware update command: the warning to confirm, the ROM file, the update with
// the window inert, and its outcome: a warning with the controller's message, or the completion
// dialog. A close request (a quit) cancels the update like its button. Nothing reaches the
// controller unless the operator confirmed and chose a file. modalFormResult is the window's
// mModalFormResult. Answers the main window's status text ("" to leave it as it is).
QString RunFirmwareUpdate(QWidget& window, CQX742& device, short& modalFormResult);

// The ROM file to send ("" when the dialog was cancelled).
QString GetROMFileName(QWidget* parent);
