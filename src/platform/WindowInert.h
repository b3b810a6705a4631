#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;

// Makes a window inert while a long command runs for it: its controls, menus and shortcuts take
// no input, while the window itself stays enabled so that the command's own child dialogs (a
// progress dialog with its cancel button) remain usable. Controls and actions marked with
// KeepUsable (the window's quit) stay usable too. Restores what it changed.
class WindowInert {
public:
    // Marks a control or an action that a command's inertness leaves usable.
    static void KeepUsable(QObject* object);

    explicit WindowInert(QWidget* window);
    ~WindowInert();
    WindowInert(const WindowInert&) = delete;
    WindowInert& operator=(const WindowInert&) = delete;

private:
    QList<QPointer<QWidget>> mWidgets;
    QList<QPointer<QAction>> mActions;
};
