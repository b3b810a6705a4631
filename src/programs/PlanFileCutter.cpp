#include "programs/PlanFileCutter.h"

#include <QDir>
#include <algorithm>
#include <cstring>

#include "platform/AppError.h"
#include "platform/ModCommon.h"
#include "programs/ProgramFile.h"

PlanLineReader::PlanLineReader(const QString& fileName) : mFile(fileName) {
    if (!mFile.exists()) throw AppError(ErrNo::FileNotFound);
    if (!mFile.open(QIODevice::ReadOnly)) throw AppError(ErrNo::PathNotFound, mFile.errorString());
    mSize = mFile.size();
}

bool PlanLineReader::Fill() {
    if (mEof) return false;
    mBuffer.resize(kChunkSize);
    const qint64 got = mFile.read(mBuffer.data(), kChunkSize);
    if (got < 0) throw AppError(ErrNo::PathNotFound, mFile.errorString());
    mBuffer.resize(got);
    mPos = 0;
    if (got == 0) mEof = true;
    return got > 0;
}

bool PlanLineReader::Next(QByteArrayView* line, bool* terminated, int maxLength, bool* tooLong) {
    *terminated = false;
    *tooLong = false;
    mCarry.resize(0);
    bool carrying = false;
    for (;;) {
        if (mPos >= mBuffer.size() && !Fill()) {
            if (!carrying) return false;
            ++mLineNumber;
            *line = QByteArrayView(mCarry);
            return true;
        }
        const char* begin = mBuffer.constData() + mPos;
        const qsizetype left = mBuffer.size() - mPos;
        const char* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<size_t>(left)));
        const qsizetype span = lf ? lf - begin : left;
        const char* cr = static_cast<const char*>(std::memchr(begin, '\r', static_cast<size_t>(span)));
        const char* end = cr ? cr : lf;
        if (!end) {
            // The line goes on in the next chunk.
            carrying = true;
            if (mCarry.size() + left > maxLength) {
                *tooLong = true;
                ++mLineNumber;
                *line = QByteArrayView(mCarry);
                return true;
            }
            mCarry.append(begin, left);
            mPos = mBuffer.size();
            continue;
        }
        const qsizetype length = end - begin;
        mPos += length + 1;
        if (end == cr) {
            // CR LF is one line end, even when the LF opens the next chunk.
            if (mPos >= mBuffer.size()) {
                mCarry.append(begin, length);
                if (Fill() && mBuffer.at(0) == '\n') mPos = 1;
                ++mLineNumber;
                *terminated = true;
                *tooLong = mCarry.size() > maxLength;
                *line = QByteArrayView(mCarry);
                return true;
            }
            if (mBuffer.at(mPos) == '\n') ++mPos;
        }
        ++mLineNumber;
        *terminated = true;
        if (carrying) {
            mCarry.append(begin, length);
            *line = QByteArrayView(mCarry);
        } else {
            *line = QByteArrayView(begin, length);
        }
        *tooLong = line->size() > maxLength;
        return true;
    }
}

namespace {

// Bytes are looked at in blocks of this many, in loops of a fixed count the compiler vectorises.
constexpr qsizetype kScanBlock = 128;  // the LF count of a block fits a byte

// The length of the longest start of `bytes` in which every CR is followed by LF and every LF
// follows a CR (a CR LF may not be cut by the end), and the number of LFs in it. `bytes` starts at
// a line's beginning, so a leading LF is another line end.
qsizetype CrLfClean(const char* bytes, qsizetype size, qsizetype* lineFeeds) {
    *lineFeeds = 0;
    if (size == 0 || bytes[0] == '\n') return 0;
    // Pair (i, i + 1) is clean when bytes[i] is CR exactly when bytes[i + 1] is LF.
    qsizetype i = 0;
    for (; i + kScanBlock < size; i += kScanBlock) {
        unsigned char bad = 0;
        unsigned char feeds = 0;
        for (qsizetype j = 0; j < kScanBlock; ++j) {
            const unsigned char lf = bytes[i + j + 1] == '\n';
            bad |= static_cast<unsigned char>((bytes[i + j] == '\r') ^ lf);
            feeds += lf;
        }
        if (bad) break;
        *lineFeeds += feeds;
    }
    for (; i + 1 < size; ++i) {
        const bool lf = bytes[i + 1] == '\n';
        if ((bytes[i] == '\r') != lf) return i + 1;
        *lineFeeds += lf;
    }
    return size;
}

}  // namespace

bool PlanLineReader::TakeCrLfLines(qsizetype maxBytes, QByteArrayView* span) {
    if (mPos >= mBuffer.size() && !Fill()) return false;
    const char* begin = mBuffer.constData() + mPos;
    // Up to the last line end in the clean part: whole CR LF lines only (the bytes after that line
    // end hold no LF, so the clean part's count is the span's).
    qsizetype lineFeeds = 0;
    qsizetype length = CrLfClean(begin, std::min<qsizetype>(maxBytes, mBuffer.size() - mPos), &lineFeeds);
    while (length > 0 && begin[length - 1] != '\n')
        --length;
    if (length == 0) return false;
    *span = QByteArrayView(begin, length);
    mPos += length;
    mLineNumber += static_cast<int>(lineFeeds);
    return true;
}

