// A Qt plugin that plays the operator inside an installed, unmodified qx742tool: loaded through
// QT_QPA_GENERIC_PLUGINS, it runs the connection test from the main window's menu, waits until the
// command has ended, notes the status bar text (and any message box, which it closes) in the file
// named by QX742_PROBE_REPORT, then quits through the menu.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kTickMs = 100;
constexpr int kSettledTicks = 3;  // the command's end is seen this often in a row before quitting
const QString kMainWindow = QStringLiteral("frmMain");
const QString kStatusPanel = QStringLiteral("StatusBar1Panel1");

class OperatorProbe : public QObject {
public:
    OperatorProbe() {
        connect(&mTimer, &QTimer::timeout, this, &OperatorProbe::Tick);
        mTimer.start(kTickMs);
    }

private:
    static QWidget* MainWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == kMainWindow && w->isVisible()) return w;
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
        QWidget* main = MainWindow();
        if (!main) return;
        if (!mStarted) {
            if (auto* connectTest = main->findChild<QAction*>(QStringLiteral("mnuDeviceConnectTest"))) {
                mStarted = true;
                // From the event loop, as a click would come, not from inside this tick.
                QTimer::singleShot(0, connectTest, &QAction::trigger);
            }
            return;
        }
        auto* status = main->findChild<QLabel*>(kStatusPanel);
        const QString text = status ? status->text() : QString();
        const bool ended = (text.startsWith(QStringLiteral("◎")) || text.startsWith(QStringLiteral("●"))) &&
                           !QApplication::overrideCursor();
        mSettled = ended ? mSettled + 1 : 0;
        if (mSettled < kSettledTicks) return;
        mTimer.stop();
        Note(QStringLiteral("status: ") + text);
        if (auto* quit = main->findChild<QAction*>(QStringLiteral("mnuFileQuit")))
            QTimer::singleShot(0, quit, &QAction::trigger);
        else
            main->close();
    }

    QTimer mTimer;
    bool mStarted = false;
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
