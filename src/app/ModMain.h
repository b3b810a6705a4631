#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/SettingsPlaces.h"

class CQX742;
class QObject;
class QWidget;
class frmResource;

// Start-up, shutdown and the settings file of the application.

// The one device the tool works with; nothing before start-up and after shutdown.
extern std::shared_ptr<CQX742> CurrentDevice;

// The settings file's places (SettingsFilePath, SettingsReadPath) are those of every program.
void ReadSettings();
// Makes a new controller for "QX-742"; any other type changes nothing. True when a device exists.
bool CreateDevice(const QString& vType);
// Empty when the settings file was written, else why not (the old file stays).
QString WriteSettings();
// Run once when the main window unloads: other windows, settings file, device, resource window.
void ExitApplication();

// Qt's own dialogs and buttons (file dialogs, their overwrite prompts, Yes/No) in Japanese, the
// language of the rest of the tool. False when the translations are not installed.
bool LoadQtTranslations();

// The transcript of the line that start-up opens (a service engineer's "--wire-log FILE"); empty:
// none. A file that cannot be opened is reported and the tool runs without it.
void SetWireLogFile(const QString& path);
// The file of "--wire-log FILE" or "--wire-log=FILE" among the program's arguments; empty when none.
QString WireLogArgument(const QStringList& arguments);

// Start-up: the hidden resource window, the settings, then the main window made by the factory,
// shown. A failure is reported with the tag "Main" and answers False.
using MainWindowFactory = std::function<QWidget*()>;
bool StartUp(const MainWindowFactory& createMainWindow);
// Start-up, the event loop and, when the main window did not run it, the shutdown.
int RunApplication(const MainWindowFactory& createMainWindow);

// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a kill) end the tool as 終了 does, after what
// moves is stopped: StopMotionForQuit, then quit (by default the open dialogs are closed as their
// close boxes would, then the main window). Watched while the returned object lives.
std::unique_ptr<QObject> WatchEndingSignals(std::function<void()> quit = {});
// A jog's own stop, a running program ended as 中止 ends it, then a stop of every axis (a block
// move, a home return). Failures are the controller's stop alarm; nothing here throws.
void StopMotionForQuit();

frmResource* ResourceWindow();
QWidget* MainWindow();
