#include "platform/WindowInert.h"

#include <QAction>
#include <QCloseEvent>

WindowInert::WindowInert(QWidget* window) {
    if (!window) return;
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isEnabled()) continue;
        child->setEnabled(false);
        mWidgets << child;
    }
    // Shortcuts of the menus' items would still act through a disabled menu bar.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (!action->isEnabled()) continue;
        action->setEnabled(false);
        mActions << action;
    }
}

WindowInert::~WindowInert() {
    for (const QPointer<QAction>& action : mActions)
        if (action) action->setEnabled(true);
    for (const QPointer<QWidget>& widget : mWidgets)
        if (widget) widget->setEnabled(true);
}

CloseRefusal::CloseRefusal(QWidget* window) : mWindow(window) {
    if (window) window->installEventFilter(this);
}

CloseRefusal::~CloseRefusal() {
    if (mWindow) mWindow->removeEventFilter(this);
}

bool CloseRefusal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mWindow && event->type() == QEvent::Close) {
        event->ignore();
        ++mRefused;
        return true;
    }
    return false;
}
