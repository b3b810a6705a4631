/*
 * Free helpers used across the windows. Error reporting turns any caught failure into an AppError
 * (number and description) and shows it in a fixed report text. Input checks and a key filter
 * govern numeric text boxes. Conversion helpers cover time values (fractions of a day) and
 * rounding to 32-bit integers that throws Overflow. Path splitting accepts both separators.
 */
#include "platform/ModCommon.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <new>

#include "platform/Dialogs.h"

namespace {

// Numbers for failures that are not AppErrors.
constexpr int kOutOfMemory = 7;
constexpr int kInternalError = 51;

// NaN compares false on both sides, so it never fits.
bool FitsInt32(double x) {
    return x >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
           x <= static_cast<double>(std::numeric_limits<int32_t>::max());
}

// Memory exhaustion gets its own number. Every other standard exception gets kInternalError with
// its what() text.
AppError FromStd(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return AppError(kOutOfMemory, QStringLiteral("メモリが不足しています。"));
    return AppError(kInternalError, QString::fromUtf8(e.what()));
}

int LastSeparator(const QString& path) {
    // -1 when the path has neither separator.
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

class KeyAsciiFilter : public QObject {
public:
    // Parented to the box, so the filter is destroyed with it.
    KeyAsciiFilter(QLineEdit* box, int mode) : QObject(box), mMode(mode) {}

protected:
    // Returning true swallows the key; every other event and every kept key go on to the box.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        int code = 0;
        if (key->key() == Qt::Key_Backspace) {
            code = 8;
        } else {
            const QString text = key->text();
            // Keys without a character (arrows, Delete, shortcuts) are not typed characters.
            if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                return QObject::eventFilter(watched, event);
            // Only the first UTF-16 unit is judged, and FilterKeyAscii drops anything that is not
            // an ASCII digit, '.' or '-'.
            code = text.at(0).unicode();
        }
        if (FilterKeyAscii(mMode, code) == 0) return true;
        return QObject::eventFilter(watched, event);
    }

private:
    int mMode;
};

}  // namespace

QString ErrorReportText(const QString& tag, int number, const QString& description) {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("【") + tag + QStringLiteral("】") + crlf + QString::number(number) +
           QStringLiteral("  ") + description + crlf + crlf +
           QStringLiteral("プログラムに異常が発生しました。") + crlf +
           QStringLiteral("上記のエラー番号とエラーメッセージを控えた後") + crlf +
           QStringLiteral("プログラムを再起動してください。") + crlf +
           QStringLiteral("再起動後同じ現象が再現する場合は弊社までご連絡ください。");
}

void ReportError(const QString& tag, const AppError& e) {
    Dlg::MsgBox(ErrorReportText(tag, e.Number(), e.Description()), Dlg::OKOnly | Dlg::Critical);
}

void ReportError(const QString& tag, const std::exception& e) {
    // An AppError caught as std::exception keeps its own number and description.
    if (const auto* app = dynamic_cast<const AppError*>(&e)) {
        ReportError(tag, *app);
        return;
    }
    ReportError(tag, FromStd(e));
}

void ReportError(const QString& tag) {
    // Outside a catch block this reports the internal error of CurrentFailure.
    ReportError(tag, CurrentFailure());
}

AppError CurrentFailure() {
    // Rethrowing is the only way to learn the type of the failure being handled.
    const std::exception_ptr current = std::current_exception();
    if (!current) return AppError(kInternalError, QStringLiteral("内部エラーです。"));
    try {
        std::rethrow_exception(current);
    } catch (const AppError& e) {
        return e;
    } catch (const std::exception& e) {
        return FromStd(e);
    } catch (...) {
        return AppError(kInternalError, QStringLiteral("内部エラーです。"));
    }
}

QString TaggedErrMsg(const QString& tag, const AppError& e) {
    // For example, tag "[X] ", number 5 and description "d" give "[X] 5:d".
    return tag + QString::number(e.Number()) + QLatin1Char(':') + e.Description();
}

bool ReadsAsNumber(const QString& text, double* value) {
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!number.match(text).hasMatch()) return false;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Exponents beyond the double range do not read as a number.
    if (!ok || !std::isfinite(v)) return false;
    if (value) *value = v;
    return true;
}

