// The path preview as the application wires it: opened from the main window's tool menu, one at a
// time, following the program page (also while the parameter page is shown), a click making its
// row current in the grid; its place and open state kept in the settings file.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/MainWindowLink.h"
#include "app/ModMain.h"
#include "app/PreviewLink.h"
#include "device/CQX742.h"
#include "device/ToolSettings.h"
#include "mainwindow/frmMain.h"
#include "platform/GridControl.h"
#include "preview/PathView.h"
#include "preview/frmPathPreview.h"
#include "programs/CPlanGrid.h"
#include "serial/CommandScope.h"

namespace {
constexpr int kBuildWaitMs = 20000;

QList<frmPathPreview*> OpenPreviews() {
    QList<frmPathPreview*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<frmPathPreview*>(w); p && p->isVisible()) out << p;
    return out;
}

void ClickRow(frmPathPreview& preview, int row) {
    PathView& view = *preview.View();
    const PlanPath& path = view.Path();
    const int i = path.FirstSegmentOfRow(row);
    QVERIFY(i >= 0);
    QTest::mouseClick(&view, Qt::LeftButton, {},
                      view.Projection().ToPixel(path.segments[size_t(i)].At(0.5)).toPoint());
}
}  // namespace

class TestPreviewWindow : public QObject {
    Q_OBJECT
    QTemporaryDir mDir;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        SetSettingsFolder(mDir.path());
        CurrentDevice = std::make_shared<CQX742>();
        ConnectMainWindow();
        frmMain::SetUnloadHook({});
    }
    void cleanupTestCase() {
        CurrentDevice.reset();
        SetSettingsFolder(QString());
    }

    void menuOpensOnePreviewThatFollowsTheProgramPage() {
        std::unique_ptr<frmMain> w(new frmMain);
        w->show();
        QVERIFY(w->SelectPage(frmMain::kPageProgram));
        w->GetPlanGridObject()->DisplayPlanData(
            QStringLiteral("1,G01,10,0,,,,,\r\n2,G01,10,10,,,,,\r\n3,G02,30,10,,10,,,\r\n4,END,,,,,,,\r\n"));
        QAction* item = w->Action(QStringLiteral("mnuToolPreview"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("経路表示"));
        item->trigger();
        item->trigger();
        QCOMPARE(OpenPreviews().size(), 1);
        frmPathPreview& preview = *OpenPreviews().first();
        QTRY_VERIFY_WITH_TIMEOUT(!preview.Building(), kBuildWaitMs);
        QCOMPARE(preview.Path().segments.size(), size_t(3));

        ClickRow(preview, 3);
        QCOMPARE(w->Grid()->Row(), 3);
        QCOMPARE(preview.View()->HighlightRow(), 3);

        // On the parameter page the preview keeps the program; a click goes back to its row.
        QVERIFY(w->SelectPage(frmMain::kPageParameters));
        QTRY_VERIFY_WITH_TIMEOUT(!preview.Building(), kBuildWaitMs);
        QCOMPARE(preview.Path().segments.size(), size_t(3));
        ClickRow(preview, 2);
        QVERIFY(w->IsProgramPage());
        QCOMPARE(w->Grid()->Row(), 2);
        preview.close();
        QTRY_VERIFY(OpenPreviews().isEmpty());
        QVERIFY(!CurrentPreviewSettings().open);
    }

    void opensWhileACommandHoldsTheLine() {
        std::unique_ptr<frmMain> w(new frmMain);
        w->show();
        {
            CommandScope running;  // as during a program run
            w->Action(QStringLiteral("mnuToolPreview"))->trigger();
            QCOMPARE(OpenPreviews().size(), 1);
        }
        OpenPreviews().first()->close();
        QTRY_VERIFY(OpenPreviews().isEmpty());
    }

    void placeAndOpenStateKeptInTheSettingsFile() {
        // A tool whose preview was never opened writes the file as before; such a file opens the
        // preview closed, placed by the window manager.
        CurrentDevice->SetPortNumber(4);
        CurrentPreviewSettings() = PreviewSettings{};
        WriteSettings();
        QFile written(SettingsFilePath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(!written.readAll().contains("Preview"));
        written.close();
        const PreviewSettings old = ReadPreviewSettings(SettingsFilePath());
        QVERIFY(!old.open);
        QVERIFY(old.place.isEmpty());

        CurrentPreviewSettings() = PreviewSettings{true, QRect(30, 40, 500, 420)};
        WriteSettings();
        CurrentPreviewSettings() = PreviewSettings{};
        ReadSettings();
        QVERIFY(CurrentPreviewSettings().open);
        QCOMPARE(CurrentPreviewSettings().place, QRect(30, 40, 500, 420));
        // The controller's block after the new keys reads as before.
        QCOMPARE(CurrentDevice->GetPortNumber(), 4);

        // A main window opened on such a file opens the preview where it stood.
        std::unique_ptr<QWidget> w(CreateMainWindow());
        w->show();
        QTRY_COMPARE(OpenPreviews().size(), 1);
        frmPathPreview* preview = OpenPreviews().first();
        QCOMPARE(preview->size(), QSize(500, 420));
        preview->close();
        QTRY_VERIFY(OpenPreviews().isEmpty());
    }
};

QTEST_MAIN(TestPreviewWindow)
#include "tst_PreviewWindow.moc"
