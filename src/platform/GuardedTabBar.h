#pragma once

#include <QTabBar>
#include <functional>

// A tab bar whose change of tab can be refused before it happens: a click, a key or a call to
// SelectTab first asks the guard, and a refusal leaves the current tab as it is (no change, no
// currentChanged). Wheel turns do not change tabs.
class GuardedTabBar : public QTabBar {
    Q_OBJECT
public:
    // Answers whether the change from the current tab to the tab `to` may happen.
    using Guard = std::function<bool(int to)>;

    explicit GuardedTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}

    void SetGuard(Guard guard) { mGuard = std::move(guard); }

    // Changes to the tab as a user's click would; false when the guard refused.
    bool SelectTab(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override;
#endif

private:
    bool Allowed(int to);
    int Neighbour(int step) const;

    Guard mGuard;
};
