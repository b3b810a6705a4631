/*
 * Turns the ports' write and read notices into timestamped transcript lines. Watch connects each
 * port's signals to Log with a direction mark, Log cuts the text into entries at line feeds and
 * Ctrl-Z, and WriteEntry stamps, writes and flushes each escaped entry. An unfinished tail waits
 * in mPending with its direction until the other direction logs, a Note comes or the log is
 * destroyed. On Unix, Open first gets a descriptor from OpenForAppend, which checks the opened
 * file itself, and only then hands it to QFile.
 */
#include "serial/WireLog.h"

#include <QDateTime>
#include <utility>

#include "platform/ISerialPortControl.h"
#include "serial/PortSlots.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

constexpr char16_t kCtrlC = 3;
constexpr char16_t kBackspace = 8;
constexpr char16_t kCtrlZ = 26;
constexpr char16_t kFirstPrintable = 0x20;
constexpr char16_t kDelete = 0x7F;

// The ending character stays inside the entry it closes, so Log can tell a finished entry by its
// last character.
bool EndsEntry(QChar c) {
    return c == QLatin1Char('\n') || c.unicode() == kCtrlZ;
}

#ifdef Q_OS_UNIX
// Opens the file for appending without following a link and answers its descriptor, or -1 with
// the reason.
int OpenForAppend(const QString& path, QString* reason) {
    // encodeName gives the path in the file system's own encoding, which the raw open call needs.
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking for the open only: a named pipe must not hold the program up.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
               S_IRUSR | S_IWUSR);
    // With O_NOFOLLOW a symbolic link as the last path component fails with ELOOP, which gets its
    // own message.
    if (fd < 0) {
        *reason = errno == ELOOP ? QStringLiteral("シンボリックリンクには書き込みません。")
                                 : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // The checks use fstat on the opened descriptor, not the path, so they judge the very file
    // that will be written, even if the name is swapped meanwhile.
    struct stat st {};
    QString refusal;
    if (::fstat(fd, &st) != 0)
        refusal = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
        refusal = QStringLiteral("通常のファイルではありません。");
    else if (st.st_uid != ::geteuid())
        refusal = QStringLiteral("他のユーザーのファイルです。");
    else if (st.st_nlink > 1)
        refusal = QStringLiteral("ほかの名前（ハードリンク）を持つファイルです。");
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = QString::fromLocal8Bit(std::strerror(errno));
    // Any refusal closes the descriptor before answering -1, so no handle is left open; on success
    // the descriptor is back in blocking mode.
    if (!refusal.isEmpty()) {
        ::close(fd);
        *reason = refusal;
        return -1;
    }
    return fd;
}
#endif

}  // namespace

WireLog::WireLog(QObject* parent) : QObject(parent) {}

WireLog::~WireLog() {
    FlushPending();
    if (mFile.isOpen()) mFile.close();
}

// Any earlier file is closed first, so a failed Open leaves the log closed and WriteEntry then
// drops every entry.
bool WireLog::Open(const QString& path) {
    mError.clear();
    if (mFile.isOpen()) mFile.close();
    QString reason;
#ifdef Q_OS_UNIX
    const int fd = OpenForAppend(path, &reason);
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds; if QFile refuses it,
    // the descriptor is closed here instead.
    if (fd >= 0 && !mFile.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        reason = mFile.errorString();
        ::close(fd);
    }
#else
    mFile.setFileName(path);
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::Append)) reason = mFile.errorString();
#endif
    // Both platform branches meet here: success is judged only by whether mFile ended up open.
    if (mFile.isOpen()) return true;
    mError = QStringLiteral("通信ログ %1 を開けません。%2").arg(path, reason);
    return false;
}

// Every slot index from 0 to kSlotCount - 1 is passed on; a slot without a control is skipped by
// the null test below.
void WireLog::Watch(PortSlots& portSlots) {
    for (int k = 0; k < PortSlots::kSlotCount; ++k)
        Watch(portSlots.PortSlot(k));
}

void WireLog::Watch(ISerialPortControl* port) {
    if (!port) return;
    // The connections use this log as context, so they end when the log is destroyed.
    connect(port, &ISerialPortControl::OutputWritten, this, [this](const QString& text) { Log('<', text); });
    connect(port, &ISerialPortControl::InputRead, this, [this](const QString& text) { Log('>', text); });
}

void WireLog::Note(const QString& text) {
    FlushPending();
    WriteEntry('#', text);
}

// Example: "G1\r\n" becomes "G1<CR><LF>", 0x07 becomes "<x07>" and 0xE9 "<xE9>"; rightJustified
// only pads, so a code above 0xFF keeps all its hex digits.
QString WireLog::Escape(const QString& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const QChar ch : bytes) {
        const char16_t c = ch.unicode();
        switch (c) {
            case u'\r':
                out += QStringLiteral("<CR>");
                break;
            case u'\n':
                out += QStringLiteral("<LF>");
                break;
            case kCtrlZ:
                out += QStringLiteral("<SUB>");
                break;
            case kCtrlC:
                out += QStringLiteral("<ETX>");
                break;
            case kBackspace:
                out += QStringLiteral("<BS>");
                break;
            default:
                if (c >= kFirstPrintable && c < kDelete)
                    out += ch;
                else
                    out += QStringLiteral("<x") +
                           QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0')) +
                           QLatin1Char('>');
        }
    }
    return out;
}

// Example: "A\nB" + Ctrl-Z + "C" gives "A\n", "B" + Ctrl-Z and "C"; empty text gives an empty
// list, and every piece has at least one character.
QStringList WireLog::Entries(const QString& bytes) {
    QStringList entries;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (!EndsEntry(bytes.at(i))) continue;
        entries << bytes.mid(start, i + 1 - start);
        start = i + 1;
    }
    if (start < bytes.size()) entries << bytes.mid(start);
    return entries;
}

// Example in one direction: "G1" is held as pending; then "\r\nOK" makes Entries("G1\r\nOK"), so
// "G1\r\n" is written as one entry and "OK" waits.
void WireLog::Log(char direction, const QString& bytes) {
    // The other direction's unfinished piece came first on the line.
    if (mPendingDirection != direction) FlushPending();
    QStringList entries = Entries(mPending + bytes);
    mPending.clear();
    mPendingDirection = 0;
    // back() is reached only on a non-empty entry, since Entries never answers an empty piece.
    if (!entries.isEmpty() && !EndsEntry(entries.last().back())) {
        mPending = entries.takeLast();
        mPendingDirection = direction;
    }
    for (const QString& entry : entries)
        WriteEntry(direction, Escape(entry));
}

// std::exchange empties the pending state before writing, so the piece cannot be written twice.
void WireLog::FlushPending() {
    if (mPending.isEmpty()) return;
    const QString piece = std::exchange(mPending, QString());
    WriteEntry(std::exchange(mPendingDirection, char(0)), Escape(piece));
}

// The stamp is taken when the entry is written, so a held piece carries the time of its flush;
// flushing after each line keeps the file current.
void WireLog::WriteEntry(char direction, const QString& text) {
    if (!mFile.isOpen()) return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    mFile.write(
        (stamp + QLatin1Char(' ') + QLatin1Char(direction) + QLatin1Char(' ') + text + QLatin1Char('\n'))
            .toUtf8());
    mFile.flush();
}
