/*
 * Implements the preview window: it builds its controls, then rebuilds the path in steps. A
 * LinesChanged from the model cancels any build and restarts mDelay; when that fires, StartBuild
 * makes a fresh PlanPathBuilder, and BuildSlice feeds it up to kSliceLines lines per tick of the
 * zero-interval mSlice until the last line, when FinishBuild gives the path to the view. mBuilding
 * makes stale ticks do nothing, and the view keeps the old path until then. The summary, extents
 * and refused-line texts are refreshed when a build starts and when it ends.
 */
#include "preview/frmPathPreview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "preview/PathView.h"
#include "programs/ProgramModel.h"

namespace {
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 560;
constexpr int kProblemListHeight = 80;
constexpr int kExtentDigits = 8;

QString Number(double v) {
    return QString::number(v, 'g', kExtentDigits);
}
}  // namespace

frmPathPreview::frmPathPreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmPathPreview"));
    setWindowTitle(QStringLiteral("経路表示"));
    BuildWindow();
    // Single shot, so each edit in a burst restarts the wait instead of queueing builds.
    mDelay.setSingleShot(true);
    mDelay.setInterval(kRebuildDelayMs);
    connect(&mDelay, &QTimer::timeout, this, &frmPathPreview::StartBuild);
    mSlice.setSingleShot(true);
    // A zero interval runs the next slice once pending events are handled, so the window stays
    // responsive between slices.
    mSlice.setInterval(0);
    connect(&mSlice, &QTimer::timeout, this, &frmPathPreview::BuildSlice);
    resize(kDefaultWidth, kDefaultHeight);
    // Shows the texts of the view's empty path; with no build running, the problem list is cleared
    // and hidden.
    ShowPathTexts();
}

frmPathPreview::~frmPathPreview() = default;

void frmPathPreview::BuildWindow() {
    auto* top = new QHBoxLayout;
    mViewChoice = new QComboBox(this);
    mViewChoice->setObjectName(QStringLiteral("cboView"));
    // Each item carries its View value as data, which the handler below casts back.
    mViewChoice->addItem(QStringLiteral("XY"), PathProjection::XY);
    mViewChoice->addItem(QStringLiteral("XZ"), PathProjection::XZ);
    mViewChoice->addItem(QStringLiteral("YZ"), PathProjection::YZ);
    mViewChoice->addItem(QStringLiteral("等角"), PathProjection::Isometric);
    mFit = new QPushButton(QStringLiteral("全体表示"), this);
    mFit->setObjectName(QStringLiteral("cmdFit"));
    top->addWidget(new QLabel(QStringLiteral("表示面:"), this));
    top->addWidget(mViewChoice);
    top->addWidget(mFit);
    top->addStretch(1);

    mView = new PathView(this);
    mView->setObjectName(QStringLiteral("picPath"));
    mSummary = new QLabel(this);
    mSummary->setObjectName(QStringLiteral("lblSummary"));
    mSummary->setWordWrap(true);
    mExtents = new QLabel(this);
    mExtents->setObjectName(QStringLiteral("lblExtents"));
    mProblems = new QListWidget(this);
    mProblems->setObjectName(QStringLiteral("lstProblems"));
    mProblems->setMaximumHeight(kProblemListHeight);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(mView, 1);
    layout->addWidget(mExtents);
    layout->addWidget(mSummary);
    layout->addWidget(mProblems);

    connect(mViewChoice, &QComboBox::currentIndexChanged, this, [this] {
        mView->SetView(static_cast<PathProjection::View>(mViewChoice->currentData().toInt()));
    });
    connect(mFit, &QPushButton::clicked, mView, &PathView::Fit);
    connect(mView, &PathView::RowClicked, this, &frmPathPreview::RowClicked);
    connect(mProblems, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Problem items keep their row under Qt::UserRole; an item without a positive row emits
        // nothing.
        const int row = item ? item->data(Qt::UserRole).toInt() : 0;
        if (row > 0) emit RowClicked(row);
    });
}

void frmPathPreview::SetModel(ProgramModel* model) {
    // mModel is a QPointer, so a deleted model reads as null here and in BuildSlice.
    if (mModel) disconnect(mModel, nullptr, this, nullptr);
    mModel = model;
    // Any build of the previous model is dropped before switching.
    mSlice.stop();
    mBuilding = false;
    if (model) {
        connect(model, &ProgramModel::LinesChanged, this, [this] {
            // Whatever was being built is out of date; the next build starts after the edits settle.
            mSlice.stop();
            mBuilding = false;
            // Restarting the timer on each change means the build begins kRebuildDelayMs after the
            // last edit of a burst.
            mDelay.start();
        });
        connect(model, &ProgramModel::CurrentLineChanged, mView, &PathView::SetHighlightRow);
        // The signal only reports later changes, so the current line is taken once now.
        mView->SetHighlightRow(model->CurrentLine());
    }
    // Builds at once, without the delay; with no model this yields an empty path.
    StartBuild();
}