bool CheckInput(QLineEdit* control, int mode) {
    const QString text = control->text();
    QString message;
    double value = 0;
    // Modes other than 0, 1 and 2 accept any text.
    if (mode == 0) {
        if (text.isEmpty()) message = QStringLiteral("文字列を入力してください。");
    } else if (mode == 1) {
        if (text.isEmpty() || !ReadsAsNumber(text)) message = QStringLiteral("数字を入力してください。");
    } else if (mode == 2) {
        // An empty box fails before the number is read, so value is only judged after a successful
        // read.
        if (text.isEmpty() || !ReadsAsNumber(text, &value) || value == 0)
            message = QStringLiteral("0以外の数字を入力してください。");
    }
    if (message.isEmpty()) return false;
    Dlg::MsgBox(message, Dlg::OKOnly | Dlg::Exclamation, QString(), control->window());
    control->setFocus();
    return true;
}

int FilterKeyAscii(int mode, int keyAscii) {
    // Backspace and digits pass in every mode. For example, '.' is kept in modes 0 and 2 and
    // dropped in mode 3; '-' is kept only in mode 0.
    if (keyAscii == 8) return keyAscii;
    if (keyAscii >= '0' && keyAscii <= '9') return keyAscii;
    if (mode == 0 && (keyAscii == '.' || keyAscii == '-')) return keyAscii;
    if (mode == 2 && keyAscii == '.') return keyAscii;
    return 0;
}

void InstallKeyAsciiFilter(QLineEdit* box, int mode) {
    // A null box is ignored; the filter is owned by the box.
    if (box) box->installEventFilter(new KeyAsciiFilter(box, mode));
}

void SelectComboText(QComboBox* list, const QString& text) {
    // The comparison is exact and case-sensitive; the first equal entry wins.
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i) == text) {
            list->setCurrentIndex(i);
            return;
        }
    }
    list->setCurrentIndex(-1);
    if (list->isEditable()) list->setEditText(QString());
}

double SecondsToTime(int32_t seconds) {
    const int32_t hours = seconds / 3600;
    const int32_t minutes = (seconds % 3600) / 60;
    const int32_t secs = seconds % 60;
    // The parts add back up to seconds, so the result is seconds / 86400. For example, 3661 gives
    // about 0.042373.
    return (static_cast<double>(hours) * 3600.0 + minutes * 60.0 + secs) / 86400.0;
}

int32_t TimeToSeconds(double time) {
    if (!std::isfinite(time)) throw AppError(ErrNo::Overflow);
    // The time of day is the unsigned fraction of the day (also for values before the epoch),
    // taken to the nearest second.
    const double fraction = std::fabs(time - std::trunc(time));
    // For example, 1.5 gives 43200 and -0.25 gives 21600.
    auto seconds = static_cast<int32_t>(std::llround(fraction * 86400.0));
    // A fraction within half a second of a whole day rounds to 86400, which wraps to 0.
    if (seconds >= 86400) seconds -= 86400;
    return seconds;
}

int32_t RoundUp(double x) {
    // For example, -1.2 becomes -2 and 2.0 stays 2.
    const double magnitude = std::ceil(std::fabs(x));
    const double result = x < 0 ? -magnitude : magnitude;
    // The range is checked after rounding: 2147483646.5 gives 2147483647, but 2147483647.5 throws.
    if (std::isnan(x) || !FitsInt32(result)) throw AppError(ErrNo::Overflow);
    return static_cast<int32_t>(result);
}

int32_t RoundHalfEven(double x) {
    if (std::isnan(x)) throw AppError(ErrNo::Overflow);
    // nearbyint follows the default rounding mode: to nearest, halves to even.
    const double result = std::nearbyint(x);
    if (!FitsInt32(result)) throw AppError(ErrNo::Overflow);
    return static_cast<int32_t>(result);
}

QString FileTitleOf(const QString& path) {
    if (path.isEmpty()) return QString();
    // Without a separator this is the whole path; with a trailing separator it is empty.
    return path.mid(LastSeparator(path) + 1);
}

QString FolderOf(const QString& path) {
    if (path.isEmpty()) return QString();
    const int at = LastSeparator(path);
    // For example, "dir\\a.txt" gives "dir", and "/a" gives an empty folder.
    if (at < 0) throw AppError(ErrNo::InvalidProcedureCall);
    return path.left(at);
}
