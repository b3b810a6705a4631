#include "firmware/FirmwareUpdateCommand.h"

#include <QCoreApplication>

#include "device/CQX742.h"
#include "firmware/frmROMUpdateConfirmation.h"
#include "platform/Dialogs.h"
#include "platform/Hourglass.h"
#include "platform/ModCommon.h"
#include "platform/WindowInert.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"

QString GetROMFileName(QWidget* parent) {
    Dlg::FileRequest req;
    req.title = QStringLiteral("ファイルを開く");
    req.initialDir = QCoreApplication::applicationDirPath();
    req.filter = QStringLiteral("ROMデータファイル (*.rom)");
    req.fileName.clear();
    try {
        return Dlg::OpenFile(req, parent);
    } catch (...) {
        ReportError(QStringLiteral("GetROMFileName"));
        return QString();
    }
}

QString RunFirmwareUpdate(QWidget& window, CQX742& device, short& modalFormResult) {
    CommandScope scope;
    // However the command ends, an error included, no cancel is left for the next one.
    const struct CancelReset {
        ~CancelReset() { CancelRequested = false; }
    } cancelReset;
    CancelRequested = false;
    modalFormResult = 0;
    {
        frmROMUpdateConfirmation confirm(&modalFormResult, &window);
        confirm.exec();
    }
    if (modalFormResult != -1 || QuitPending()) return QString();
    const QString file = GetROMFileName(&window);
    // A quit asked for while a dialog was open wins over the update.
    if (file.isEmpty() || QuitPending()) return QString();

    QString status;
    {
        Hourglass hourglass;
        hourglass.Set(true);
        WindowInert inert(&window);
        // A quit meanwhile cancels the transfer (the tool then ends without further dialogs).
        const bool ok = device.WriteROMData(file);
        hourglass.Set(false);
        if (device.NeedsRestart())
            status = QStringLiteral("○ファームウエア更新を中止しました。QX-742を再起動してください。");
        if (QuitPending()) return status;
        if (!ok) {
            Dlg::MsgBox(device.ErrMsg(), Dlg::OKOnly | Dlg::Exclamation, QString(), &window);
        } else if (!CancelRequested) {
            frmROMUpdateComplete complete(&window);
            complete.exec();
        }
    }
    CancelRequested = false;
    return status;
}
