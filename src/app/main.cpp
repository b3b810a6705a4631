#include <QApplication>

#include "app/MainWindowLink.h"
#include "app/ModMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qx742tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QX742_VERSION));
    // The only option: a transcript of the line for a service engineer.
    SetWireLogFile(WireLogArgument(QCoreApplication::arguments()));
    ConnectMainWindow();
    return RunApplication(CreateMainWindow);
}
