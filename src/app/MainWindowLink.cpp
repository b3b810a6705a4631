#include "app/MainWindowLink.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/ModMain.h"
#include "app/PreviewLink.h"
#include "device/CQX742.h"
#include "device/DeviceEvents.h"
#include "device/frmQX742.h"
#include "firmware/FirmwareUpdateCommand.h"
#include "mainwindow/MainTexts.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmVersion.h"
#include "parameters/frmQX742AutoSetting.h"
#include "programs/SplitRunCommand.h"
#include "remote/frmSTRemote.h"
#include "terminal/frmTerminal.h"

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
                // Saving closed the port: the status bar must not go on telling of a connection.
                auto* detail = qobject_cast<frmQX742*>(dialog);
                if (detail && detail->Saved()) window.SetStatusText(MainText::DetailSettingsSaved());
            }
            break;
        }
        case frmMain::ToolCommand::Remote: {
            // Modeless and without an owner: the main window stays usable beside it. One at a
            // time: a second press brings the open one to the front.
            static QPointer<QWidget> remote;
            if (!remote) {
                remote = device->CreateRemoteForm();
                if (!remote) break;
                remote->setAttribute(Qt::WA_DeleteOnClose);
                if (auto* form = qobject_cast<frmSTRemote*>(remote.data())) {
                    form->SetPlanGridSource([w = QPointer<frmMain>(&window)] { return PlanGridForCapture(w); });
                    QObject::connect(form, &frmSTRemote::PositionRead, form, &ShowPositionInPreview);
                }
            }
            remote->show();
            remote->raise();
            remote->activateWindow();
            break;
        }
        case frmMain::ToolCommand::PathPreview:
            OpenPathPreview(window);
            break;
        case frmMain::ToolCommand::FirmwareUpdate: {
            const QString status = RunFirmwareUpdate(window, *device, window.mModalFormResult);
            if (!status.isEmpty()) window.SetStatusText(status);
            break;
        }
        case frmMain::ToolCommand::SplitRun: {
            const QString status = RunSplitExecution(window, *device, window.mDoPlanFileName);
            if (!status.isEmpty()) window.SetStatusText(status);
            break;
        }
        case frmMain::ToolCommand::StageSelection: {
            // The grid's unsaved edits first, so that the dialog starts from them.
            if (!window.TakeParameterEdits()) break;
            frmQX742AutoSetting dialog(device, &window);
            dialog.exec();
            if (dialog.Wrote()) window.RereadParameters();
            break;
        }
        case frmMain::ToolCommand::Terminal: {
            frmTerminal terminal(device, &window);
            if (terminal.Loaded()) terminal.exec();
            break;
        }
        case frmMain::ToolCommand::Version: {
            frmVersion version(device, &window);
            version.exec();
            break;
        }
        default:
            // The other tools are not part of this build yet.
            break;
    }
}

}  // namespace

CPlanGrid* PlanGridForCapture(frmMain* window) {
    CPlanGrid* grid = window ? window->GetPlanGridObject() : nullptr;
    if (grid) window->EndCellEdit();  // an open edit would otherwise land in the row after the capture
    return grid;
}

void ConnectMainWindow() {
    CQX742::SetDetailFormFactory([](CQX742* device) { return new frmQX742(device); });
    frmMain::SetDeviceProvider([] { return CurrentDevice.get(); });
    frmMain::SetUnloadHook([] { ExitApplication(); });
    frmMain::SetToolCommandHandler(RunToolCommand);
    CQX742::SetRemoteFormFactory([](IStageController* controller) -> QWidget* {
        auto* form = new frmSTRemote();
        form->mobjST = controller;
        return form;
    });
}

QWidget* CreateMainWindow() {
    auto* window = new frmMain();
    // A preview open when the tool last ended opens again beside the shown main window.
    if (CurrentPreviewSettings().open)
        QTimer::singleShot(0, window, [window] {
            if (window->isVisible()) OpenPathPreview(*window);
        });
    // A stop in trouble is told in the main window too (the remote window may be closed by now).
    if (CQX742* device = CurrentDevice.get())
        QObject::connect(
            &device->Events(), &DeviceEvents::StopAlarm, window,
            [window](const QString& message) { window->SetStatusText(QStringLiteral("●") + message); });
    return window;
}
