#include "platform/TextBoxes.h"

#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QValidator>

namespace {

// A validator only sees user edits (setText is not validated): it refuses an edit that makes the
// text longer than the limit and longer than it was.
class TypedLengthValidator : public QValidator {
public:
    TypedLengthValidator(QLineEdit* box, int maxLength) : QValidator(box), mMax(maxLength) {
        mLastLength = box->text().size();
        QObject::connect(box, &QLineEdit::textChanged, this,
                         [this](const QString& text) { mLastLength = text.size(); });
    }

    State validate(QString& input, int&) const override {
        if (input.size() <= mMax || input.size() <= mLastLength) return Acceptable;
        return Invalid;
    }

private:
    int mMax;
    qsizetype mLastLength = 0;
};

class SelectAllFilter : public QObject {
public:
    explicit SelectAllFilter(QLineEdit* box) : QObject(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            auto* box = static_cast<QLineEdit*>(watched);
            // After the mouse press that brought the focus has placed the caret.
            QTimer::singleShot(0, box, [box] {
                if (box->hasFocus()) box->selectAll();
            });
        }
        return false;
    }
};

}  // namespace

void LimitTypedLength(QLineEdit* box, int maxLength) {
    if (box) box->setValidator(new TypedLengthValidator(box, maxLength));
}

void SelectAllOnFocus(QLineEdit* box) {
    if (box) box->installEventFilter(new SelectAllFilter(box));
}
