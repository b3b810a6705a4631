/*
 * Routes every tab change from a click, an arrow key or SelectTab through Allowed, which asks the
 * guard only for a real move to another tab. Arrow keys skip disabled or hidden tabs, and wheel
 * turns are passed on untouched.
 */
#include "platform/GuardedTabBar.h"

#include <QKeyEvent>
#include <QMouseEvent>

bool GuardedTabBar::Allowed(int to) {
    // A negative index or the current tab needs no consent, and without a guard every change is
    // allowed.
    if (to < 0 || to == currentIndex()) return true;
    return !mGuard || mGuard(to);
}

bool GuardedTabBar::SelectTab(int index) {
    if (index < 0 || index >= count()) return false;
    if (!Allowed(index)) return false;
    setCurrentIndex(index);
    // True only when the bar really shows the tab afterwards.
    return currentIndex() == index;
}

void GuardedTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int to = tabAt(event->position().toPoint());
        // A click on the current tab, a disabled tab or empty space goes to QTabBar's own
        // handling.
        if (to >= 0 && to != currentIndex() && isTabEnabled(to)) {
            event->accept();
            SelectTab(to);
            return;
        }
    }
    QTabBar::mousePressEvent(event);
}

int GuardedTabBar::Neighbour(int step) const {
    // Steps outward from the current tab; for example, current 2 with step -1 checks 1, then 0,
    // then gives -1.
    for (int i = currentIndex() + step; i >= 0 && i < count(); i += step)
        if (isTabEnabled(i) && isTabVisible(i)) return i;
    return -1;
}

void GuardedTabBar::keyPressEvent(QKeyEvent* event) {
    int to = -1;
    switch (event->key()) {
        case Qt::Key_Left:
            to = Neighbour(layoutDirection() == Qt::RightToLeft ? 1 : -1);
            break;
        case Qt::Key_Right:
            to = Neighbour(layoutDirection() == Qt::RightToLeft ? -1 : 1);
            break;
        default:
            QTabBar::keyPressEvent(event);
            return;
    }
    // The arrow key is consumed even when there is no neighbour.
    event->accept();
    if (to >= 0) SelectTab(to);
}

#if QT_CONFIG(wheelevent)
void GuardedTabBar::wheelEvent(QWheelEvent* event) {
    // Ignored, so the wheel event goes on to the parent instead of changing the tab.
    event->ignore();
}
#endif
