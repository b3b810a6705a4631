#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;

// Makes a window inert while a long command runs for it: its controls, menus and shortcuts take
// no input, while the window itself stays enabled so that the command's own child dialogs (a
// progress dialog with its cancel button) remain usable. Restores what it changed.
class WindowInert {
public:
    explicit WindowInert(QWidget* window);
    ~WindowInert();
    WindowInert(const WindowInert&) = delete;
    WindowInert& operator=(const WindowInert&) = delete;

private:
    QList<QPointer<QWidget>> mWidgets;
    QList<QPointer<QAction>> mActions;
};