namespace PlanCut {

namespace {

QString TooLong(int lineNumber, const QString& fileName) {
    return QStringLiteral("プログラムファイルの%1行目が長すぎて、プログラムホルダに入りません。 ")
               .arg(lineNumber) +
           fileName;
}

// The refusal of the program file check, with the file named.
[[noreturn]] void Refuse(const ProgramFile::Check& check, const QString& fileName) {
    throw PlanFileRefused(check.Message() + QLatin1Char(' ') + fileName);
}

// The piece name base: the title without its last four characters (an extension such as ".csv").
QString PieceBase(const QString& fileName, const QString& pieceFolder) {
    QString title = FileTitleOf(QDir::toNativeSeparators(fileName));
    if (title.size() >= 5) title.chop(4);
    QString folder = pieceFolder;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder + title;
}

void WritePiece(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        throw AppError(ErrNo::PathNotFound, f.errorString());
}

// The section header of a program file, which the transfer leaves out.
bool IsHeader(const PlanLineReader& reader, QByteArrayView line) {
    return reader.LineNumber() == 1 && line.contains(QByteArrayView("[Plan]"));
}

}  // namespace

QString ByteName(char byte) {
    return QStringLiteral("0x%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'));
}

QStringList Cut(const QString& fileName, const QString& pieceFolder) {
    // First the program text's size as it would go on the wire, stopping as soon as it is known to
    // be over the threshold: a small file is used as it is.
    {
        PlanLineReader reader(fileName);
        QByteArrayView line;
        bool terminated = false;
        bool tooLong = false;
        qint64 size = 0;
        ProgramFile::Check check;
        while (size <= kSplitThreshold && reader.Next(&line, &terminated, kPieceLimit, &tooLong)) {
            if (tooLong) throw PlanFileRefused(TooLong(reader.LineNumber(), fileName));
            if (!check.Line(line, reader.LineNumber())) Refuse(check, fileName);
            if (IsHeader(reader, line)) continue;
            size += line.size() + (terminated ? 2 : 0);
        }
        if (size <= kSplitThreshold) {
            if (!check.End()) Refuse(check, fileName);
            return QStringList{fileName};
        }
    }

    const QString base = PieceBase(fileName, pieceFolder);
    QStringList pieces;
    QByteArray piece;
    piece.reserve(kPieceLimit + kEndLine.size() + 2);
    bool pieceHasProgram = false;
    auto closePiece = [&](bool last) {
        if (!last) piece += kEndLine + kLineEnd;
        const QString name = base + QString::number(pieces.size()) + QStringLiteral(".tmp");
        WritePiece(name, piece);
        pieces << name;
        piece.resize(0);  // keeps the buffer for the next piece
        pieceHasProgram = false;
    };

    // Every line is checked before the first piece is sent (the run starts after the cut).
    ProgramFile::Check check;
    PlanLineReader reader(fileName);
    QByteArrayView line;
    bool terminated = false;
    bool tooLong = false;
    for (;;) {
        // Runs of CR LF lines that fit the piece go in whole; the line that does not fit, and any
        // line with another line end or across a read chunk, goes the one-line way below.
        QByteArrayView span;
        const int spanLine = reader.LineNumber() + 1;
        if (reader.LineNumber() > 0 && reader.TakeCrLfLines(kPieceLimit - 1 - piece.size(), &span)) {
            if (!check.Lines(span, spanLine)) Refuse(check, fileName);
            piece.append(span.data(), span.size());
            pieceHasProgram = true;
            continue;
        }
        if (!reader.Next(&line, &terminated, kPieceLimit, &tooLong)) break;
        if (tooLong) throw PlanFileRefused(TooLong(reader.LineNumber(), fileName));
        if (!check.Line(line, reader.LineNumber())) Refuse(check, fileName);
        const qsizetype need = line.size() + 2;
        if (piece.size() + need >= kPieceLimit) {
            if (!pieceHasProgram) throw PlanFileRefused(TooLong(reader.LineNumber(), fileName));
            closePiece(false);
            piece += kContinueLine + kLineEnd;
            if (piece.size() + need >= kPieceLimit)
                throw PlanFileRefused(TooLong(reader.LineNumber(), fileName));
        }
        piece.append(line.data(), line.size()).append("\r\n", 2);
        // The "[Plan]" line goes into piece 0 like any other line; the transfer leaves it out.
        if (!IsHeader(reader, line)) pieceHasProgram = true;
    }
    closePiece(true);
    return pieces;
}

QByteArray WireText(const QString& fileName) {
    PlanLineReader reader(fileName);
    ProgramFile::Check check;
    QByteArray text;
    QByteArrayView line;
    bool terminated = false;
    bool tooLong = false;
    while (reader.Next(&line, &terminated, INT_MAX, &tooLong)) {
        if (!check.Line(line, reader.LineNumber())) Refuse(check, fileName);
        if (IsHeader(reader, line)) continue;
        text.append(line.data(), line.size());
        if (terminated) text += kLineEnd;
    }
    return text;
}

}  // namespace PlanCut
