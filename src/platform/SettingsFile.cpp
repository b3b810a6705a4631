/*
 * Reads and writes a settings text of comma-separated items in code page 932, and converts its
 * items to typed values. OpenRead decodes the whole file into mText; ReadItem then walks it with
 * mPos and mAfterComma, and ReadValue gives each item a kind: quoted text, #TRUE#/#FALSE#, a #date
 * time# or a plain number. OpenWrite gathers lines in mText, and nothing reaches the disk until
 * Close hands them to Flush; Discard drops them instead. Dates and times are doubles that count
 * days from 1899-12-30, with the time of day as the fraction.
 */
#include "platform/SettingsFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTime>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <cstdio>
#endif

#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "platform/TextCodec.h"

namespace {

// Day 0 of every DateTime value: ParseDateTime counts days from it and FormatTime adds days to it,
// so the two agree only through this one date.
const QDate& Epoch() {
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

constexpr int kSecondsPerDay = 86400;

bool IsLineEnd(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}
bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Takes only the regular form below before converting, so "1.5e3" gives 1500 while "1,5", " 7",
// "inf" or a hex form are refused; an exponent too large to give a finite double is refused too.
bool ReadsAsPlainNumber(const QString& text, double* value) {
    // The settings file always uses "." whatever the user's locale.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(text).hasMatch()) return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

}  // namespace

// --- SettingsValue ---------------------------------------------------------------------------

SettingsValue SettingsValue::Text(const QString& text) {
    SettingsValue v;
    v.mKind = Kind::Text;
    v.mText = text;
    return v;
}

SettingsValue SettingsValue::Boolean(bool value) {
    SettingsValue v;
    v.mKind = Kind::Boolean;
    v.mNumber = value ? 1 : 0;
    return v;
}

SettingsValue SettingsValue::DateTime(double days) {
    SettingsValue v;
    v.mKind = Kind::DateTime;
    v.mNumber = days;
    return v;
}

SettingsValue SettingsValue::Number(double value) {
    SettingsValue v;
    v.mKind = Kind::Number;
    v.mNumber = value;
    return v;
}

// Text must read as a number through ReadsAsNumber or the conversion throws TypeMismatch; the
// throw after the switch covers a kind value outside the enumeration.
double SettingsValue::ToNumber() const {
    switch (mKind) {
        case Kind::Empty:
            return 0;
        case Kind::Boolean:
            return mNumber != 0 ? -1 : 0;  // True counts as -1
        case Kind::DateTime:
        case Kind::Number:
            return mNumber;
        case Kind::Text: {
            double v = 0;
            if (!ReadsAsNumber(mText, &v)) throw AppError(ErrNo::TypeMismatch);
            return v;
        }
    }
    throw AppError(ErrNo::TypeMismatch);
}

// Text is trimmed and tried as a date or time first, e.g. "2000-01-01" gives 36526; anything else,
// text included, falls back to the numeric conversion.
double SettingsValue::ToTime() const {
    if (mKind == Kind::Text) {
        double days = 0;
        if (SettingsFile::ParseDateTime(mText.trimmed(), &days)) return days;
    }
    return ToNumber();
}

int32_t SettingsValue::ToInt32() const {
    return RoundHalfEven(ToNumber());
}

double SettingsValue::ToDouble() const {
    return ToNumber();
}

// Text "True" or "False" in any case is taken as is; other text must read as a number, and any
// nonzero number is true.
bool SettingsValue::ToBoolean() const {
    if (mKind == Kind::Text) {
        const QString t = mText.trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    }
    return ToNumber() != 0;
}

QString SettingsValue::ToText() const {
    switch (mKind) {
        case Kind::Empty:
            return QString();
        case Kind::Text:
            return mText;
        case Kind::Boolean:
            return mNumber != 0 ? QStringLiteral("True") : QStringLiteral("False");
        case Kind::DateTime: {
            const QString form = SettingsFile::FormatTime(mNumber);
            // FormatTime returns the form with its enclosing '#' signs, which are cut off here,
            // e.g. "#06:00:00#" gives "06:00:00"; an out-of-range value throws Overflow from
            // FormatTime.
            return form.mid(1, form.size() - 2);
        }
        case Kind::Number:
            return SettingsFile::FormatDouble(mNumber);
    }
    return QString();
}

// --- SettingsFile: opening and closing --------------------------------------------------------

SettingsFile::~SettingsFile() {
    // A writer that was not closed was left by a failure: half a file must not replace a whole one.
    Discard();
}

void SettingsFile::OpenRead(const QString& path) {
    // A writer still open is flushed first, so a failed flush throws here before the new file is
    // read.
    Close();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw AppError(ErrNo::FileNotFound);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw AppError(ErrNo::FileNotFound);
    // The whole file is decoded at once; the read position and the pending-comma flag are reset
    // for the new text.
    mText = TextCodec::FromCp932(bytes);
    mPath = path;
    mPos = 0;
    mAfterComma = false;
    mMode = Mode::Read;
}

void SettingsFile::OpenWrite(const QString& path) {
    // Only the text is collected here; the file on disk is untouched until Close.
    Close();
    mText.clear();
    mPath = path;
    mMode = Mode::Write;
}

void SettingsFile::Close() {
    const Mode mode = mMode;
    // The mode is set to Closed and mText emptied before flushing, so if Flush throws, a second
    // Close or the destructor writes nothing.
    mMode = Mode::Closed;
    if (mode == Mode::Write) {
        const QString text = std::exchange(mText, QString());
        Flush(text);
    }
    mText.clear();
}

void SettingsFile::Discard() {
    // Drops any collected text without touching the disk.
    mMode = Mode::Closed;
    mText.clear();
}

namespace {

// Each write failure becomes PathNotFound, naming the target path in native separators, with the
// system's reason in parentheses when there is one.
[[noreturn]] void WriteFailed(const QString& path, const QString& why = QString()) {
    throw AppError(ErrNo::PathNotFound, ErrNo::Description(ErrNo::PathNotFound) + QStringLiteral(" ") +
                                            QDir::toNativeSeparators(path) +
                                            (why.isEmpty() ? QString() : QStringLiteral(" (") + why + ')'));
}

// Puts the written file in place of the old one in one step.
bool RenameOver(const QString& from, const QString& to) {
#ifdef Q_OS_UNIX
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    // QFile::rename does not overwrite an existing file, so the old one is removed first.
    QFile::remove(to);
    return QFile::rename(from, to);
#endif
}

}  // namespace

void SettingsFile::Flush(const QString& text) {
    // The old file is replaced only by a complete new one: the text is written beside it, read
    // back and compared (a full disk, or a character the code page lost, shows there), and only
    // then renamed over it.
    const QByteArray bytes = TextCodec::ToCp932(text);
    const QFileInfo target(mPath);
    // The temporary file sits in the target's own directory, so the rename stays within one file
    // system; Qt replaces XXXXXX with a unique suffix.
    QTemporaryFile temp(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temp.open()) WriteFailed(mPath, temp.errorString());
    if (temp.write(bytes) != bytes.size() || !temp.flush()) WriteFailed(mPath, temp.errorString());
#ifdef Q_OS_UNIX
    // Forces the bytes to the disk before the rename makes them the settings file.
    if (fsync(temp.handle()) != 0) WriteFailed(mPath, QString::fromLocal8Bit(std::strerror(errno)));
#endif
    QFile back(temp.fileName());
    if (!back.open(QIODevice::ReadOnly)) WriteFailed(mPath);
    const QByteArray read = back.readAll();
    back.close();
    if (read != bytes || TextCodec::FromCp932(read) != text) WriteFailed(mPath);
    // The file keeps the permissions it had; a new one gets those of a file the user creates.
    const QFileDevice::Permissions permissions =
        target.exists() ? target.permissions()
                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                              QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // Permissions are set while the temporary file is still open under its own name, before it
    // takes the target's place.
    temp.setPermissions(permissions);
    temp.close();
    if (!RenameOver(temp.fileName(), mPath)) WriteFailed(mPath, QString::fromLocal8Bit(std::strerror(errno)));
    // Any throw above leaves auto-removal on, so the partial temporary file is deleted; after the
    // rename its old name no longer exists.
    temp.setAutoRemove(false);
}

// --- Reading ------------------------------------------------------------------------------------

void SettingsFile::SkipBlankLines() {
    // After a comma the next item lies on the same line, possibly empty, so no lines are skipped.
    // Otherwise whole lines of blanks are passed, and mPos stops at the start of the first line
    // with content, keeping its leading blanks, e.g. "  \r\n\tx" leaves mPos at the tab.
    if (mAfterComma) return;
    int p = mPos;
    while (p < mText.size()) {
        int q = p;
        while (q < mText.size() && IsBlank(mText.at(q)))
            ++q;
        if (q < mText.size() && IsLineEnd(mText.at(q))) {
            // CR LF counts as one line end.
            if (mText.at(q) == QLatin1Char('\r') && q + 1 < mText.size() &&
                mText.at(q + 1) == QLatin1Char('\n'))
                ++q;
            p = q + 1;
        } else {
            if (q >= mText.size()) p = q;  // blanks up to the end
            break;
        }
    }
    mPos = p;
}

bool SettingsFile::AtEnd() const {
    if (mMode != Mode::Read) return true;
    // A pending comma still promises one item, even if it is empty.
    if (mAfterComma) return false;
    for (int p = mPos; p < mText.size(); ++p) {
        const QChar c = mText.at(p);
        if (!IsBlank(c) && !IsLineEnd(c)) return false;
    }
    return true;
}

SettingsFile::Item SettingsFile::ReadItem() {
    // Reading while not opened for reading throws BadFileName.
    if (mMode != Mode::Read) throw AppError(ErrNo::BadFileName);
    SkipBlankLines();
    const int size = mText.size();
    // With only blank lines left and no comma pending there is no item, so InputPastEnd is thrown.
    if (mPos >= size && !mAfterComma) throw AppError(ErrNo::InputPastEnd);
    while (mPos < size && IsBlank(mText.at(mPos)))
        ++mPos;

    Item item;
    int end = mPos;
    // A quoted item runs verbatim to the next quote, with no escape; an unclosed quote uses up the
    // rest of the text before throwing.
    if (mPos < size && mText.at(mPos) == QLatin1Char('"')) {
        const int close = mText.indexOf(QLatin1Char('"'), mPos + 1);
        if (close < 0) {
            mPos = size;
            mAfterComma = false;
            throw AppError(ErrNo::InputPastEnd);
        }
        item.quoted = true;
        item.text = mText.mid(mPos + 1, close - mPos - 1);
        // Anything between the closing quote and the delimiter is dropped.
        end = close + 1;
        while (end < size && mText.at(end) != QLatin1Char(',') && !IsLineEnd(mText.at(end)))
            ++end;
    } else {
        while (end < size && mText.at(end) != QLatin1Char(',') && !IsLineEnd(mText.at(end)))
            ++end;
        // An unquoted item is trimmed, so "  7 " gives "7"; a line "k,\r\n" gives "k" and then an
        // empty item.
        item.text = mText.mid(mPos, end - mPos).trimmed();
    }

    // A comma sets mAfterComma so the next call returns the item after it even if it is empty; a
    // line end, CR LF as one, is passed over so the next call starts on the next line.
    mAfterComma = false;
    if (end < size) {
        if (mText.at(end) == QLatin1Char(',')) {
            mAfterComma = true;
            ++end;
        } else {
            if (mText.at(end) == QLatin1Char('\r') && end + 1 < size &&
                mText.at(end + 1) == QLatin1Char('\n'))
                ++end;
            ++end;
        }
    }
    mPos = end;
    return item;
}

QString SettingsFile::ReadText() {
    // The quoted flag is dropped: quoted and unquoted text read alike.
    return ReadItem().text;
}

SettingsValue SettingsFile::ReadValue() {
    const Item item = ReadItem();
    if (item.quoted) return SettingsValue::Text(item.text);
    const QString& t = item.text;
    // An empty unquoted item is the Empty value; a quoted "12" stays Text and never becomes a
    // number.
    if (t.isEmpty()) return SettingsValue();
    if (t.startsWith(QLatin1Char('#'))) {
        if (t.size() < 2 || !t.endsWith(QLatin1Char('#'))) throw AppError(ErrNo::TypeMismatch);
        const QString inside = t.mid(1, t.size() - 2).trimmed();
        if (inside.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            return SettingsValue::Boolean(true);
        if (inside.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            return SettingsValue::Boolean(false);
        double days = 0;
        // A # form other than TRUE or FALSE must be a date and/or time, e.g. "#2000-01-01 12:00#"
        // gives 36526.5.
        if (!ParseDateTime(inside, &days)) throw AppError(ErrNo::TypeMismatch);
        return SettingsValue::DateTime(days);
    }
    double v = 0;
    if (!ReadsAsPlainNumber(t, &v)) throw AppError(ErrNo::TypeMismatch);
    return SettingsValue::Number(v);
}

void SettingsFile::ReadPair(QString& key, QString& value) {
    // The two items are read in turn; if the key ends its line, the value comes from the next
    // non-blank line.
    key = ReadText();
    value = ReadText();
}

void SettingsFile::ReadPair(QString& key, SettingsValue& value) {
    key = ReadText();
    value = ReadValue();
}

bool SettingsFile::ParseDateTime(const QString& inside, double* days) {
    static const QRegularExpression form(QStringLiteral(
        "^(?:(\\d{4})-(\\d{1,2})-(\\d{1,2}))?\\s*(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));
    const QRegularExpressionMatch m = form.match(inside);
    // Date and time are each optional, so an empty text would match the pattern; it is refused
    // separately. A time alone gives only the fraction, e.g. "06:00" gives 0.25.
    if (inside.isEmpty() || !m.hasMatch()) return false;
    qint64 day = 0;
    if (!m.captured(1).isEmpty()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // QDate rejects impossible dates such as 2001-02-30.
        if (!date.isValid()) return false;
        day = Epoch().daysTo(date);
    }
    int seconds = 0;
    if (!m.captured(4).isEmpty()) {
        const int h = m.captured(4).toInt();
        const int mi = m.captured(5).toInt();
        const int s = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
        if (h > 23 || mi > 59 || s > 59) return false;
        seconds = h * 3600 + mi * 60 + s;
    }
    const double fraction = static_cast<double>(seconds) / kSecondsPerDay;
    // Before the epoch the time of day still counts forward: -1.25 is 1899-12-29 06:00.
    *days = day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
    return true;
}

// --- Writing ------------------------------------------------------------------------------------

void SettingsFile::WriteLine(const QString& key, const QString& valueForm) {
    if (mMode != Mode::Write) throw AppError(ErrNo::BadFileName);
    // A key is always written inside quotes, which have no escape, so a key holding a quote throws
    // InvalidProcedureCall.
    if (key.contains(QLatin1Char('"'))) throw AppError(ErrNo::InvalidProcedureCall);
    mText += QLatin1Char('"') + key + QStringLiteral("\",") + valueForm + QStringLiteral("\r\n");
}

void SettingsFile::WriteText(const QString& key, const QString& value) {
    // The format has no escape: a double quote would end the item early on reading, a line break
    // the line.
    const QString bad = UnwritableIn(value);
    if (!bad.isEmpty())
        throw AppError(ErrNo::InvalidProcedureCall,
                       QStringLiteral("設定ファイルに書けない文字があります。 [%1] %2").arg(bad, key));
    WriteLine(key, QLatin1Char('"') + value + QLatin1Char('"'));
}

// Names the first character that cannot be written: a quote as itself, a control character other
// than tab in hex such as "0x0a", otherwise whatever FirstNotInCp932 reports.
QString SettingsFile::UnwritableIn(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (c == QLatin1Char('"')) return QStringLiteral("\"");
        if ((u < 0x20 && u != u'\t') || u == 0x7F)
            return QStringLiteral("0x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    }
    return TextCodec::FirstNotInCp932(text);
}

void SettingsFile::WriteInt32(const QString& key, int32_t value) {
    // Plain decimal digits, which ReadValue reads back as a Number.
    WriteLine(key, QString::number(value));
}

void SettingsFile::WriteDouble(const QString& key, double value) {
    WriteLine(key, FormatDouble(value));
}

void SettingsFile::WriteBoolean(const QString& key, bool value) {
    // ReadValue maps these forms back to Boolean values.
    WriteLine(key, value ? QStringLiteral("#TRUE#") : QStringLiteral("#FALSE#"));
}

void SettingsFile::WriteTime(const QString& key, double days) {
    WriteLine(key, FormatTime(days));
}

QString SettingsFile::FormatDouble(double value) {
    // Infinity and NaN cannot be written and throw Overflow; both zeros, -0 included, are written
    // as "0".
    if (!std::isfinite(value)) throw AppError(ErrNo::Overflow);
    if (value == 0) return QStringLiteral("0");
    const double magnitude = std::fabs(value);
    // Plain digits for the usual magnitudes, the exponent form for the extremes; both read back
    // to the same double.
    const char format = (magnitude >= 1e-5 && magnitude < 1e15) ? 'f' : 'g';
    return QString::number(value, format, QLocale::FloatingPointShortest);
}

QString SettingsFile::FormatTime(double days) {
    // Beyond 3e6 days the value is refused before any conversion. The whole days are cut toward
    // zero and the remainder is rounded to seconds.
    if (!std::isfinite(days) || std::fabs(days) > 3e6) throw AppError(ErrNo::Overflow);
    auto day = static_cast<qint64>(std::trunc(days));
    qint64 seconds = std::llround(std::fabs(days - static_cast<double>(day)) * kSecondsPerDay);
    // A remainder that rounds up to a full day is carried away from zero, e.g. 1.9999999 gives day
    // 2 and "#1900-01-01 00:00:00#".
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        day += days < 0 ? -1 : 1;
    }
    const QString time = QTime(0, 0).addSecs(static_cast<int>(seconds)).toString(QStringLiteral("HH:mm:ss"));
    // A non-negative value under one day is written as a time alone, e.g. 0.25 gives "#06:00:00#".
    if (day == 0 && days >= 0) return QLatin1Char('#') + time + QLatin1Char('#');
    const QDate date = Epoch().addDays(day);
    // ParseDateTime needs a four-digit year, so dates outside years 100 to 9999 throw Overflow
    // instead of being written in a form that cannot be read back.
    if (!date.isValid() || date.year() < 100 || date.year() > 9999) throw AppError(ErrNo::Overflow);
    return QLatin1Char('#') + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time +
           QLatin1Char('#');
}
