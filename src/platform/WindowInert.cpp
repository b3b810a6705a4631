#include "platform/WindowInert.h"

#include <QAction>
#include <QVariant>

namespace {
const char* const kKeepUsable = "keepUsableWhenInert";

bool Kept(const QObject* object) {
    return object->property(kKeepUsable).toBool();
}

// Whether a kept control lies inside this one (it is then entered, not disabled whole).
bool HoldsKept(const QWidget* widget) {
    for (const QWidget* w : widget->findChildren<QWidget*>())
        if (Kept(w)) return true;
    return false;
}

void Disable(QWidget* parent, QList<QPointer<QWidget>>& disabled) {
    for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || !child->isEnabled() || Kept(child)) continue;
        if (HoldsKept(child)) {
            Disable(child, disabled);
            continue;
        }
        child->setEnabled(false);
        disabled << child;
    }
}
}  // namespace

void WindowInert::KeepUsable(QObject* object) {
    if (object) object->setProperty(kKeepUsable, true);
}

WindowInert::WindowInert(QWidget* window) {
    if (!window) return;
    Disable(window, mWidgets);
    // Shortcuts of the menus' items would still act through a disabled menu bar.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (!action->isEnabled() || Kept(action)) continue;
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
