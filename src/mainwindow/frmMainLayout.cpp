// The main window's controls, menus and fonts, placed as designed (twips at 15 per pixel).

#include <QAction>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QWindow>

#include "mainwindow/MainTexts.h"
#include "mainwindow/MainWindowRules.h"
#include "mainwindow/frmMain.h"
#include "platform/GridControl.h"
#include "platform/WindowInert.h"
#include "platform/WindowLook.h"
#include "programs/CPlanGrid.h"

namespace {

// The designed client size in twips. At 15 twips per pixel, 12336 is about 822 pixels.
constexpr int kWindowWidthTw = 12336;
constexpr int kWindowHeightTw = 7836;
constexpr int kMinWidthTw = 8000;
constexpr int kMinHeightTw = 8256;
constexpr int kStatusHeightTw = 264;
constexpr double kWindowPointSize = 10.2;
// This goes into the Base role of the editors' palette, so only the field areas of the in-place
// editors show it.
const QColor kEditBackColor(0xFF, 0xFF, 0xC0);  // light yellow of the in-place editors

// One function button: n is its slot in mFunction, the suffix of its object name and the number
// given to cmdFunction_Click. x, y, w and h are twips within Frame1. An empty tip means no
// tooltip.
struct ButtonDesign {
    int n;
    const char* caption;
    int x, y, w, h;
    const char* tip;
    bool enabled;
};

// Rows run top to bottom as laid out. Each button's slot comes from n, not from its row, so the
// rows need not be in n order.
const ButtonDesign kButtons[] = {
    {0, "書込(&S)", 0, 120, 1045, 510, "QX-742に書き込みます。", true},
    {1, "読込(&L)", 1044, 120, 1045, 510, "QX-742から読み出します。", true},
    {2, "プログラム実行(&G)", 0, 680, 2090, 510, "駆動プログラムを実行します。", true},
    {10, "プログラム一時停止", 0, 1200, 2090, 510, "駆動プログラムを実行します。", false},
    {4, "接続テスト(&T)", 0, 4284, 2090, 510, "", false},
    {5, "詳細設定(&M)", 0, 4800, 2090, 510, "QX-742の詳細設定を行います。", false},
    {9, "パラメータ初期化(&I)", 0, 5316, 2090, 510, "", false},
    {6, "リモート操作(&R)", 0, 5832, 2090, 510, "軸を操作する画面を表示します。", false},
    {7, "ターミナル(&A)", 0, 6348, 2090, 510, "ターミナル画面を表示します。", false},
    {8, "終了(&X)", 0, 6864, 2090, 510, "アプリケーションを終了します。", true},
};

// Column and row offsets, in twips, for the 4×4 holder buttons. Button i takes column i % 4 and
// row i / 4. For example, button 6 sits at x 1040, y 600.
const int kHolderX[] = {80, 560, 1040, 1520};
const int kHolderY[] = {156, 600, 1080, 1524};

}  // namespace

