/*
 * Reads and changes .xlsx workbooks through libzip. Each needed entry is parsed into a small Node
 * tree, and relationship parts are followed from _rels/.rels to the workbook and on to its active
 * worksheet. WriteRowAtActiveCell refuses a missing, locked or read-only file, writes numbers at
 * the active cell, moves the selection one row down, asks for recalculation on load and drops the
 * calculation chain when a formula was overwritten. Changes are only staged by AddEntry until
 * CloseZip; a ZipPtr dropped by an exception discards them. CreateNew writes a minimal one-sheet
 * book.
 */
#include "platform/XlsxBook.h"

#include <zip.h>

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <memory>

#include "platform/AppError.h"

namespace Xlsx {
namespace {

// The sheet's limits of rows and columns: ParseCellRef refuses references beyond them, and a write
// whose next row or last column would pass them is refused.
constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;
constexpr int kLettersInAlphabet = 26;

const QString kDescNotWorkbook = QStringLiteral("ブックとして読めないファイルです。");
const QString kDescNotFound = QStringLiteral("ブックが見つかりません。");
const QString kDescReadOnly =
    QStringLiteral("ブックは読み取り専用です。書き込みを許可してから再実行してください。");
const QString kDescSharedFormula = QStringLiteral(
    "書き込み先のセルに他のセルと共有された数式があるため、書き込めません。別のセルを選んでください。");
const QString kDescLocked = QStringLiteral("ブックは他のプログラムで開かれています。閉じてから再実行してください。");
const QString kDescWrite = QStringLiteral("ブックを書き込めません。");
const QString kDescNoWorksheet = QStringLiteral("作業中のシートがワークシートではありません。");
const QString kDescSheetFull = QStringLiteral("作業中のセルの位置にはこれ以上書き込めません。");

// What happened, in the operator's words, and to which file (on a line of its own, so that a
// message box does not break the path). The libraries' own texts (English, about archive entries)
// tell the operator nothing and are left out.
[[noreturn]] void Fail(int number, const QString& description, const QString& path) {
    throw AppError(number, description + QStringLiteral("\r\n") + QDir::toNativeSeparators(path));
}

// A workbook deleted or moved since it was chosen is not "unreadable".
void RefuseMissing(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) Fail(kErrNotFound, kDescNotFound, path);
    // A path that exists but is a folder or another non-file is reported as not a workbook rather
    // than as missing.
    if (!info.isFile()) Fail(kErrNotWorkbook, kDescNotWorkbook, path);
}

// --- Zip archive

struct ZipCloser {
    // zip_discard drops the archive and every staged change without writing, so an exception
    // between OpenZip and CloseZip leaves the file on disk as it was.
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// failure chooses the error when the archive cannot be opened: readers report an unreadable book,
// while CreateNew passes kErrWrite to report a write failure.
ZipPtr OpenZip(const QString& path, int flags, int failure = kErrNotWorkbook) {
    int error = 0;
    // encodeName gives the path in the file system's encoding, since libzip takes a byte path.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), flags, &error);
    if (!z) Fail(failure, failure == kErrNotWorkbook ? kDescNotWorkbook : kDescWrite, path);
    return ZipPtr(z);
}

// Null when the archive has no such entry.
bool ReadEntry(zip_t* z, const QString& name, QByteArray* data) {
    zip_stat_t st;
    const QByteArray n = name.toUtf8();
    // An entry whose size the archive does not report is treated as absent.
    if (zip_stat(z, n.constData(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    zip_file_t* f = zip_fopen(z, n.constData(), 0);
    if (!f) return false;
    data->resize(qsizetype(st.size));
    const zip_int64_t got = zip_fread(f, data->data(), st.size);
    zip_fclose(f);
    // A short read, fewer bytes than the stated size, returns false like a missing entry.
    return got == zip_int64_t(st.size);
}

QByteArray MustRead(zip_t* z, const QString& name, const QString& path) {
    QByteArray data;
    // Any absent or short entry makes the whole file count as unreadable.
    if (!ReadEntry(z, name, &data)) Fail(kErrNotWorkbook, kDescNotWorkbook, path);
    return data;
}

// --- A small XML tree that writes back what it read (prefixes, declarations, comments)

struct Node {
    // One node of the parsed tree: only elements use name, attributes and children; text, CDATA
    // and comments keep their content in text, and an instruction keeps its target in name and its
    // data in text.
    enum Kind { Element, Text, CData, Comment, Instruction } kind = Element;
    QString name;  // qualified name of an element, target of an instruction
    QXmlStreamAttributes attrs;
    QString text;
    std::vector<Node> children;

    // Without a colon indexOf gives -1 and mid(0) returns the whole name.
    QString Local() const { return name.mid(name.indexOf(QLatin1Char(':')) + 1); }
    QString Prefix() const {
        const int colon = name.indexOf(QLatin1Char(':'));
        // The prefix keeps its colon, so NewElement can join it directly to a local name.
        return colon < 0 ? QString() : name.left(colon + 1);
    }
    QString Attr(const QString& qname) const { return attrs.value(qname).toString(); }
    bool HasAttr(const QString& qname) const { return attrs.hasAttribute(qname); }
    // Replacing in place keeps the attribute's position, so a rewritten element keeps its
    // attribute order.
    void SetAttr(const QString& qname, const QString& value) {
        for (auto& a : attrs)
            if (a.qualifiedName() == qname) {
                a = QXmlStreamAttribute(qname, value);
                return;
            }
        attrs.append(qname, value);
    }
    void RemoveAttr(const QString& qname) {
        for (qsizetype i = 0; i < attrs.size(); ++i)
            if (attrs[i].qualifiedName() == qname) {
                attrs.remove(i);
                return;
            }
    }
    // Matches by local name only, whatever prefix the part uses; the first such element is
    // returned.
    Node* Child(const QString& local) {
        for (auto& c : children)
            if (c.kind == Element && c.Local() == local) return &c;
        return nullptr;
    }
    const Node* Child(const QString& local) const { return const_cast<Node*>(this)->Child(local); }
    // An attribute by its local name whatever its prefix (the relationship id "r:id").
    QString PrefixedAttr(const QString& local) const {
        for (const auto& a : attrs) {
            const QString q = a.qualifiedName().toString();
            // Namespace declarations such as xmlns:r are skipped so that a prefix's declaration is
            // not taken for the attribute itself.
            if (q.endsWith(QLatin1Char(':') + local) && !q.startsWith(QLatin1String("xmlns"))) return a.value().toString();
        }
        return QString();
    }
};

// A parsed part: the declaration's version and standalone flag, the comments and instructions
// before the root, and the root element.
struct Document {
    QString version = QStringLiteral("1.0");
    bool standalone = true;
    std::vector<Node> prolog;  // comments and instructions before the root
    Node root;
};

Document ParseXml(const QByteArray& data, const QString& path) {
    QXmlStreamReader r(data);
    // Namespace processing is off so qualified names stay as written (e.g. x:row) and WriteNode
    // reproduces them; elements are matched by local name instead.
    r.setNamespaceProcessing(false);
    Document doc;
    // Pointers into children vectors stay valid because children are added only to the innermost
    // open element, none of whose existing children is on the stack.
    std::vector<Node*> stack;
    bool haveRoot = false;
    auto add = [&](Node n) {
        if (stack.empty()) {
            doc.prolog.push_back(std::move(n));
        } else {
            stack.back()->children.push_back(std::move(n));
        }
    };
    while (!r.atEnd()) {
        switch (r.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (!r.documentVersion().isEmpty()) doc.version = r.documentVersion().toString();
                doc.standalone = r.isStandaloneDocument();
                break;
            case QXmlStreamReader::StartElement: {
                Node n;
                n.name = r.qualifiedName().toString();
                n.attrs = r.attributes();
                // Without namespace processing the declarations are not attributes: keep them.
                for (const auto& d : r.namespaceDeclarations()) {
                    const QString q = d.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                           : QStringLiteral("xmlns:") + d.prefix().toString();
                    // The declarations become xmlns attributes placed before the element's other
                    // attributes, which WriteNode writes back unchanged.
                    n.attrs.prepend(QXmlStreamAttribute(q, d.namespaceUri().toString()));
                }
                if (stack.empty()) {
                    // A second top-level element is refused as not a well-formed part.
                    if (haveRoot) Fail(kErrNotWorkbook, kDescNotWorkbook, path);
                    haveRoot = true;
                    doc.root = std::move(n);
                    stack.push_back(&doc.root);
                } else {
                    stack.back()->children.push_back(std::move(n));
                    stack.push_back(&stack.back()->children.back());
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                stack.pop_back();
                break;
            case QXmlStreamReader::Characters: {
                if (stack.empty()) break;  // whitespace around the root
                Node n;
                n.kind = r.isCDATA() ? Node::CData : Node::Text;
                n.text = r.text().toString();
                add(std::move(n));
                break;
            }
            case QXmlStreamReader::Comment: {
                Node n;
                n.kind = Node::Comment;
                n.text = r.text().toString();
                add(std::move(n));
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                Node n;
                n.kind = Node::Instruction;
                n.name = r.processingInstructionTarget().toString();
                n.text = r.processingInstructionData().toString();
                add(std::move(n));
                break;
            }
            default:
                break;
        }
    }
    // An XML error or a part without any element fails the same way as a missing entry.
    if (r.hasError() || !haveRoot) Fail(kErrNotWorkbook, kDescNotWorkbook, path);
    return doc;
}

Document ReadPart(zip_t* z, const QString& part, const QString& path) {
    return ParseXml(MustRead(z, part, path), path);
}

// Writes a node and, for an element, its whole subtree in document order, with attributes in their
// stored order.
void WriteNode(QXmlStreamWriter& w, const Node& n) {
    switch (n.kind) {
        case Node::Element:
            w.writeStartElement(n.name);
            for (const auto& a : n.attrs)
                w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            for (const auto& c : n.children)
                WriteNode(w, c);
            w.writeEndElement();
            break;
        case Node::Text:
            w.writeCharacters(n.text);
            break;
        case Node::CData:
            w.writeCDATA(n.text);
            break;
        case Node::Comment:
            w.writeComment(n.text);
            break;
        case Node::Instruction:
            w.writeProcessingInstruction(n.name, n.text);
            break;
    }
}

QByteArray WriteXml(const Document& doc) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    // No auto-formatting: the only whitespace written is what was read as text nodes.
    w.setAutoFormatting(false);
    // The declaration's version and standalone flag are those read from the part.
    w.writeStartDocument(doc.version, doc.standalone);
    for (const auto& n : doc.prolog)
        WriteNode(w, n);
    WriteNode(w, doc.root);
    w.writeEndDocument();
    return out;
}

// prefix includes its colon, as Prefix() returns it, so new elements share the prefix of the part
// they are added to.
Node NewElement(const QString& prefix, const QString& local) {
    Node n;
    n.name = prefix + local;
    return n;
}

// --- Package parts

// "a/b/../c.xml" -> "a/c.xml"; an absolute target is taken from the package root.
QString ResolvePart(const QString& baseDir, const QString& target) {
    // Empty and "." segments are dropped and ".." at the root is ignored, e.g. base "xl/" with
    // target "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : baseDir + target;
    QStringList out;
    for (const QString& seg : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (seg == QLatin1String(".")) continue;
        if (seg == QLatin1String("..")) {
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << seg;
    }
    return out.join(QLatin1Char('/'));
}

QString DirOfPart(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    // Keeps the trailing slash so a target can be appended; a part at the package root gives an
    // empty folder.
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString RelsOfPart(const QString& part) {
    // e.g. xl/workbook.xml gives xl/_rels/workbook.xml.rels, and a part at the root gives _rels/
    // followed by its name and .rels.
    return DirOfPart(part) + QStringLiteral("_rels/") + part.mid(part.lastIndexOf(QLatin1Char('/')) + 1) +
           QStringLiteral(".rels");
}

// Target of the relationship chosen by id or by a type ending; empty when none.
QString RelTarget(const Document& rels, const QString& id, const QString& typeEnding) {
    for (const auto& c : rels.root.children) {
        if (c.kind != Node::Element || c.Local() != QLatin1String("Relationship")) continue;
        // An id, when given, is the only criterion and the type ending is then ignored; the first
        // matching Relationship wins.
        if (!id.isEmpty() ? c.Attr(QStringLiteral("Id")) == id
                          : c.Attr(QStringLiteral("Type")).endsWith(typeEnding))
            return c.Attr(QStringLiteral("Target"));
    }
    return QString();
}

// The entry name of the active worksheet, and that of the workbook part.
QString ActiveSheetPart(zip_t* z, const QString& path, QString* bookPart = nullptr) {
    // The root relationships name the workbook part by its officeDocument type; its target is
    // resolved from the package root.
    const Document rootRels = ReadPart(z, QStringLiteral("_rels/.rels"), path);
    const QString book = ResolvePart(QString(), RelTarget(rootRels, QString(), QStringLiteral("/officeDocument")));
    if (book.isEmpty()) Fail(kErrNotWorkbook, kDescNotWorkbook, path);
    if (bookPart) *bookPart = book;
    Document wb = ReadPart(z, book, path);
    const Document wbRels = ReadPart(z, RelsOfPart(book), path);

    // A book without bookViews or activeTab has tab 0 active; toInt also gives 0 for a non-numeric
    // value.
    int activeTab = 0;
    if (Node* views = wb.root.Child(QStringLiteral("bookViews")))
        if (Node* view = views->Child(QStringLiteral("workbookView")))
            activeTab = view->Attr(QStringLiteral("activeTab")).toInt();
    // Sheets are listed in tab order, so activeTab indexes this list.
    Node* sheets = wb.root.Child(QStringLiteral("sheets"));
    std::vector<const Node*> list;
    if (sheets)
        for (const auto& c : sheets->children)
            if (c.kind == Node::Element && c.Local() == QLatin1String("sheet")) list.push_back(&c);
    if (list.empty()) Fail(kErrNotWorkbook, kDescNotWorkbook, path);
    // An activeTab outside the listed sheets falls back to the first sheet rather than failing.
    if (activeTab < 0 || activeTab >= int(list.size())) activeTab = 0;

    // The sheet's relationship id (r:id, whatever its prefix) selects the relationship in the
    // workbook's rels part.
    const QString rid = list[size_t(activeTab)]->PrefixedAttr(QStringLiteral("id"));
    for (const auto& c : wbRels.root.children) {
        if (c.kind != Node::Element || c.Attr(QStringLiteral("Id")) != rid) continue;
        // A chart sheet or another non-worksheet tab gets its own message.
        if (!c.Attr(QStringLiteral("Type")).endsWith(QLatin1String("/worksheet")))
            Fail(kErrNotWorkbook, kDescNoWorksheet, path);
        return ResolvePart(DirOfPart(book), c.Attr(QStringLiteral("Target")));
    }
    // No relationship carries the sheet's id.
    Fail(kErrNotWorkbook, kDescNotWorkbook, path);
}

// --- The worksheet's selection and cells

struct SelectionAt {
    // Either may be null: no sheetView was found, or the sheetView holds no selection.
    Node* sheetView = nullptr;
    Node* selection = nullptr;
};

SelectionAt FindSelection(Node& ws) {
    SelectionAt at;
    Node* views = ws.Child(QStringLiteral("sheetViews"));
    if (!views) return at;
    at.sheetView = views->Child(QStringLiteral("sheetView"));
    if (!at.sheetView) return at;
    // With split panes each pane has its own selection; the active pane's is the one that counts.
    QString pane = QStringLiteral("topLeft");
    // The active pane defaults to topLeft, which is also the pane of a selection without a pane
    // attribute.
    if (Node* p = at.sheetView->Child(QStringLiteral("pane")))
        if (p->HasAttr(QStringLiteral("activePane"))) pane = p->Attr(QStringLiteral("activePane"));
    for (auto& c : at.sheetView->children) {
        if (c.kind != Node::Element || c.Local() != QLatin1String("selection")) continue;
        const QString own = c.HasAttr(QStringLiteral("pane")) ? c.Attr(QStringLiteral("pane")) : QStringLiteral("topLeft");
        if (own == pane) {
            at.selection = &c;
            return at;
        }
        // Without a selection for the active pane, the first selection found is used.
        if (!at.selection) at.selection = &c;
    }
    return at;
}

// Gives a default-constructed CellRef when there is no selection or neither activeCell nor sqref
// parses.
CellRef ActiveCellOf(Node& ws) {
    const SelectionAt at = FindSelection(ws);
    CellRef cell;
    if (!at.selection) return cell;
    if (ParseCellRef(at.selection->Attr(QStringLiteral("activeCell")), &cell)) return cell;
    // A selection without its active cell starts at its first range's first cell.
    const QString sqref = at.selection->Attr(QStringLiteral("sqref")).section(QLatin1Char(' '), 0, 0);
    // e.g. sqref "B2:D4 F6" gives B2.
    if (ParseCellRef(sqref.section(QLatin1Char(':'), 0, 0), &cell)) return cell;
    return CellRef{};
}

// Index of the first child element with one of these local names, or the end when none exists; new
// elements are inserted there to keep the schema's order.
int IndexOfFirst(const Node& parent, const QStringList& locals) {
    for (size_t i = 0; i < parent.children.size(); ++i) {
        const Node& c = parent.children[i];
        if (c.kind == Node::Element && locals.contains(c.Local())) return int(i);
    }
    return int(parent.children.size());
}

// Makes the given cell the sheet's only selected cell, creating sheetViews, sheetView or selection
// where missing.
void MoveSelection(Node& ws, const CellRef& to) {
    const QString name = CellName(to);
    SelectionAt at = FindSelection(ws);
    const QString prefix = ws.Prefix();
    if (!at.sheetView) {
        Node views = NewElement(prefix, QStringLiteral("sheetViews"));
        Node view = NewElement(prefix, QStringLiteral("sheetView"));
        view.SetAttr(QStringLiteral("workbookViewId"), QStringLiteral("0"));
        views.children.push_back(view);
        // Schema order: sheetPr, dimension, sheetViews, then the rest.
        const int pos = IndexOfFirst(ws, {QStringLiteral("sheetFormatPr"), QStringLiteral("cols"),
                                          QStringLiteral("sheetData")});
        ws.children.insert(ws.children.begin() + pos, views);
        // Searched again because the insertion may have moved elements, leaving the pointers found
        // before stale.
        at = FindSelection(ws);
    }
    if (!at.selection) {
        Node sel = NewElement(prefix, QStringLiteral("selection"));
        // A new selection takes the active pane's name so FindSelection picks it for that pane.
        if (Node* p = at.sheetView->Child(QStringLiteral("pane")))
            if (p->HasAttr(QStringLiteral("activePane"))) sel.SetAttr(QStringLiteral("pane"), p->Attr(QStringLiteral("activePane")));
        // After the pane and any other selection, before pivot selections and extensions.
        const int pos = IndexOfFirst(*at.sheetView, {QStringLiteral("pivotSelection"), QStringLiteral("extLst")});
        at.sheetView->children.insert(at.sheetView->children.begin() + pos, sel);
        at = FindSelection(ws);
    }
    // Active cell and range both become the single target cell.
    at.selection->SetAttr(QStringLiteral("activeCell"), name);
    at.selection->SetAttr(QStringLiteral("sqref"), name);
    // The range's own index of the active cell would point outside the new one-cell range.
    at.selection->RemoveAttr(QStringLiteral("activeCellId"));
}

QString NumberText(double v) {
    // The shortest text that reads back as the same double, e.g. 0.1 gives "0.1" rather than
    // seventeen digits.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Cells and rows may leave out their positions (they follow the previous one): make them explicit
// in the row being changed so that cells can be found and inserted in order. Answers whether a
// replaced cell held a formula.
bool WriteCells(Node& ws, const CellRef& at, const std::vector<double>& values, const QString& path) {
    // A worksheet without sheetData is refused as unreadable.
    Node* data = ws.Child(QStringLiteral("sheetData"));
    if (!data) Fail(kErrNotWorkbook, kDescNotWorkbook, path);
    const QString prefix = data->Prefix();

    int rowNumber = 0;
    size_t insertAt = data->children.size();
    Node* row = nullptr;
    // Stops at the wanted row, or at the first row past it, where a new row will be inserted; if
    // neither is found the new row goes at the end.
    for (size_t i = 0; i < data->children.size(); ++i) {
        Node& c = data->children[i];
        if (c.kind != Node::Element || c.Local() != QLatin1String("row")) continue;
        bool ok = false;
        const int r = c.Attr(QStringLiteral("r")).toInt(&ok);
        rowNumber = ok ? r : rowNumber + 1;
        if (rowNumber == at.row) {
            row = &c;
            break;
        }
        if (rowNumber > at.row) {
            insertAt = i;
            break;
        }
    }
    if (!row) {
        Node n = NewElement(prefix, QStringLiteral("row"));
        n.SetAttr(QStringLiteral("r"), QString::number(at.row));
        data->children.insert(data->children.begin() + qsizetype(insertAt), n);
        // The pointer is taken after the insertion, which may have moved the row elements.
        row = &data->children[insertAt];
    }
    // A found row may have had an implicit position; it is stated from now on.
    row->SetAttr(QStringLiteral("r"), QString::number(at.row));
    row->RemoveAttr(QStringLiteral("spans"));  // an optional hint that may no longer cover the row

    // Every cell of the row gets an explicit reference, counting on from the previous cell when
    // one is missing, so the search below can compare columns.
    int colNumber = 0;
    for (auto& c : row->children) {
        if (c.kind != Node::Element || c.Local() != QLatin1String("c")) continue;
        CellRef ref;
        colNumber = ParseCellRef(c.Attr(QStringLiteral("r")), &ref) ? ref.col : colNumber + 1;
        c.SetAttr(QStringLiteral("r"), CellName({at.row, colNumber}));
    }
    bool formulaReplaced = false;
    for (size_t k = 0; k < values.size(); ++k) {
        // Consecutive values go to consecutive columns from the active cell, e.g. three values at
        // C4 fill C4, D4 and E4.
        const CellRef target{at.row, at.col + int(k)};
        Node cell = NewElement(prefix, QStringLiteral("c"));
        cell.SetAttr(QStringLiteral("r"), CellName(target));
        Node v = NewElement(prefix, QStringLiteral("v"));
        // The new cell has no t attribute, so its value is read as a number.
        Node t;
        t.kind = Node::Text;
        t.text = NumberText(values[k]);
        v.children.push_back(t);
        cell.children.push_back(v);
        // The position defaults to the row's end; the first cell with a higher column marks the
        // insertion point, which keeps cells in column order.
        size_t pos = row->children.size();
        bool replaced = false;
        for (size_t i = 0; i < row->children.size(); ++i) {
            Node& c = row->children[i];
            if (c.kind != Node::Element || c.Local() != QLatin1String("c")) continue;
            CellRef ref;
            ParseCellRef(c.Attr(QStringLiteral("r")), &ref);
            if (ref.col == target.col) {
                if (const Node* f = c.Child(QStringLiteral("f"))) {
                    // The first cell of a shared formula holds it for the others: without it they
                    // would have none, and the file would be damaged.
                    if (f->Attr(QStringLiteral("t")) == QLatin1String("shared") &&
                        f->HasAttr(QStringLiteral("ref")))
                        Fail(kErrWrite, kDescSharedFormula, path);
                    // Any other formula, including a dependent cell of a shared formula, may be
                    // overwritten; the caller is then told to drop the calculation chain.
                    formulaReplaced = true;
                }
                // The cell's format stays; its value, type and formula are replaced.
                if (c.HasAttr(QStringLiteral("s"))) cell.SetAttr(QStringLiteral("s"), c.Attr(QStringLiteral("s")));
                // The new cell replaces the whole element, so a t attribute and any inline string
                // go with the old value.
                c = cell;
                replaced = true;
                break;
            }
            if (ref.col > target.col) {
                pos = i;
                break;
            }
        }
        if (!replaced) row->children.insert(row->children.begin() + qsizetype(pos), cell);
    }

    // The used range, when the sheet states it, grows to take the new cells.
    if (Node* dim = ws.Child(QStringLiteral("dimension"))) {
        const QString ref = dim->Attr(QStringLiteral("ref"));
        CellRef first, last;
        const bool ok = ParseCellRef(ref.section(QLatin1Char(':'), 0, 0), &first) &&
                        ParseCellRef(ref.section(QLatin1Char(':'), -1, -1), &last);
        // A dimension that does not parse is replaced by the written range alone.
        const CellRef lo{ok ? std::min(first.row, at.row) : at.row, ok ? std::min(first.col, at.col) : at.col};
        const int endCol = at.col + int(values.size()) - 1;
        const CellRef hi{ok ? std::max(last.row, at.row) : at.row, ok ? std::max(last.col, endCol) : endCol};
        // e.g. ref A1:C3 with two values written at B5 becomes A1:C5; when lo and hi are the same
        // cell it is written without a colon.
        dim->SetAttr(QStringLiteral("ref"), lo == hi ? CellName(lo) : CellName(lo) + QLatin1Char(':') + CellName(hi));
    }
    return formulaReplaced;
}

void AddEntry(zip_t* z, const char* name, const QByteArray& data, const QString& path) {
    // The archive copies the buffer only when it is written: free it then.
    char* copy = static_cast<char*>(malloc(size_t(data.size())));
    memcpy(copy, data.constData(), size_t(data.size()));
    // The last argument 1 hands the copy to the source, which frees it once the data has been
    // used.
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    if (!src) {
        free(copy);
        Fail(kErrWrite, kDescWrite, path);
    }
    // ZIP_FL_OVERWRITE replaces an entry of the same name, which is how a changed part is staged.
    if (zip_file_add(z, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        // When adding fails the source is still ours and is freed here, the copy with it.
        zip_source_free(src);
        Fail(kErrWrite, kDescWrite, path);
    }
}

// The spreadsheet program works out every formula again when it opens the book: formulas that
// refer to the written cells would otherwise show their old results.
void RecalculateOnLoad(zip_t* z, const QString& book, const QString& path) {
    Document wb = ReadPart(z, book, path);
    // calcPr may already exist with other settings; only fullCalcOnLoad is set on it.
    Node* calc = wb.root.Child(QStringLiteral("calcPr"));
    if (!calc) {
        // Schema order: ... definedNames, calcPr, oleSize, customWorkbookViews, ... extLst.
        const int pos =
            IndexOfFirst(wb.root, {QStringLiteral("oleSize"), QStringLiteral("customWorkbookViews"),
                                   QStringLiteral("pivotCaches"), QStringLiteral("smartTagPr"),
                                   QStringLiteral("smartTagTypes"), QStringLiteral("webPublishing"),
                                   QStringLiteral("fileRecoveryPr"), QStringLiteral("webPublishObjects"),
                                   QStringLiteral("extLst")});
        wb.root.children.insert(wb.root.children.begin() + pos,
                                NewElement(wb.root.Prefix(), QStringLiteral("calcPr")));
        // Taken after the insertion so that the pointer refers to the inserted element.
        calc = &wb.root.children[size_t(pos)];
    }
    calc->SetAttr(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
    AddEntry(z, book.toUtf8().constData(), WriteXml(wb), path);
}

// The calculation chain lists the cells that hold formulas; one that names a cell without a formula
// makes the spreadsheet program report the book as damaged. It is optional: the part goes, with its
// relationship and its content type.
void DropCalcChain(zip_t* z, const QString& book, const QString& path) {
    const QString relsPart = RelsOfPart(book);
    Document rels = ReadPart(z, relsPart, path);
    QString chain;
    // Only the first calcChain relationship is removed; the loop ends right after the erase, so
    // the index is not used again.
    for (size_t i = 0; i < rels.root.children.size(); ++i) {
        const Node& c = rels.root.children[i];
        if (c.kind != Node::Element || !c.Attr(QStringLiteral("Type")).endsWith(QLatin1String("/calcChain")))
            continue;
        chain = ResolvePart(DirOfPart(book), c.Attr(QStringLiteral("Target")));
        rels.root.children.erase(rels.root.children.begin() + qsizetype(i));
        AddEntry(z, relsPart.toUtf8().constData(), WriteXml(rels), path);
        break;
    }
    if (chain.isEmpty()) return;
    // A chain part absent from the archive is no error; a deletion is only staged until CloseZip.
    const zip_int64_t index = zip_name_locate(z, chain.toUtf8().constData(), 0);
    if (index >= 0 && zip_delete(z, zip_uint64_t(index)) != 0) Fail(kErrWrite, kDescWrite, path);

    const QString typesPart = QStringLiteral("[Content_Types].xml");
    Document types = ReadPart(z, typesPart, path);
    auto& list = types.root.children;
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&chain](const Node& c) {
                                  // Part names compare without regard to case.
                                  return c.kind == Node::Element && c.Local() == QLatin1String("Override") &&
                                         c.Attr(QStringLiteral("PartName"))
                                                 .compare(QLatin1Char('/') + chain, Qt::CaseInsensitive) == 0;
                              }),
               list.end());
    // The content types part is staged again only if an Override for the chain was removed.
    if (list.size() != before) AddEntry(z, typesPart.toUtf8().constData(), WriteXml(types), path);
}

void CloseZip(ZipPtr& z, const QString& path) {
    // libzip writes a temporary file beside the archive and renames it over the old one.
    if (zip_close(z.get()) != 0) Fail(kErrWrite, kDescWrite, path);
    // After a successful close libzip has freed the handle, so it is released to keep ZipCloser
    // from discarding it; on failure the handle stays and is discarded.
    z.release();
}

// The fixed parts of a new book written by CreateNew: content types, relationships, a one-sheet
// workbook, minimal styles and an empty sheet with A1 selected.
const char kContentTypes[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";
const char kRootRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
const char kWorkbook[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<bookViews><workbookView activeTab="0"/></bookViews>)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
    R"(</workbook>)";
const char kWorkbookRels[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
const char kStyles[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";
const char kSheet[] =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"><selection activeCell="A1" sqref="A1"/></sheetView></sheetViews>)"
    R"(<sheetData/>)"
    R"(</worksheet>)";

}  // namespace

// Columns use letters as a bijective base 26 (1 is A, 26 is Z, 27 is AA): column 28, row 3 gives B
// from 27 % 26, then A from 27 / 26 = 1, so AB3.
QString CellName(const CellRef& cell) {
    QString letters;
    for (int c = cell.col; c > 0; c = (c - 1) / kLettersInAlphabet)
        letters.prepend(QChar(u'A' + (c - 1) % kLettersInAlphabet));
    return letters + QString::number(cell.row);
}

// Accepts only uppercase letters followed by digits without a leading zero, within the sheet's
// limits, e.g. "XFD1048576" parses while "A0", "a1" and "$A$1" do not.
bool ParseCellRef(const QString& text, CellRef* cell) {
    int i = 0;
    int col = 0;
    while (i < text.size() && text[i] >= u'A' && text[i] <= u'Z') {
        col = col * kLettersInAlphabet + (text[i].unicode() - u'A' + 1);
        // Checked after each letter so that a long run of letters cannot overflow.
        if (col > kMaxCols) return false;
        ++i;
    }
    // Letters are required, and so are digits after them.
    if (i == 0 || i == text.size()) return false;
    if (text[i] == u'0') return false;
    int row = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        row = row * 10 + (text[i].unicode() - u'0');
        if (row > kMaxRows) return false;
    }
    cell->row = row;
    cell->col = col;
    return true;
}

void CreateNew(const QString& path) {
    // A read-only file in the way is refused; an existing writable one is replaced whole, as
    // ZIP_TRUNCATE empties it.
    RefuseReadOnly(path);
    ZipPtr z = OpenZip(path, ZIP_CREATE | ZIP_TRUNCATE, kErrWrite);
    AddEntry(z.get(), "[Content_Types].xml", kContentTypes, path);
    AddEntry(z.get(), "_rels/.rels", kRootRels, path);
    AddEntry(z.get(), "xl/workbook.xml", kWorkbook, path);
    AddEntry(z.get(), "xl/_rels/workbook.xml.rels", kWorkbookRels, path);
    AddEntry(z.get(), "xl/styles.xml", kStyles, path);
    AddEntry(z.get(), "xl/worksheets/sheet1.xml", kSheet, path);
    CloseZip(z, path);
}

void Check(const QString& path) {
    RefuseMissing(path);
    // Opens the book as a write would, up to parsing the active worksheet, and throws when any of
    // those steps fails; ZIP_CHECKCONS adds libzip's consistency check of the archive.
    ZipPtr z = OpenZip(path, ZIP_RDONLY | ZIP_CHECKCONS);
    const QString sheet = ActiveSheetPart(z.get(), path);
    ReadPart(z.get(), sheet, path);
}

// Looks for a lock file beside the book, e.g. for "data.xlsx" it tries ".~lock.data.xlsx#",
// "~$data.xlsx" and "~$ta.xlsx"; the first one found is returned.
QString LockFileOf(const QString& path) {
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    const QString name = info.fileName();
    QStringList candidates{QStringLiteral(".~lock.") + name + QLatin1Char('#'), QStringLiteral("~$") + name};
    // Long names get their first two characters replaced by the mark instead.
    if (name.size() > 2) candidates << QStringLiteral("~$") + name.mid(2);
    for (const QString& c : candidates)
        if (QFileInfo::exists(dir.filePath(c))) return dir.filePath(c);
    return QString();
}

void RefuseLocked(const QString& path) {
    if (!LockFileOf(path).isEmpty()) Fail(kErrLocked, kDescLocked, path);
}

bool IsReadOnly(const QString& path) {
    const QFileInfo info(path);
    // The owner's write bit too: an administrator may write anything, but the file says no.
    return info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner));
}

void RefuseReadOnly(const QString& path) {
    if (IsReadOnly(path)) Fail(kErrReadOnly, kDescReadOnly, path);
}

// Reads without changing the file; a book without a usable selection gives a default-constructed
// cell.
CellRef ActiveCell(const QString& path) {
    RefuseMissing(path);
    ZipPtr z = OpenZip(path, ZIP_RDONLY | ZIP_CHECKCONS);
    const QString part = ActiveSheetPart(z.get(), path);
    Document ws = ReadPart(z.get(), part, path);
    return ActiveCellOf(ws.root);
}

// Lists the formula cells among count cells from the active cell rightwards, e.g. count 3 at B2
// looks at B2 to D2; rows and cells without positions are counted as in WriteCells.
QStringList FormulaCellsAtActiveCell(const QString& path, int count) {
    RefuseMissing(path);
    ZipPtr z = OpenZip(path, ZIP_RDONLY | ZIP_CHECKCONS);
    const QString part = ActiveSheetPart(z.get(), path);
    Document ws = ReadPart(z.get(), part, path);
    const CellRef at = ActiveCellOf(ws.root);
    QStringList found;
    const Node* data = ws.root.Child(QStringLiteral("sheetData"));
    if (!data) return found;
    // Rows and cells may leave out their positions: they follow the previous one.
    int rowNumber = 0;
    for (const Node& row : data->children) {
        if (row.kind != Node::Element || row.Local() != QLatin1String("row")) continue;
        bool ok = false;
        const int r = row.Attr(QStringLiteral("r")).toInt(&ok);
        rowNumber = ok ? r : rowNumber + 1;
        if (rowNumber != at.row) continue;
        int colNumber = 0;
        for (const Node& c : row.children) {
            if (c.kind != Node::Element || c.Local() != QLatin1String("c")) continue;
            CellRef ref;
            colNumber = ParseCellRef(c.Attr(QStringLiteral("r")), &ref) ? ref.col : colNumber + 1;
            if (colNumber >= at.col && colNumber < at.col + count && c.Child(QStringLiteral("f")))
                found << CellName({at.row, colNumber});
        }
        // Only the first row carrying the active cell's number is searched.
        break;
    }
    return found;
}

CellRef WriteRowAtActiveCell(const QString& path, const std::vector<double>& values) {
    RefuseMissing(path);
    RefuseLocked(path);
    RefuseReadOnly(path);
    // Opened without ZIP_RDONLY so that entries can be staged and CloseZip can rewrite the file.
    ZipPtr z = OpenZip(path, ZIP_CHECKCONS);
    QString book;
    const QString part = ActiveSheetPart(z.get(), path, &book);
    Document ws = ReadPart(z.get(), part, path);
    const CellRef at = ActiveCellOf(ws.root);
    // The row below must exist for the selection to move to, and the last value must fit within
    // the columns.
    if (at.row >= kMaxRows || at.col + int(values.size()) - 1 > kMaxCols) Fail(kErrWrite, kDescSheetFull, path);
    const bool formulaReplaced = WriteCells(ws.root, at, values, path);
    MoveSelection(ws.root, CellRef{at.row + 1, at.col});
    AddEntry(z.get(), part.toUtf8().constData(), WriteXml(ws), path);
    RecalculateOnLoad(z.get(), book, path);
    // The calculation chain is dropped only when a formula cell was overwritten; otherwise it
    // stays.
    if (formulaReplaced) DropCalcChain(z.get(), book, path);
    CloseZip(z, path);
    // Returns the cell where the row started, not the new selection.
    return at;
}

}  // namespace Xlsx
