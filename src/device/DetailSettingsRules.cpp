/*
 * Parsers and refusal texts for the detail settings dialog. Each reader returns false without
 * touching its output when the text fails, and accepts a null output pointer to check the text
 * alone.
 */
#include "device/DetailSettingsRules.h"

#include <QRegularExpression>
#include <cmath>

#include "platform/SettingsFile.h"

namespace DetailSettingsRules {

bool ReadSeconds(const QString& text, int* seconds) {
    // At most nine digits always fit in an int, so toInt cannot overflow; "123456" passes the
    // pattern but fails the kMaxSeconds limit.
    static const QRegularExpression digits(QStringLiteral("^\\s*(\\d{1,9})\\s*$"));
    const QRegularExpressionMatch m = digits.match(text);
    if (!m.hasMatch()) return false;
    const int value = m.captured(1).toInt();
    if (value > kMaxSeconds) return false;
    if (seconds) *seconds = value;
    return true;
}

QString SecondsRefusal() {
    return QStringLiteral("タイムアウトは0～%1の整数（秒）で入力してください。").arg(kMaxSeconds);
}

bool ReadStepPerPulse(const QString& text, double* value) {
    // Accepts "1.", ".5" and "2.25"; the check below rejects "0" and "0.0", since they are not
    // above 0.
    static const QRegularExpression plain(QStringLiteral("^\\s*(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    if (!plain.match(text).hasMatch()) return false;
    bool ok = false;
    // Trimmed because the pattern allows blanks around the number.
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0) return false;
    if (value) *value = v;
    return true;
}

QString StepPerPulseRefusal() {
    return QStringLiteral("0より大きい数字を入力してください。");
}

QString UnitProblem(const QString& unit) {
    const QString bad = SettingsFile::UnwritableIn(unit);
    // An empty result from UnwritableIn means the unit can be stored.
    if (bad.isEmpty()) return QString();
    return QStringLiteral("表示単位に使用できない文字があります。 [%1]").arg(bad);
}

}  // namespace DetailSettingsRules
