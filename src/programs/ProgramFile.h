#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Program files ("[Plan]" first, Shift-JIS with CR LF) and the checks a program passes before it
// is written into a holder, without a grid: the main window (through its program grid) and
// qx742ctl read, show and check a program alike.
namespace ProgramFile {

// The first line of a program file.
QByteArray Heading();

// What a program file holds below its first line. Files from other editors end their lines in LF
// alone, and a last line may lack its end: every line is taken, and a line of the wrong shape is
// taken with what it holds (padded or cut to nine fields) rather than ending the program there.
// A file with a control byte (PlanCut::FindControlByte) is refused whole.
struct Reading {
    QString program;       // the lines, nine fields each, every one ended by CR LF
    int problemLine = 0;   // the file's line of the control byte, or of the first line not of nine fields
    QString problemText;   // that line, or the byte ("0x1a")
    bool refused = false;  // a control byte: program is empty
    bool Whole() const { return !refused && problemLine == 0; }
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
// The first cell a line cannot hold (CPlanGrid::CellTextProblem): such a program cannot be saved
// or written. Lines and columns count from 0.
bool FindBadCell(const QList<QStringList>& lines, int& iLine, int& iCol, QString& sErrMsg);
// The first fault that stops a write, as the main window checks its rows: a bad cell in any line,
// then an arc fault.
bool FindFault(const QList<QStringList>& lines, int& iLine, int& iCol, QString& sErrMsg);

// The messages of a file that cannot be taken whole: a control byte on a line of the file ("0x1a"),
// or a line of the file that does not hold nine fields.
QString ControlByteMessage(int line, const QString& byte);
QString BadLineMessage(int line, const QString& text);

// Holder size limit in bytes by program number 1..16.
qint64 SizeLimit(int planNumber);
// "#,##0": thousands separated by commas.
QString FormatThousands(qint64 n);
// The message of a program larger than its holder takes.
QString SizeMessage(qint64 length, qint64 limit);

}  // namespace ProgramFile
