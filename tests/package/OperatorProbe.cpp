// A Qt plugin that plays the operator inside an installed, unmodified qx742tool: loaded through
// QT_QPA_GENERIC_PLUGINS, it runs the connection test from the main window's menu, waits until the
// command has ended, notes the status bar text (and any message box, which it closes) in the file
// named by QX742_PROBE_REPORT, opens the stage selection and notes how many stages it lists, then
// quits through the menu.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kTickMs = 100;
constexpr int kSettledTicks = 3;  // the command's end is seen this often in a row before quitting
const QString kMainWindow = QStringLiteral("frmMain");
const QString kStatusPanel = QStringLiteral("StatusBar1Panel1");
const QString kStageSelection = QStringLiteral("frmQX742AutoSetting");

class OperatorProbe : public QObject {
public:
    OperatorProbe() {
        connect(&mTimer, &QTimer::timeout, this, &OperatorProbe::Tick);
        mTimer.start(kTickMs);
    }

private:
    enum class Step { ConnectTest, Connecting, StageSelection, Quit };

    static QWidget* Visible(const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible()) return w;
        return nullptr;
    }

    void Note(const QString& line) {
        QFile report(qEnvironmentVariable("QX742_PROBE_REPORT"));
        if (report.open(QIODevice::Append)) report.write((line + QLatin1Char('\n')).toUtf8());
    }

    void Tick() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                Note(QStringLiteral("message: ") + box->text());
                box->done(QMessageBox::Ok);
            }
        }
        if (QWidget* stages = Visible(kStageSelection)) {
            if (mStep != Step::StageSelection) return;
            mStep = Step::Quit;
            auto* list = stages->findChild<QComboBox*>(QStringLiteral("cmbStageType"));
            Note(QStringLiteral("stages: ") + QString::number(list ? list->count() : -1));
            if (auto* dialog = qobject_cast<QDialog*>(stages)) QTimer::singleShot(0, dialog, &QDialog::reject);
            return;
        }
        QWidget* main = Visible(kMainWindow);
        if (!main) return;
        switch (mStep) {
            case Step::ConnectTest:
                if (auto* connectTest = main->findChild<QAction*>(QStringLiteral("mnuDeviceConnectTest"))) {
                    mStep = Step::Connecting;
                    // From the event loop, as a click would come, not from inside this tick.
                    QTimer::singleShot(0, connectTest, &QAction::trigger);
                }
                return;
            case Step::Connecting: {
                auto* status = main->findChild<QLabel*>(kStatusPanel);
                const QString text = status ? status->text() : QString();
                const bool ended =
                    (text.startsWith(QStringLiteral("◎")) || text.startsWith(QStringLiteral("●"))) &&
                    !QApplication::overrideCursor();
                mSettled = ended ? mSettled + 1 : 0;
                if (mSettled < kSettledTicks) return;
                Note(QStringLiteral("status: ") + text);
                mStep = Step::StageSelection;
                // The menu sets its items' state as it opens.
                if (auto* menu = main->findChild<QMenu*>(QStringLiteral("mnuDevice"))) emit menu->aboutToShow();
                auto* stages = main->findChild<QAction*>(QStringLiteral("mnuDeviceAutoConfig"));
                if (stages && stages->isEnabled()) {
                    QTimer::singleShot(0, stages, &QAction::trigger);
                } else {
                    Note(QStringLiteral("stage selection not available"));
                    mStep = Step::Quit;
                }
                return;
            }
            case Step::StageSelection:
                return;
            case Step::Quit:
                mTimer.stop();
                if (auto* quit = main->findChild<QAction*>(QStringLiteral("mnuFileQuit")))
                    QTimer::singleShot(0, quit, &QAction::trigger);
                else
                    main->close();
                return;
        }
    }

    QTimer mTimer;
    Step mStep = Step::ConnectTest;
    int mSettled = 0;
};

}  // namespace

class OperatorProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "OperatorProbe.json")
public:
    QObject* create(const QString&, const QString&) override { return new OperatorProbe(); }
};

#include "OperatorProbe.moc"
