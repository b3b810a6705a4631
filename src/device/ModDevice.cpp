/*
 * Shared helpers turn serial line settings into display text and convert pulse counts between
 * numbers, command terms, reversed axes and position reply fields, throwing AppError where a value
 * cannot be read or negated.
 */
#include "device/ModDevice.h"

#include <QLocale>
#include <limits>

#include "platform/AppError.h"
#include "platform/ModCommon.h"

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

// Example: 9600, "N", 8, 1.5, 0 gives the speed line, then parity none with data bits 8 and stop
// bits 1.5, then no flow control. A parity or handshaking code not listed adds nothing to its
// part.
QString FormatConnectInfo(int32_t vCOMSpeed, const QString& vParity, int16_t vDatabit, double vStopbit,
                          int32_t vHandshaking) {
    QString text = QStringLiteral("通信速度 ") + QString::number(vCOMSpeed) + QStringLiteral("bps") + kCrLf;
    if (vParity == QLatin1String("N")) {
        text += QStringLiteral("ﾊﾟﾘﾃｨ なし ; ");
    } else if (vParity == QLatin1String("O")) {
        text += QStringLiteral("ﾊﾟﾘﾃｨ 奇数 ; ");
    } else if (vParity == QLatin1String("E")) {
        text += QStringLiteral("ﾊﾟﾘﾃｨ 偶数 ; ");
    }
    text += QStringLiteral("ﾃﾞｰﾀﾋﾞｯﾄ ") + QString::number(vDatabit) + QStringLiteral(" ; ｽﾄｯﾌﾟﾋﾞｯﾄ ") +
            QLocale::c().toString(vStopbit, 'f', QLocale::FloatingPointShortest) + kCrLf;
    switch (vHandshaking) {
        case 0:
            text += QStringLiteral("ﾌﾛｰ制御 なし");
            break;
        case 1:
            text += QStringLiteral("ﾌﾛｰ制御 XonXoff");
            break;
        case 2:
            text += QStringLiteral("ﾌﾛｰ制御 RTS/CTS");
            break;
        case 3:
            text += QStringLiteral("ﾌﾛｰ制御 RTS/CTS + XOn/XOff");
            break;
        default:
            break;
    }
    return text;
}

QString PulseTerm(int64_t pulses) {
    const QString sign = pulses < 0 ? QStringLiteral("-") : QStringLiteral("+");
    // The magnitude is taken in unsigned arithmetic, so even the most negative 64-bit value, which
    // has no positive int64, prints. For example, -250 gives "-P250" and 0 gives "+P0".
    const uint64_t magnitude = pulses < 0 ? uint64_t(0) - uint64_t(pulses) : uint64_t(pulses);
    return sign + QStringLiteral("P") + QString::number(magnitude);
}

int32_t MirrorPulses(int32_t pulses, bool reverse) {
    if (!reverse) return pulses;
    // The most negative 32-bit value has no positive counterpart, so negating it would overflow.
    if (pulses == std::numeric_limits<int32_t>::min()) throw AppError(ErrNo::Overflow);
    return -pulses;
}

int32_t UnitsToPulses(double value, double stepPerPulse) {
    return RoundHalfEven(value / stepPerPulse);
}

int32_t ParsePositionField(const QString& field) {
    QString digits;
    for (const QChar c : field) {
        if (!c.isSpace()) digits += c;
    }
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (!ok) throw AppError(ErrNo::TypeMismatch);
    return RoundHalfEven(value);
}
