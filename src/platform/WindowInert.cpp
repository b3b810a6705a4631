#include "platform/WindowInert.h"

#include <QAction>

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
