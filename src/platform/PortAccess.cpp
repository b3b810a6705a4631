/*
 * Builds the texts a user sees about serial devices. They tell which group owns a device (read
 * with stat and the group database on Unix), why an open was refused, and which device a COMn port
 * opens alongside the USB adapters present. Every function is stateless; DeviceHint depends on
 * SerialPortQt::DeviceName and the QX742_COMn environment variables.
 */
#include "platform/PortAccess.h"

#include <QFile>
#include <QSerialPortInfo>
#include <algorithm>

#include "platform/SerialPortQt.h"

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PortAccess {

QString OwnerGroup(const QString& device) {
#ifdef Q_OS_UNIX
    struct stat st {};
    // A missing or unreadable device gives an empty group, so callers leave out the group advice.
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return QString();
    if (const group* g = ::getgrgid(st.st_gid)) return QString::fromLocal8Bit(g->gr_name);
    // A group id with no entry in the group database is shown by number.
    return QString::number(st.st_gid);
#else
    Q_UNUSED(device);
    return QString();
#endif
}

QString DeniedDescription(const QString& device) {
    const QString group = OwnerGroup(device);
    QString text = QStringLiteral("%1 を開く権限がありません。").arg(device);
    // The group advice is added only when the group is known.
    if (!group.isEmpty())
        text += QStringLiteral(
                    "デバイスを所有するグループ \"%1\" にユーザーを加え"
                    "（sudo usermod -aG %1 ユーザー名）、ログインし直してください。")
                    .arg(group);
    return text;
}

QStringList UsbSerialDevices() {
    QStringList devices;
    // Adapters are recognised only by the path prefix of the device.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString location = info.systemLocation();
        if (location.startsWith(QStringLiteral("/dev/ttyUSB")) ||
            location.startsWith(QStringLiteral("/dev/ttyACM")))
            devices << location;
    }
    // Sorting is by text, so /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::sort(devices.begin(), devices.end());
    return devices;
}

QString DeviceHint(int comPort, const QStringList& usbDevices) {
#ifdef Q_OS_WIN
    Q_UNUSED(comPort);
    Q_UNUSED(usbDevices);
    return QString();
#else
    const QString variable = QStringLiteral("QX742_COM%1").arg(comPort);
    QString text = QStringLiteral("COM%1 → %2").arg(comPort).arg(SerialPortQt::DeviceName(comPort));
    // A variable that is set but empty counts as not set, matching DeviceName's fallback.
    text += qEnvironmentVariableIsEmpty(qPrintable(variable)) ? QStringLiteral("（%1 未設定）").arg(variable)
                                                              : QStringLiteral("（%1 による）").arg(variable);
    text += usbDevices.isEmpty() ? QStringLiteral("\nUSB アダプタ: なし")
                                 : QStringLiteral("\nUSB アダプタ: ") + usbDevices.join(QStringLiteral(", "));
    return text;
#endif
}

}  // namespace PortAccess
