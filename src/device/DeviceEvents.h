#pragma once

#include <QObject>
#include <QString>

// What the controller object tells the windows without being asked. The controller owns it; a
// window connects with itself as the context, so a closed window hears nothing more.
class DeviceEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A connection test ended, or the line was lost or closed: Enabled() may have changed.
    void ConnectionChanged();
    // A stop could not be written, has not left the port, or the controller does not confirm it:
    // the operator must know at once (the text says what happened).
    void StopAlarm(const QString& message);
    // A stop that raised an alarm has left the port after all.
    void StopAlarmCleared();
};
