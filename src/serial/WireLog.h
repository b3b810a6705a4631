#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

class ISerialPortControl;
class PortSlots;

// A timestamped transcript of both directions of the line, in the form of the simulated
// controller's transcript, so that the two can be read side by side: one entry a line, the local
// time ("2024-05-01 12:00:00.123"), then "<" for what the controller received (the tool wrote),
// ">" for what it sent (the tool read) or "#" for a note, then the bytes with control characters
// written as <CR>, <LF>, <SUB>, <ETX>, <BS> or <xNN>. An entry ends after each line feed and each
// Ctrl-Z, so that a command line or a reply line is one entry however the port cut it: a piece
// without its end waits for the rest, until the other direction or a note comes or the log closes,
// and is stamped when it is written. Entries are written at once: what was logged before a crash is
// in the file.
class WireLog : public QObject {
    Q_OBJECT
public:
    explicit WireLog(QObject* parent = nullptr);
    ~WireLog() override;

    // Opens the file the user named, for appending (created with access for the user only). A
    // symbolic link, a file that is not a plain file, one owned by another user or one with other
    // names (hard links) is refused: in a shared folder another user could have put it there to
    // have the transcript written elsewhere or read by them. False with the reason in Error().
    bool Open(const QString& path);
    bool IsOpen() const { return mFile.isOpen(); }
    QString Error() const { return mError; }

    // Logs the traffic of every port of the slots / of one port from now on.
    void Watch(PortSlots& portSlots);
    void Watch(ISerialPortControl* port);

    void Note(const QString& text);

    // The transcript form of wire text (bytes as Latin-1 characters).
    static QString Escape(const QString& bytes);
    // Wire text cut into entries: after each line feed and each Ctrl-Z.
    static QStringList Entries(const QString& bytes);

private:
    void Log(char direction, const QString& bytes);
    void FlushPending();
    void WriteEntry(char direction, const QString& text);

    QFile mFile;
    char mPendingDirection = 0;  // whose unfinished piece waits: '<' or '>'
    QString mPending;
    QString mError;
};
