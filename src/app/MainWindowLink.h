#pragma once

class QWidget;

// Connects the main window to the application: the device it works with, the shutdown when it
// unloads, and the tool commands that open windows of other parts of the tool.
void ConnectMainWindow();
// A new main window (connect first: it reads the device when it loads).
QWidget* CreateMainWindow();
