#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>
#include <stdexcept>

// Reads a program file line by line in bounded memory. CR LF, LF and CR all end a line; the line's
// bytes are handed over as they are (never decoded), without their line end.
class PlanLineReader {
public:
    static constexpr int kChunkSize = 256 * 1024;

    // Throws AppError when the file cannot be opened.
    explicit PlanLineReader(const QString& fileName);

    // The next line; false at the end of the file. The view stays valid until the next call. A line
    // longer than maxLength is not collected whole: *tooLong is set and the view holds only a part.
    bool Next(QByteArrayView* line, bool* terminated, int maxLength, bool* tooLong);
    // The run of whole CR LF lines at the read position, at most maxBytes (line ends included) and
    // up to the first other line end, taken as one span in one pass over the bytes; false when
    // there is none (the next line crosses the read chunk, ends otherwise or does not fit maxBytes).
    bool TakeCrLfLines(qsizetype maxBytes, QByteArrayView* span);
    // Lines read so far (1 after the first).
    int LineNumber() const { return mLineNumber; }
    qint64 Size() const { return mSize; }

private:
    bool Fill();

    QFile mFile;
    QByteArray mBuffer;
    QByteArray mCarry;  // a line that crosses the end of a chunk
    qsizetype mPos = 0;
    bool mEof = false;
    int mLineNumber = 0;
    qint64 mSize = 0;
};

// A program file that cannot be run as it is (a line longer than a holder piece allows, no
// program line at all). Its text is the message for the operator.
class PlanFileRefused : public std::runtime_error {
public:
    explicit PlanFileRefused(const QString& message)
        : std::runtime_error(message.toStdString()), mMessage(message) {}
    const QString& Message() const { return mMessage; }

private:
    QString mMessage;
};

// Cuts a program file that is too large for one holder into pieces for holders 1 and 2.
namespace PlanCut {

// A file whose program text (without a "[Plan]" first line) is larger is cut.
constexpr qint64 kSplitThreshold = 65535;
// A piece stays below this many bytes before its END line is added.
constexpr int kPieceLimit = 65515;
inline const QByteArray kEndLine = QByteArrayLiteral("9999999,END,,,,,,,");
inline const QByteArray kContinueLine = QByteArrayLiteral("1,CM,,,,,,,");
inline const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
// The pieces of one run live in a folder of their own in the per-user temporary folder, named with
// this prefix; the run removes it, and the next start removes those of killed runs.
inline const QString kPieceFolderPrefix = QStringLiteral("split-");

// The byte as the messages name it ("0x1a").
QString ByteName(char byte);

// The pieces of fileName, in order. A file within the threshold is its own only piece (the list
// holds fileName); a larger one is cut into base + k + ".tmp" inside pieceFolder, where base is the
// file's title without its last four characters (the whole title when shorter than five).
// Throws AppError for a file that cannot be read or a piece that cannot be written, and
// PlanFileRefused for a file that cannot be cut into holder pieces or that the program file check
// (ProgramFile::Check) refuses anywhere: nothing of such a file is sent. Reads the file once or twice,
// a bounded chunk at a time.
QStringList Cut(const QString& fileName, const QString& pieceFolder);

// The program text of a piece or of an uncut file as it goes on the wire: the "[Plan]" first line
// left out, every line ended by CR LF (a last line without a line end stays without one). Throws
// PlanFileRefused for a line the program file check refuses, as Cut does.
QByteArray WireText(const QString& fileName);

}  // namespace PlanCut