void frmPathPreview::SetLivePosition(double x, double y, double z) {
    mView->SetLivePosition(PathPoint{x, y, z});
}

const PlanPath& frmPathPreview::Path() const {
    return mView->Path();
}

void frmPathPreview::StartBuild() {
    mDelay.stop();
    // A new builder discards whatever a cancelled build had gathered.
    mBuilder = std::make_unique<PlanPathBuilder>();
    // Lines count from 1 and mLastLine is inclusive.
    mNextLine = 1;
    mLastLine = mModel ? mModel->LineCount() : 0;
    mBuilding = true;
    // With mBuilding set, the summary shows the in-progress note and the problem list is left
    // alone.
    ShowPathTexts();
    BuildSlice();
}

void frmPathPreview::BuildSlice() {
    if (!mBuilding) return;
    // If the model was deleted during a build, the build ends with the lines already added.
    if (!mModel) mLastLine = 0;
    if (mModel)
        mNextLine =
            AddProgramLines(*mModel, mNextLine, std::min(mLastLine, mNextLine + kSliceLines - 1), *mBuilder);
    // A model with no lines finishes at once (next 1, last 0) with an empty path.
    if (mNextLine > mLastLine)
        FinishBuild();
    else
        mSlice.start();
}

void frmPathPreview::FinishBuild() {
    mBuilding = false;
    // The builder is used once: its result is taken, then it is released.
    auto path = std::make_shared<PlanPath>(mBuilder->Take());
    mBuilder.reset();
    // A program the operator has not zoomed into is shown whole.
    const bool fit = mFirstPath || mView->Fitted();
    // After the first path, only a view that is still fitted gets refitted.
    mFirstPath = false;
    mView->SetPath(std::move(path), fit);
    ShowPathTexts();
}

QString frmPathPreview::SummaryText() const {
    const PlanPath& p = Path();
    QStringList parts;
    parts << QStringLiteral("描画した行: %1").arg(p.drawnLines);
    if (!p.notDrawn.empty()) {
        QStringList codes;
        for (const auto& [code, count] : p.notDrawn)
            codes << QStringLiteral("%1 (%2行)").arg(code.isEmpty() ? QStringLiteral("空") : code).arg(count);
        parts << QStringLiteral("描画しないコード: ") + codes.join(QStringLiteral(", "));
    }
    if (!p.refused.empty())
        parts << QStringLiteral("描画できない円弧: %1行 (赤の直線)").arg(p.refused.size());
    if (p.endRow > 0) parts << QStringLiteral("%1行目で終了").arg(p.endRow);
    // Matches Building(): a pending delay counts as updating as well.
    if (mBuilding || mDelay.isActive()) parts << QStringLiteral("更新中…");
    return parts.join(QStringLiteral(" / "));
}

QString frmPathPreview::ExtentsText() const {
    const PathExtents& e = Path().extents;
    if (e.empty) return QStringLiteral("範囲: なし");
    static const char* const kAxes[] = {"X", "Y", "Z"};
    QStringList parts;
    // Each axis shows its minimum, maximum and span, e.g. 0 〜 120 (120), with up to eight
    // significant digits.
    for (int a = 0; a < 3; ++a)
        parts << QStringLiteral("%1: %2 〜 %3 (%4)")
                     .arg(QLatin1String(kAxes[a]), Number(e.min[a]), Number(e.max[a]),
                          Number(e.max[a] - e.min[a]));
    return parts.join(QStringLiteral("   ")) + QStringLiteral("  [mm]");
}

void frmPathPreview::ShowPathTexts() {
    mSummary->setText(SummaryText());
    mExtents->setText(ExtentsText());
    // The problem list is rebuilt only when no build runs; during a build the old path's list
    // stays.
    if (mBuilding) return;
    mProblems->clear();
    const PlanPath& p = Path();
    int listed = 0;
    for (const PathRefusal& r : p.refused) {
        // At most kMaxListedProblems lines are listed, though the summary counts every refusal.
        if (++listed > kMaxListedProblems) break;
        auto* item = new QListWidgetItem(QStringLiteral("%1行目: %2").arg(r.row).arg(r.reason), mProblems);
        item->setData(Qt::UserRole, r.row);
    }
    // The list takes no room when the path has no refused lines.
    mProblems->setVisible(!p.refused.empty());
}

void frmPathPreview::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Each of the four geometry and visibility events is passed to the base class, then reported
    // as PlaceChanged.
    emit PlaceChanged();
}

void frmPathPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit PlaceChanged();
}

void frmPathPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit PlaceChanged();
}

void frmPathPreview::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit PlaceChanged();
}
