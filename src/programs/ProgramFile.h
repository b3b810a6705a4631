#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Program files ("[Plan]" first, Shift-JIS with CR LF) and the checks a program passes before it
// is written into a holder, without a grid: the main window (through its program grid) and
// qx742ctl read, show and check a program alike.
namespace ProgramFile {

// The first line of a program file.
QByteArray Heading();

// The check of a program file that every way of using one makes (opening it, writing it with
// qx742ctl, running it in pieces), so that a file gets one verdict and one message everywhere.
// Lines are given in file order, without their line end (CR LF, LF and CR all end a line). A first
// line holding "[Plan]" is the heading. A line is refused for a control byte (below space but tab,
// or DEL: on the wire Ctrl-Z ends a holder's text early and the rest would run as commands), a
// byte Shift-JIS does not hold (0x80, 0xA0, 0xFD-0xFF, a lead byte without its second byte), a
// count of fields other than nine, or a character other than ASCII in a field its code uses (the
// controller takes those fields byte for byte; a file in UTF-8 would store garbage). A file without
// a program line is refused at its end.
class Check {
public:
    // False at the first line refused; ProblemLine and Message then tell which and why.
    bool Line(QByteArrayView line, int lineNumber);
    // A run of whole lines each ended by CR LF (the last one included), the first being firstLine.
    bool Lines(QByteArrayView lines, int firstLine);
    // At the end of the file: false when it held no program line.
    bool End();

    bool Failed() const { return mProblemLine > 0; }
    int ProblemLine() const { return mProblemLine; }
    // The message without a status mark, e.g. "プログラム・ファイルの3行目に使用できない文字（0x80）…".
    const QString& Message() const { return mMessage; }

private:
    bool Refuse(int lineNumber, const QString& message);
    int mProgramLines = 0;
    int mProblemLine = 0;
    QString mMessage;
};

// A program file read whole for the grid and for qx742ctl: the program below its heading, or the
// check's refusal (then program is empty).
struct Reading {
    QString program;      // the lines, nine fields each, every one ended by CR LF
    int problemLine = 0;  // the file's line the check refused (-1: no program line at all)
    QString problem;      // the check's message
    bool Whole() const { return problem.isEmpty(); }
};
Reading Read(const QByteArray& bytes);

// The lines of a program text as the program grid shows them: parsed as CTranslator742 parses them,
// numbered 1, 2, ... and emptied in the fields their code does not use (the grey cells). Nine
// fields a line.
QList<QStringList> ShownLines(const QString& program);
// Lines as program text: fields joined by ",", every line ended by CR LF.
QString Join(const QList<QStringList>& lines);

// An arc line (code G02 or G03) that the controller cannot run: not exactly two of X, Y and Z
// given, no radius or centre, or a centre on an axis that does not move. True with the column to
// correct and the message.
bool ArcFault(const QStringList& fields, int& iErrCol, QString& sErrMsg);
// The first cell a line cannot hold (CellProblem): such a program cannot be saved or written. Lines and
// columns count from 0.
bool FindBadCell(const QList<QStringList>& lines, int& iLine, int& iCol, QString& sErrMsg);
// The first fault that stops a write, as the main window checks its rows: a bad cell in any line,
// then an arc fault.
bool FindFault(const QList<QStringList>& lines, int& iLine, int& iCol, QString& sErrMsg);

// The problem of one cell text in a field of a line with this code (columns from 0): what
// CPlanGrid::CellTextProblem says, or a character other than ASCII in a field the code uses.
QString CellProblem(const QString& code, int col, const QString& text);

// Holder size limit in bytes by program number 1..16.
qint64 SizeLimit(int planNumber);
// "#,##0": thousands separated by commas.
QString FormatThousands(qint64 n);
// The message of a program larger than its holder takes.
QString SizeMessage(qint64 length, qint64 limit);

}  // namespace ProgramFile
