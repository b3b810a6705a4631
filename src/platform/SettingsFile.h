#pragma once

#include <QString>
#include <cstdint>

// One value of the settings file as read in its typed form.
class SettingsValue {
public:
    enum class Kind { Empty, Text, Boolean, DateTime, Number };

    SettingsValue() = default;
    static SettingsValue Text(const QString& text);
    static SettingsValue Boolean(bool value);
    static SettingsValue DateTime(double days);
    static SettingsValue Number(double value);

    Kind GetKind() const { return mKind; }

    // Conversions; a value that does not convert throws AppError (TypeMismatch or Overflow).
    double ToTime() const;    // date-time unchanged, a number as days
    int32_t ToInt32() const;  // to nearest, halves to even
    double ToDouble() const;
    bool ToBoolean() const;  // a number is true when not 0
    QString ToText() const;

private:
    double ToNumber() const;

    Kind mKind = Kind::Empty;
    QString mText;
    double mNumber = 0;  // also days of a date-time, 1/0 of a Boolean
};

// The settings file "qx742tool.ini": lines of two comma-separated items, key and value; keys
// always in double quotes. CP932 with CR LF. A reader holds the whole file (read at open), a
// writer collects the text and replaces the file at Close, only with a complete file that reads
// back as written. Failures throw AppError.
class SettingsFile {
public:
    SettingsFile() = default;
    ~SettingsFile();  // a writer still open is discarded: the file stays as it was
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    void OpenRead(const QString& path);
    void OpenWrite(const QString& path);
    // A writer writes its text now; closing twice or a closed file does nothing.
    void Close();
    // Ends a writer without touching the file (what it collected is dropped).
    void Discard();
    bool IsOpen() const { return mMode != Mode::Closed; }

    // Reading. Items are read one at a time: an item ends at a comma or at the end of a line;
    // double quotes around an item are removed, blanks around an unquoted one ignored. Blank
    // lines between lines are skipped.
    bool AtEnd() const;
    QString ReadText();
    SettingsValue ReadValue();  // typed: quoted text, #TRUE#/#FALSE#, #date time#, number
    void ReadPair(QString& key, QString& value);
    void ReadPair(QString& key, SettingsValue& value);

    // Writing, one line each; the key in double quotes.
    void WriteText(const QString& key, const QString& value);  // refuses what UnwritableIn finds
    void WriteInt32(const QString& key, int32_t value);
    void WriteDouble(const QString& key, double value);
    void WriteBoolean(const QString& key, bool value);
    void WriteTime(const QString& key, double days);

    // The first character of a text value that the file cannot hold ("" when it holds them all):
    // a double quote or a line break (the format has no escape), another control character, or a
    // character Shift-JIS lacks. Control characters are named by their code ("0x0A").
    static QString UnwritableIn(const QString& text);
    // Whether the file can hold the text (UnwritableIn finds nothing). A text read from a broken
    // file can still hold a line break (a quote left open): readers keep only what they could
    // write back, so that one such value cannot stop every later save.
    static bool Holds(const QString& text) { return UnwritableIn(text).isEmpty(); }

    // The value forms as written.
    static QString FormatDouble(double value);
    static QString FormatTime(double days);  // with the number signs
    // Reads the inside of a #...# item as a date-time (days since 1899-12-30); false if none.
    static bool ParseDateTime(const QString& inside, double* days);

private:
    enum class Mode { Closed, Read, Write };
    struct Item {
        bool quoted = false;
        QString text;
    };
    Item ReadItem();
    void SkipBlankLines();
    void WriteLine(const QString& key, const QString& valueForm);
    void Flush(const QString& text);

    Mode mMode = Mode::Closed;
    QString mPath;
    QString mText;  // the whole file (reader) or what has been written (writer)
    int mPos = 0;
    bool mAfterComma = false;  // the last item ended at a comma
};