// Creates every child widget at its designed twip geometry, then the menus and fonts, then sizes
// and centres the window. The constructor connects signals of mPageTabs, mTargetTabs, mGrid and
// mLstEdit right after this, so all of them must exist when it returns.
void frmMain::BuildWindow() {
    setObjectName(MainText::WindowName());
    setWindowTitle(MainText::Caption());

    mCentral = new QWidget(this);
    setCentralWidget(mCentral);

    // Page tab strip with its body; the panel with the grid lies over the body.
    mTabStrip = new QWidget(mCentral);
    mTabStrip->setObjectName(QStringLiteral("TabStrip1"));
    // This geometry only holds until the first resizeEvent, which sets the strip from
    // ComputeResize.
    mTabStrip->setGeometry(Px(120), Px(120), Px(8652), Px(6252));
    mPageTabs = new QTabBar(mTabStrip);
    mPageTabs->addTab(QStringLiteral("パラメータ"));
    mPageTabs->addTab(QStringLiteral("プログラム"));
    // Without its own base line, the tab bar's edge comes from mTabBody. resizeEvent places the
    // body one pixel under the tabs' top edge line.
    mPageTabs->setDrawBase(false);
    mPageTabs->move(0, 0);
    mTabBody = new QFrame(mTabStrip);
    mTabBody->setFrameShape(QFrame::StyledPanel);

    // It is created after TabStrip1 as its sibling, so it is stacked above the tab body.
    mPicture = new QWidget(mCentral);
    mPicture->setObjectName(QStringLiteral("Picture1"));
    mPicture->setGeometry(Px(240), Px(600), Px(8412), Px(5532));
    mGrid = new GridControl(mPicture);
    mGrid->setObjectName(QStringLiteral("MSHFlexGrid1"));
    // The grid sits at the panel's origin. resizeEvent later resizes it to r.grid.
    mGrid->setGeometry(0, 0, Px(6732), Px(4212));

    QPalette editPalette;
    editPalette.setColor(QPalette::Base, kEditBackColor);
    mTxtEdit = new QLineEdit(mPicture);
    mTxtEdit->setObjectName(QStringLiteral("txtEdit"));
    mTxtEdit->setFrame(false);
    mTxtEdit->setPalette(editPalette);
    mTxtEdit->setAutoFillBackground(true);
    mTxtEdit->resize(Px(2292), Px(372));
    // Both editors are only sized here. They stay hidden at the panel's origin and have no
    // position of their own yet.
    mTxtEdit->hide();
    mLstEdit = new QListWidget(mPicture);
    mLstEdit->setObjectName(QStringLiteral("lstEdit"));
    mLstEdit->setPalette(editPalette);
    mLstEdit->resize(Px(2292), Px(636));
    mLstEdit->hide();

    // Function buttons, target tabs and holder buttons.
    mFrame = new QFrame(mCentral);
    mFrame->setObjectName(QStringLiteral("Frame1"));
    // Frame1 is the right-hand column. resizeEvent moves it horizontally to r.frameLeft and keeps
    // its y.
    mFrame->setGeometry(Px(8880), 0, Px(2172), Px(7416));

    mTargetTabs = new QTabBar(mFrame);
    mTargetTabs->setObjectName(QStringLiteral("tbsPlanTarget"));
    mTargetTabs->addTab(QStringLiteral("内部"));
    mTargetTabs->addTab(QStringLiteral("CFカード"));
    mTargetTabs->setDrawBase(false);
    mTargetTabs->setExpanding(false);
    mTargetTabs->move(0, Px(1800));
    mTargetBody = new QFrame(mFrame);
    mTargetBody->setFrameShape(QFrame::StyledPanel);
    // The body's top follows the tab bar's real height. For example, with a 24-pixel tab bar and
    // Px(2412) of 160, the body starts 24 pixels below Px(1800) and is 136 pixels high. qMax keeps
    // a very tall bar from giving a negative height.
    const int targetTabHeight = mTargetTabs->sizeHint().height();
    mTargetBody->setGeometry(0, Px(1800) + targetTabHeight, Px(2076), qMax(0, Px(2412) - targetTabHeight));

    mFraPlanNumber = new QFrame(mFrame);
    mFraPlanNumber->setObjectName(QStringLiteral("fraPlanNumber"));
    // This frame lies inside the target tabs' body area and is created after it, so the holder
    // buttons are drawn over that body.
    mFraPlanNumber->setGeometry(Px(10), Px(2160), Px(2050), Px(2000));
    // The group is not a widget, so its parent is the window. Because it is exclusive, checking
    // one holder unchecks the one before. The group ids are 0–15, the same as the button indexes.
    mPlanNumberGroup = new QButtonGroup(this);
    mPlanNumberGroup->setExclusive(true);
    for (int i = 0; i < 16; ++i) {
        // The caption is the index as one upper-case hex digit: 10 gives "A", 15 gives "F".
        auto* b = new QPushButton(QString::number(i, 16).toUpper(), mFraPlanNumber);
        b->setObjectName(QStringLiteral("optPlanNumber%1").arg(i));
        b->setCheckable(true);
        b->setGeometry(Px(kHolderX[i % 4]), Px(kHolderY[i / 4]), Px(430), Px(380));
        mPlanNumberGroup->addButton(b, i);
        mPlanNumbers[static_cast<size_t>(i)] = b;
    }
    // Checking holder 0 at start means the exclusive group always has one checked id for
    // GetPlanNumber.
    mPlanNumbers[0]->setChecked(true);

    for (const ButtonDesign& d : kButtons) {
        auto* b = new QPushButton(QString::fromUtf8(d.caption), mFrame);
        b->setObjectName(QStringLiteral("cmdFunction%1").arg(d.n));
        b->setGeometry(Px(d.x), Px(d.y), Px(d.w), Px(d.h));
        // This tests the first character, so an empty tip string adds no tooltip.
        if (*d.tip) b->setToolTip(QString::fromUtf8(d.tip));
        b->setEnabled(d.enabled);
        // The design number is copied into the lambda, so each button reports its own n to
        // cmdFunction_Click.
        const int n = d.n;
        connect(b, &QPushButton::clicked, this, [this, n] { cmdFunction_Click(n); });
        mFunction[static_cast<size_t>(d.n)] = b;
    }
    // A double-click on the run button: its second click is told apart from a stop.
    mFunction[MainRules::kBtnRun]->installEventFilter(this);
    // Alt+T belongs to the "ツール(&T)" menu; the connection test keeps Ctrl+T in the "機器(&D)" menu.
    mFunction[MainRules::kBtnConnectTest]->setShortcut(QKeySequence());

    // With stretch 1, the panel takes the whole status bar. The bar's height is fixed at 264 twips
    // and it has no size grip.
    mStatusPanel = new QLabel(this);
    mStatusPanel->setObjectName(QStringLiteral("StatusBar1Panel1"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->setFixedHeight(Px(kStatusHeightTw));
    statusBar()->addWidget(mStatusPanel, 1);

    BuildMenus();
    ApplyFonts();

    setMinimumSize(Px(kMinWidthTw), Px(kMinHeightTw));
    // qMax picks kMinHeightTw (8256 twips), so the window opens at 12336 × 8256 twips, about 822 ×
    // 550 pixels. These sizes still include no frame; ApplyOuterSizes takes the frame off later.
    resize(Px(kWindowWidthTw), qMax(Px(kWindowHeightTw), Px(kMinHeightTw)));
    // The window is centred on the primary screen's available area. With no primary screen, it
    // keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }

    // Key and focus events of both editors pass through this window's eventFilter before the
    // editors see them.
    mTxtEdit->installEventFilter(this);
    mLstEdit->installEventFilter(this);
}

void frmMain::BuildMenus() {
    // Every menu action is built through this lambda. The object name it sets is the one Action()
    // later looks up, so these strings must match those used by the menu-enabling code.
    auto add = [this](QMenu* menu, const char* name, const char* caption, const QKeySequence& key = {}) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->installEventFilter(this);  // ShortcutMayAct judges each press
        }
        return a;
    };

    mMnuFile = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    mMnuFile->setObjectName(QStringLiteral("mnuFile"));
    connect(add(mMnuFile, "mnuFileOpen", "開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &frmMain::mnuFileOpen_Click);
    connect(add(mMnuFile, "mnuFileSaveAs", "名前を付けて保存(&S)...", QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &frmMain::mnuFileSaveAs_Click);
    mMnuFile->addSeparator();
    connect(add(mMnuFile, "mnuFileWriteROMData", "ファームウエア更新(&U)"), &QAction::triggered, this,
            [this] { RunToolCommand(ToolCommand::FirmwareUpdate); });
    mMnuFile->addSeparator();
    QAction* quit = add(mMnuFile, "mnuFileQuit", "終了(&X)");
    // Closing runs closeEvent, so quitting from the menu takes the same path as closing the
    // window.
    connect(quit, &QAction::triggered, this, &QWidget::close);
    // Quitting stays possible while a long command makes the window inert (it cancels the command).
    for (QObject* o :
         {static_cast<QObject*>(quit), static_cast<QObject*>(mMnuFile->menuAction()),
          static_cast<QObject*>(menuBar()), static_cast<QObject*>(mFunction[MainRules::kBtnQuit])})
        WindowInert::KeepUsable(o);
    connect(mMnuFile, &QMenu::aboutToShow, this, &frmMain::mnuFile_Open);
    // Leaving a menu enables every shortcut action again. A disabled action would never pass its
    // key press to ShortcutMayAct. The Tool and Help menus have no such hook because none of their
    // actions has a shortcut.
    connect(mMnuFile, &QMenu::aboutToHide, this, &frmMain::EnableShortcutActions);

    mMnuDevice = menuBar()->addMenu(QStringLiteral("機器(&D)"));
    mMnuDevice->setObjectName(QStringLiteral("mnuDevice"));
    connect(add(mMnuDevice, "mnuDeviceConnectTest", "接続テスト(&T)", QKeySequence(Qt::CTRL | Qt::Key_T)),
            &QAction::triggered, this, &frmMain::mnuDeviceConnectTest_Click);
    mMnuDevice->addSeparator();
    connect(add(mMnuDevice, "mnuDeviceDeviceConfig", "詳細設定(&D)..."), &QAction::triggered, this,
            [this] { RunToolCommand(ToolCommand::DetailSettings); });
    connect(add(mMnuDevice, "mnuDeviceAutoConfig", "ステージ選択(&S)"), &QAction::triggered, this,
            [this] { RunToolCommand(ToolCommand::StageSelection); });
    mMnuDevice->addSeparator();
    connect(add(mMnuDevice, "mnuDeviceRemote", "リモート操作(&R)"), &QAction::triggered, this,
            [this] { RunToolCommand(ToolCommand::Remote); });
    connect(add(mMnuDevice, "mnuDeviceTerminal", "ターミナル(&H)"), &QAction::triggered, this,
            [this] { RunToolCommand(ToolCommand::Terminal); });
    connect(mMnuDevice, &QMenu::aboutToShow, this, &frmMain::mnuDevice_Open);
    connect(mMnuDevice, &QMenu::aboutToHide, this, &frmMain::EnableShortcutActions);

    mMnuEdit = menuBar()->addMenu(QStringLiteral("行編集(&E)"));
    mMnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    struct EditItem {
        const char* caption;
        QKeySequence key;
    };
    // Index k is the number passed to mnuEditItem_Click and used with ComputeEditMenu's item[k].
    // The separators keep their indexes (4 and 8), so the numbering stays fixed.
    const EditItem items[11] = {
        {"行追加(&A)", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"行挿入(&I)", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"行切り取り(&X)", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"全ての行を削除(&D)", {}},
        {"-", {}},
        {"行複写(&C)", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"行貼り付け(&P)", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"行挿入貼り付け(&S)", {}},
        {"-", {}},
        {"行番号整理(&N)", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"指定行へジャンプ", QKeySequence(Qt::CTRL | Qt::Key_J)},
    };
    for (int k = 0; k < 11; ++k) {
        QAction* a;
        // A caption of "-" marks a separator. It still takes slot k in mMnuEditItem and gets its
        // own object name.
        if (QString::fromUtf8(items[k].caption) == QLatin1String("-")) {
            a = mMnuEdit->addSeparator();
        } else {
            a = add(mMnuEdit, "", items[k].caption, items[k].key);
            connect(a, &QAction::triggered, this, [this, k] { mnuEditItem_Click(k); });
        }
        a->setObjectName(QStringLiteral("mnuEditItem%1").arg(k));
        mMnuEditItem[static_cast<size_t>(k)] = a;
    }
    connect(mMnuEdit, &QMenu::aboutToShow, this, &frmMain::mnuEdit_Open);
    connect(mMnuEdit, &QMenu::aboutToHide, this, &frmMain::EnableShortcutActions);

    mMnuTool = menuBar()->addMenu(QStringLiteral("ツール(&T)"));
    mMnuTool->setObjectName(QStringLiteral("mnuTool"));
    connect(add(mMnuTool, "mnuToolFileDo", "プログラム分割実行(&D)"), &QAction::triggered, this,
            [this] { RunToolCommand(ToolCommand::SplitRun); });
    connect(add(mMnuTool, "mnuToolPreview", "経路表示"), &QAction::triggered, this,
            [this] { RunToolCommand(ToolCommand::PathPreview); });
    connect(mMnuTool, &QMenu::aboutToShow, this, &frmMain::mnuTool_Open);

    mMnuHelp = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    mMnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    connect(add(mMnuHelp, "mnuHelpVersion", "バージョン情報(&V)"), &QAction::triggered, this,
            [this] { RunToolCommand(ToolCommand::Version); });
    connect(mMnuHelp, &QMenu::aboutToShow, this, &frmMain::mnuHelp_Open);
}

void frmMain::ApplyFonts() {
    const QFont f = DesignFont(kWindowPointSize);
    setFont(f);
    menuBar()->setFont(f);
}

// findChild searches all descendants by object name and gives nullptr when none matches.
QAction* frmMain::Action(const QString& name) const {
    return findChild<QAction*>(name);
}

// The designed and minimum sizes are those of the whole window, frame included. The frame is known
// only once the window system has decorated the window, so the sizes follow it when it changes.
void frmMain::ApplyOuterSizes() {
    // There is no frame to measure until a native window exists.
    const QWindow* handle = windowHandle();
    if (!handle) return;
    const QMargins m = handle->frameMargins();
    const QSize frame(m.left() + m.right(), m.top() + m.bottom());
    // An unchanged frame stops here. Without this, each move or resize would shrink the window
    // again.
    if (frame == mAppliedFrame) return;
    // Only the change since the last frame applied is taken off. For example, going from 0×0 to
    // 16×39 shrinks the client by 16×39, so the outer size stays as designed.
    const QSize grown = frame - mAppliedFrame;
    // The frame is stored before resize(), so the resizeEvent that resize() causes finds it
    // unchanged and returns.
    mAppliedFrame = frame;
    setMinimumSize(QSize(Px(kMinWidthTw), Px(kMinHeightTw)) - frame);
    resize(size() - grown);
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    ApplyOuterSizes();
}

void frmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    ApplyOuterSizes();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ApplyOuterSizes();
    // Resize events can come before the central widget exists; the parts cannot be laid out until
    // then.
    if (!mCentral) return;
    // The minimum size is kept by the window itself; here the parts follow its size.
    MainRules::ResizeInput in;
    in.tabStrip = mTabStrip->geometry();
    in.innerWidth = mCentral->width();
    // The central widget's height leaves out the status bar, so it is added back to give
    // ComputeResize the full inner height.
    in.innerHeight = mCentral->height() + statusBar()->height();
    in.frameWidth = mFrame->width();
    in.statusHeight = statusBar()->height();
    in.picture = mPicture->geometry();
    const MainRules::ResizeResult r = MainRules::ComputeResize(in, kTwipsPerPixel);
    mFrame->move(r.frameLeft, mFrame->y());
    mTabStrip->setGeometry(r.tabStrip);
    const int tabHeight = mPageTabs->sizeHint().height();
    mPageTabs->resize(mPageTabs->sizeHint().width(), tabHeight);
    // The body starts one pixel above the tab bar's bottom so that it joins the tabs. Its height
    // is clamped at zero.
    mTabBody->setGeometry(0, tabHeight - 1, r.tabStrip.width(), qMax(0, r.tabStrip.height() - tabHeight + 1));
    mPicture->setGeometry(r.picture);
    mGrid->resize(r.grid);
    if (IsProgramPage() && mPlanGrid) {
        // A failure while resetting the plan grid's input area is swallowed so that the rest of
        // the layout still stands.
        try {
            mPlanGrid->SetGridInputArea();
        } catch (...) {
        }
    }
}
