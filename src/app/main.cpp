#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>

#include "app/ModMain.h"
#include "platform/Dialogs.h"

namespace {

// Stands in for the main window until it is part of the build.
class PlaceholderMainWindow : public QMainWindow {
public:
    PlaceholderMainWindow() {
        setWindowTitle(Dlg::AppTitle());
        setCentralWidget(new QLabel(Dlg::AppTitle(), this));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        ExitApplication();
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qx742tool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QX742_VERSION));
    return RunApplication([] { return new PlaceholderMainWindow(); });
}
