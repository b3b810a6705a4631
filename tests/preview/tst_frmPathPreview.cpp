/*
 * Drives the path preview window offscreen against a real program grid. Open builds a GridControl,
 * binds a CPlanGrid to it, loads a comma-separated program, attaches a frmPathPreview to the
 * plan's model and waits until its path build ends. The tests then act on the grid, the view or
 * the problems list. They check the built PlanPath, the view's projection and highlight, the
 * RowClicked signals emitted and grabbed pixels. cleanup destroys the window, then the plan, then
 * the grid, so each test starts from fresh objects.
 */
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include "platform/GridControl.h"
#include "preview/PathView.h"
#include "preview/frmPathPreview.h"
#include "programs/CPlanGrid.h"
#include "programs/PlanPath.h"
#include "programs/ProgramModel.h"

namespace {
// Upper bound for every wait on Building(); it covers the 100000-line program too.
constexpr int kBuildWaitMs = 20000;

// A square of feed moves with a rapid move to its corner and a half circle on top.
const QString kProgram = QStringLiteral(
    "1,G00,10,10,,,,,\r\n"
    "2,G01,100,10,,,,,\r\n"
    "3,G01,100,100,,,,,\r\n"
    "4,G03,10,100,,45,,,\r\n"
    "5,M03,,,,,1,,\r\n"
    "6,G01,10,10,,,,,\r\n");

QRgb PixelAt(QWidget& w, const QPointF& p) {
    // grab renders the widget anew, so the sampled color reflects the current highlight.
    return w.grab().toImage().pixel(p.toPoint());
}

// The middle of the first segment of a row, on screen.
QPointF MidOfRow(const PathView& view, int row) {
    const PlanPath& path = view.Path();
    const int i = path.FirstSegmentOfRow(row);
    // A row without a segment gives QPointF(), the widget's top-left corner. Otherwise the
    // segment's point At(0.5) is mapped through the view's projection to pixels.
    return i < 0 ? QPointF() : view.Projection().ToPixel(path.segments[size_t(i)].At(0.5));
}
}  // namespace

// The preview window offscreen, following a program grid as the main window's program page does.
class TestFrmPathPreview : public QObject {
    Q_OBJECT

    std::unique_ptr<GridControl> grid;
    std::unique_ptr<CPlanGrid> plan;
    std::unique_ptr<frmPathPreview> w;

    // The plan must hold its model before SetModel, and the window must be exposed before any
    // pixels are grabbed.
    void Open(const QString& program) {
        grid = std::make_unique<GridControl>();
        grid->resize(600, 400);
        plan = std::make_unique<CPlanGrid>();
        plan->Initialize(grid.get());
        plan->DisplayPlanData(program);
        w = std::make_unique<frmPathPreview>();
        w->SetModel(&plan->Model());
        w->resize(640, 560);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!w->Building(), kBuildWaitMs);
    }

