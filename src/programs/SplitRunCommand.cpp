#include "programs/SplitRunCommand.h"

#include "device/CQX742.h"
#include "platform/Hourglass.h"
#include "platform/WindowInert.h"
#include "programs/frmDoPlanConfirm.h"
#include "serial/CommandScope.h"
#include "serial/ModMsComm.h"

QString RunSplitExecution(QWidget& window, CQX742& device, QString& fileName) {
    CommandScope scope;
    fileName.clear();
    {
        frmDoPlanConfirm confirm(&fileName, &window);
        confirm.exec();
    }
    // A quit asked for while the dialog was open wins over a start.
    if (fileName.isEmpty() || QuitPending()) return QString();

    CancelRequested = false;
    QString status;
    {
        Hourglass hourglass;
        hourglass.Set(true);
        // No other command of the window while the pieces run; its close request cancels the run.
        WindowInert inert(&window);
        if (!device.DoPlanFromFile(fileName))
            status = QStringLiteral("●プログラム実行失敗 ") + device.ErrMsg();
        else if (CancelRequested)
            status = QStringLiteral("○中止しました。") +
                     (device.HalfWrittenPlan()
                          ? QStringLiteral("プログラム番号%1は途中までしか書き込まれていません。")
                                .arg(device.HalfWrittenPlan())
                          : QString());
        else
            status = QStringLiteral("◎プログラム実行完了");
    }
    CancelRequested = false;
    return status;
}
