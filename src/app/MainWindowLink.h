#pragma once

class CPlanGrid;
class QWidget;
class frmMain;

// Connects the main window to the application: the device it works with, the shutdown when it
// unloads, and the tool commands that open windows of other parts of the tool.
void ConnectMainWindow();
// A new main window (connect first: it reads the device when it loads).
QWidget* CreateMainWindow();
// The program grid that captured coordinates go into: the main window's while its program page is
// shown (an open cell edit ended first), else nullptr.
CPlanGrid* PlanGridForCapture(frmMain* window);