private slots:
    void cleanup() {
        // The window is reset first because it holds a pointer to the plan's model, and the plan
        // was initialized on the grid.
        w.reset();
        plan.reset();
        grid.reset();
    }

    void currentRowIsHighlighted() {
        Open(kProgram);
        PathView& view = *w->View();
        const QPointF arc = MidOfRow(view, 4);
        const QPointF side = MidOfRow(view, 2);
        const QRgb arcBefore = PixelAt(view, arc);
        const QRgb sideBefore = PixelAt(view, side);
        // Moving the grid's row must change only the highlighted row's pixel; moving back restores
        // the arc and recolors the side.
        grid->SetRow(4);
        QCOMPARE(view.HighlightRow(), 4);
        QVERIFY(PixelAt(view, arc) != arcBefore);
        QCOMPARE(PixelAt(view, side), sideBefore);
        grid->SetRow(2);
        QCOMPARE(PixelAt(view, arc), arcBefore);
        QVERIFY(PixelAt(view, side) != sideBefore);
    }

    void clickSelectsTheRow() {
        Open(kProgram);
        PathView& view = *w->View();
        QSignalSpy clicked(w.get(), &frmPathPreview::RowClicked);
        // With this connection a click moves the model's current line, which the grid's row is
        // checked to follow.
        connect(w.get(), &frmPathPreview::RowClicked, &plan->Model(), &ProgramModel::SetCurrentLine);
        for (const int row : {4, 3, 6, 1}) {
            QTest::mouseClick(&view, Qt::LeftButton, {}, MidOfRow(view, row).toPoint());
            QCOMPARE(clicked.takeLast().at(0).toInt(), row);
            QCOMPARE(grid->Row(), row);
        }
        // Empty space: nothing; a drag pans and selects nothing.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(clicked.isEmpty());
        const QPointF origin = view.Projection().origin;
        const QPoint from = MidOfRow(view, 2).toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        // A move with the left button held is sent directly, so the view sees a drag of (40, 10)
        // between press and release.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(40, 10)),
                         view.mapToGlobal(QPointF(from + QPoint(40, 10))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, from + QPoint(40, 10));
        QVERIFY(clicked.isEmpty());
        // The origin moves by exactly the drag, and the view is no longer fitted.
        QCOMPARE(view.Projection().origin, origin + QPointF(40, 10));
        QVERIFY(!view.Fitted());
    }

    void wheelZoomKeepsThePointUnderThePointer() {
        Open(kProgram);
        PathView& view = *w->View();
        const QPointF at = MidOfRow(view, 3);
        const QPointF under = view.Projection().FromPixel(at);
        const double scale = view.Projection().scale;
        // An angle delta of (0, 120) scrolls up, which must zoom in while the model point under
        // the pointer stays within 1e-9.
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        QVERIFY(view.Projection().scale > scale);
        const QPointF after = view.Projection().FromPixel(at);
        QVERIFY(std::fabs(after.x() - under.x()) < 1e-9 && std::fabs(after.y() - under.y()) < 1e-9);
    }

    void editRedrawsAfterAShortDelay() {
        Open(kProgram);
        PathView& view = *w->View();
        QCOMPARE(w->Path().extents.max.x, 100.0);
        const QImage before = view.grab().toImage();
        // Row 3's X goes from 100 to 150, which widens the path's extents.
        grid->SetTextMatrix(3, PlanCode::X, QStringLiteral("150"));
        // Not at once: edits in a row make one rebuild.
        QVERIFY(w->Building());
        QCOMPARE(w->Path().extents.max.x, 100.0);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Building(), kBuildWaitMs);
        QCOMPARE(w->Path().extents.max.x, 150.0);
        QVERIFY(view.grab().toImage() != before);
        QVERIFY(w->ExtentsText().contains(QStringLiteral("150")));
        QVERIFY(w->SummaryText().contains(QStringLiteral("M03")));
    }

    void keptProgramWhileTheGridShowsAnotherPage() {
        Open(kProgram);
        // Leaving the program page keeps its text; the grid then shows something else entirely.
        plan->UpdatePlanData();
        grid->Clear();
        grid->SetTextMatrix(1, 0, QStringLiteral("1"));
        grid->SetTextMatrix(1, 1, QStringLiteral("G01"));
        grid->SetTextMatrix(1, 2, QStringLiteral("999"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->Building(), kBuildWaitMs);
        QCOMPARE(w->Path().extents.max.x, 100.0);
        QCOMPARE(w->Path().segments.size(), size_t(5));
        QCOMPARE(w->View()->HighlightRow(), 0);
    }

    void refusedArcIsListedAndSelectable() {
        // The G02 line is refused by the path builder and yields the single refused entry.
        Open(QStringLiteral("1,G01,10,0,,,,,\r\n2,G02,50,0,,3,,,\r\n"));
        QCOMPARE(w->Path().refused.size(), size_t(1));
        auto* list = w->findChild<QListWidget*>(QStringLiteral("lstProblems"));
        QVERIFY(list && list->count() == 1);
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("2")));
        QSignalSpy clicked(w.get(), &frmPathPreview::RowClicked);
        // Emitting itemClicked directly stands in for a click on the problem; RowClicked must
        // carry that line's row, 2.
        emit list->itemClicked(list->item(0));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 2);
    }

    void largeProgramIsBuiltInSlices() {
        constexpr int kLines = 100000;
        QString program;
        for (int i = 1; i <= kLines; ++i)
            program += QStringLiteral("%1,G01,%2,%3,,,,,\r\n").arg(i).arg(i % 100).arg(i / 100);
        // Opened empty first, so the window is ready and loading the large program starts a build
        // visible through Building().
        Open(QString());
        plan->DisplayPlanData(program);
        QVERIFY(w->Building());
        QTRY_VERIFY_WITH_TIMEOUT(!w->Building(), kBuildWaitMs);
        QCOMPARE(w->Path().segments.size(), size_t(kLines));
        QCOMPARE(w->Path().segments.back().row, kLines);
    }
};

QTEST_MAIN(TestFrmPathPreview)
#include "tst_frmPathPreview.moc"
