#include "app/MainWindowLink.h"

#include <QDialog>
#include <memory>

#include "app/ModMain.h"
#include "device/CQX742.h"
#include "mainwindow/frmMain.h"

namespace {

void RunToolCommand(frmMain& window, frmMain::ToolCommand command) {
    CQX742* device = CurrentDevice.get();
    if (!device) return;
    switch (command) {
        case frmMain::ToolCommand::DetailSettings: {
            std::unique_ptr<QWidget> form(device->CreateDetailForm());
            if (auto* dialog = qobject_cast<QDialog*>(form.get())) {
                dialog->setParent(&window, dialog->windowFlags());
                dialog->exec();
            }
            break;
        }
        case frmMain::ToolCommand::Remote: {
            // Modeless and without an owner: the main window stays usable beside it.
            QWidget* form = device->CreateRemoteForm();
            if (form) {
                form->setAttribute(Qt::WA_DeleteOnClose);
                form->show();
            }
            break;
        }
        default:
            // The other tools are not part of this build yet.
            break;
    }
}

}  // namespace

void ConnectMainWindow() {
    frmMain::SetDeviceProvider([] { return CurrentDevice.get(); });
    frmMain::SetUnloadHook([] { ExitApplication(); });
    frmMain::SetToolCommandHandler(RunToolCommand);
}

QWidget* CreateMainWindow() {
    return new frmMain();
}
