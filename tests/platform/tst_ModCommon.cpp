/*
 * Exercises the shared helpers for error reports, input checks, key filtering, combo selection,
 * time conversion, rounding and path splitting, using Qt Test. Each test that expects a message
 * creates a Dlg::ScriptedDialogs first. It records every prompt instead of showing it, and the
 * test then inspects its Log() or Messages(). Data-driven slots pair a _data function, which
 * declares columns and rows, with a body that fetches them through QFETCH, so QTest runs the body
 * once per row. Helpers report failures by throwing AppError, and the tests compare its Number()
 * with ErrNo values.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "platform/Dialogs.h"
#include "platform/ModCommon.h"

class TestModCommon : public QObject {
    Q_OBJECT
private slots:
    void reportErrorShowsExactText();
    void reportErrorOfForeignFailures();
    void checkInput_data();
    void checkInput();
    void filterKeyAscii_data();
    void filterKeyAscii();
    void keyFilterOnTextBox();
    void selectComboText();
    void timeConversions();
    void rounding_data();
    void rounding();
    void roundingOverflow();
    void paths_data();
    void paths();
};

void TestModCommon::reportErrorShowsExactText() {
    // The scripted dialogs must exist before ReportError runs, so that its single message lands in
    // the log rather than on screen.
    Dlg::ScriptedDialogs dialogs;
    // The heading is passed as two joined parts, and the error is given explicitly rather than
    // taken from a pending exception.
    ReportError(QStringLiteral("QX-742 Tool") + QStringLiteral(" Form_Load"), AppError(ErrNo::Overflow));
    QCOMPARE(dialogs.Log().size(), size_t(1));
    const auto& shown = dialogs.Log().front();
    // The expected layout is the heading in corner brackets, then the error number (6 for
    // Overflow), two blanks and the message, then a blank line and the fixed guidance lines, all
    // joined by CR LF.
    const QString expected = QStringLiteral(
        "【QX-742 Tool Form_Load】\r\n6  オーバーフローしました。\r\n\r\n"
        "プログラムに異常が発生しました。\r\n上記のエラー番号とエラーメッセージを控えた後\r\n"
        "プログラムを再起動してください。\r\n再起動後同じ現象が再現する場合は弊社までご連絡ください。");
    QCOMPARE(shown.prompt, expected);
    // The prompt must use a critical icon with a single OK button and carry the application title.
    QCOMPARE(shown.style, int(Dlg::OKOnly | Dlg::Critical));
    QCOMPARE(shown.title, Dlg::AppTitle());
}

void TestModCommon::reportErrorOfForeignFailures() {
    Dlg::ScriptedDialogs dialogs;
    // Inside a catch block the failure being handled is reported, whatever its kind.
    try {
        throw AppError(ErrNo::TypeMismatch, QStringLiteral("x"));
    } catch (...) {
        ReportError(QStringLiteral("Main"));
    }
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        ReportError(QStringLiteral("Main"));
    }
    try {
        throw 42;
    } catch (...) {
        ReportError(QStringLiteral("Main"));
    }
    const QStringList shown = dialogs.Messages();
    QCOMPARE(shown.size(), 3);
    // An AppError keeps its own number and text, so TypeMismatch appears as 13 followed by "x".
    QVERIFY(shown[0].startsWith(QStringLiteral("【Main】\r\n13  x\r\n\r\n")));
    // Anything that is not an AppError is reported as 51; a standard exception also contributes
    // its what() text.
    QVERIFY(shown[1].startsWith(QStringLiteral("【Main】\r\n51  boom\r\n\r\n")));
    // For a thrown int only the number 51 is fixed, and the text after it is left unchecked.
    QVERIFY(shown[2].startsWith(QStringLiteral("【Main】\r\n51  ")));
}

// As the rows show, mode 0 wants non-empty text, mode 1 wants a single number with optional
// surrounding blanks, and mode 2 wants a number other than zero.
void TestModCommon::checkInput_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");  // empty: accepted
    const QString text = QStringLiteral("文字列を入力してください。");
    const QString number = QStringLiteral("数字を入力してください。");
    const QString nonZero = QStringLiteral("0以外の数字を入力してください。");
    // Mode 0 refuses only the empty text, so a single blank already passes.
    QTest::newRow("0 empty") << 0 << "" << text;
    QTest::newRow("0 blank") << 0 << " "
                             << "";
    QTest::newRow("0 abc") << 0 << "abc"
                           << "";
    QTest::newRow("1 empty") << 1 << "" << number;
    QTest::newRow("1 abc") << 1 << "abc" << number;
    QTest::newRow("1 blanks around") << 1 << " 12 "
                                     << "";
    // Signs, exponents and a leading point all count as a number; a bare point, two numbers or a
    // comma as the decimal mark do not.
    QTest::newRow("1 exponent") << 1 << "-1.5e3"
                                << "";
    QTest::newRow("1 leading point") << 1 << ".5"
                                     << "";
    QTest::newRow("1 only point") << 1 << "." << number;
    QTest::newRow("1 two numbers") << 1 << "1 2" << number;
    QTest::newRow("1 comma") << 1 << "1,5" << number;
    QTest::newRow("1 zero") << 1 << "0"
                            << "";
    // Mode 2 refuses every form of zero, including -0 and 0.0, and uses this one message even for
    // empty or non-numeric text.
    QTest::newRow("2 zero") << 2 << "0" << nonZero;
    QTest::newRow("2 zero point zero") << 2 << "0.0" << nonZero;
    QTest::newRow("2 minus zero") << 2 << "-0" << nonZero;
    QTest::newRow("2 empty") << 2 << "" << nonZero;
    QTest::newRow("2 abc") << 2 << "abc" << nonZero;
    QTest::newRow("2 half") << 2 << "0.5"
                            << "";
}

void TestModCommon::checkInput() {
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Dlg::ScriptedDialogs dialogs;
    QWidget window;
    // A second edit holds the focus first, so the test can tell whether CheckInput moved the focus
    // back to the checked box.
    auto* other = new QLineEdit(&window);
    auto* box = new QLineEdit(&window);
    window.show();
    // Focus only moves inside an active window, so the test waits for activation before calling
    // setFocus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    box->setText(text);
    // CheckInput returns true when it refused the text, and in that case exactly one message must
    // have been shown.
    const bool refused = ::CheckInput(box, mode);
    QCOMPARE(refused, !message.isEmpty());
    if (refused) {
        QCOMPARE(dialogs.Messages(), QStringList{message});
        QCOMPARE(dialogs.Log().front().style, int(Dlg::OKOnly | Dlg::Exclamation));
        QCOMPARE(dialogs.Log().front().title, Dlg::AppTitle());
        // On refusal the box gets the focus back so the operator can correct it; on acceptance the
        // focus stays where it was.
        QVERIFY(box->hasFocus());
    } else {
        QVERIFY(dialogs.Log().empty());
        QVERIFY(other->hasFocus());
    }
}

void TestModCommon::filterKeyAscii_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("passes");  // of the probe keys "05.-a+ e"
    // Mode 0 passes digits, the point and the minus sign; mode 2 drops the minus; mode 3 keeps
    // digits only. Letters, plus and blank are dropped in every listed mode.
    QTest::newRow("0") << 0 << "05.-";
    QTest::newRow("2") << 2 << "05.";
    QTest::newRow("3") << 3 << "05";
}

void TestModCommon::filterKeyAscii() {
    QFETCH(int, mode);
    QFETCH(QString, passes);
    for (QChar c : QStringLiteral("05.-a+ e")) {
        // A dropped key comes back as 0, and a passed key as its own code.
        const int expected = passes.contains(c) ? c.unicode() : 0;
        QCOMPARE(FilterKeyAscii(mode, c.unicode()), expected);
    }
    // Backspace (code 8) passes in every mode, so the operator can still delete.
    QCOMPARE(FilterKeyAscii(mode, 8), 8);
}

void TestModCommon::keyFilterOnTextBox() {
    QLineEdit box;
    // With mode 3 installed, keys typed into a real edit go through the same rules as
    // FilterKeyAscii.
    InstallKeyAsciiFilter(&box, 3);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Of "1.-2a3" only the digits survive, which gives "123".
    QTest::keyClicks(&box, QStringLiteral("1.-2a3"));
    QCOMPARE(box.text(), QStringLiteral("123"));
    // Editing keys are not filtered: Backspace deletes the 3, and Left moves the cursor so that 0
    // lands between 1 and 2.
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), QStringLiteral("12"));
    QTest::keyClick(&box, Qt::Key_Left);
    QTest::keyClick(&box, '0');
    QCOMPARE(box.text(), QStringLiteral("102"));
}

void TestModCommon::selectComboText() {
    // The duplicate "mm" checks that the first matching index is the one chosen.
    const QStringList items{QStringLiteral("mm"), QStringLiteral("um"), QStringLiteral("mm")};
    QComboBox dropDown;
    dropDown.addItems(items);
    SelectComboText(&dropDown, QStringLiteral("mm"));
    QCOMPARE(dropDown.currentIndex(), 0);
    SelectComboText(&dropDown, QStringLiteral("um"));
    QCOMPARE(dropDown.currentIndex(), 1);
    // Matching is case-sensitive; when nothing matches, the selection is cleared to -1 instead of
    // keeping the previous item.
    SelectComboText(&dropDown, QStringLiteral("MM"));  // exact comparison
    QCOMPARE(dropDown.currentIndex(), -1);

    QComboBox editable;
    editable.setEditable(true);
    editable.addItems(items);
    SelectComboText(&editable, QStringLiteral("um"));
    QCOMPARE(editable.currentText(), QStringLiteral("um"));
    // In an editable combo an unmatched text also clears the edit text instead of leaving the
    // unmatched text in it.
    SelectComboText(&editable, QStringLiteral("deg"));
    QCOMPARE(editable.currentText(), QString());
    QCOMPARE(editable.currentIndex(), -1);
}

void TestModCommon::timeConversions() {
    // SecondsToTime returns a fraction of a day: 3661 s is 1 h 1 min 1 s, divided by 86400.
    QCOMPARE(SecondsToTime(3661), (1 * 3600 + 1 * 60 + 1) / 86400.0);
    QCOMPARE(SecondsToTime(1), 1 / 86400.0);
    // 90000 s is one whole day plus 3600 s, so the result is 1 + 1/24.
    QCOMPARE(SecondsToTime(90000), 1.0 + 1 / 24.0);
    // Whole days are lost on the way back.
    QCOMPARE(TimeToSeconds(SecondsToTime(90000)), 3600);
    // Within a single day the round trip is exact, up to the last second, 86399.
    for (int s : {0, 1, 59, 60, 3661, 86399})
        QCOMPARE(TimeToSeconds(SecondsToTime(s)), s);
    // 99999 s wraps to 99999 − 86400 = 13599 on the way back.
    QCOMPARE(TimeToSeconds(SecondsToTime(99999)), 99999 - 86400);
    // A value a hair below a whole second still counts as that second.
    QCOMPARE(TimeToSeconds(3661 / 86400.0 - 1e-12), 3661);
    // Just under one day rounds to a full day, and that whole day is then dropped, which leaves 0.
    QCOMPARE(TimeToSeconds(1.0 - 1e-12), 0);
}

// RoundUp moves any fraction away from zero (2.1 gives 3, −2.1 gives −3). RoundHalfEven rounds to
// the nearest integer and sends ties to the even neighbour.
void TestModCommon::rounding_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("up");
    QTest::addColumn<int>("even");
    QTest::newRow("2.1") << 2.1 << 3 << 2;
    QTest::newRow("-2.1") << -2.1 << -3 << -2;
    QTest::newRow("2") << 2.0 << 2 << 2;
    QTest::newRow("0") << 0.0 << 0 << 0;
    // ±0.5 goes to 0 under half-even, because 0 is the even neighbour.
    QTest::newRow("-0.5") << -0.5 << -1 << 0;
    QTest::newRow("0.5") << 0.5 << 1 << 0;
    QTest::newRow("1.5") << 1.5 << 2 << 2;
    QTest::newRow("2.5") << 2.5 << 3 << 2;
    QTest::newRow("-2.5") << -2.5 << -3 << -2;
    QTest::newRow("2.51") << 2.51 << 3 << 3;
    // The int32 limits are exact as doubles and round to themselves under both rules.
    QTest::newRow("max") << 2147483647.0 << 2147483647 << 2147483647;
    QTest::newRow("min") << -2147483648.0 << int(-2147483647 - 1) << int(-2147483647 - 1);
}

void TestModCommon::rounding() {
    QFETCH(double, x);
    QFETCH(int, up);
    QFETCH(int, even);
    QCOMPARE(RoundUp(x), up);
    QCOMPARE(RoundHalfEven(x), even);
}

void TestModCommon::roundingOverflow() {
    // Any result outside int32, and NaN, is reported as Overflow; 2147483647.01 already fails
    // under RoundUp because it rounds away to 2147483648.
    for (double x : {2147483647.01, -2147483648.5 - 0.1, 1e300, std::nan("")}) {
        try {
            RoundUp(x);
            QFAIL("RoundUp did not fail");
        } catch (const AppError& e) {
            QCOMPARE(e.Number(), ErrNo::Overflow);
        }
    }
    // 2147483647.5 rounds to the even 2147483648, outside the range.
    for (double x : {2147483647.5, -2147483649.0, std::nan("")}) {
        try {
            RoundHalfEven(x);
            QFAIL("RoundHalfEven did not fail");
        } catch (const AppError& e) {
            QCOMPARE(e.Number(), ErrNo::Overflow);
        }
    }
    // −2147483648.5 ties to the even −2147483648, which is INT_MIN and therefore still fits.
    QCOMPARE(RoundHalfEven(-2147483648.5), int(-2147483647 - 1));
}

void TestModCommon::paths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("folder");  // "!" : fails
    // Backslashes count as separators on every platform, and the folder excludes the final
    // separator.
    QTest::newRow("windows") << "C:\\data\\prog.csv"
                             << "prog.csv"
                             << "C:\\data";
    // A bare name has no folder, so FolderOf throws InvalidProcedureCall while FileTitleOf returns
    // the whole text.
    QTest::newRow("no separator") << "prog.csv"
                                  << "prog.csv"
                                  << "!";
    // An empty path gives an empty title and an empty folder, with no failure.
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    // A trailing separator leaves an empty title, and the folder is everything before it.
    QTest::newRow("trailing separator") << "C:\\data\\"
                                        << ""
                                        << "C:\\data";
    QTest::newRow("native") << "/home/op/prog.csv"
                            << "prog.csv"
                            << "/home/op";
    // A separator at the very start gives an empty folder rather than a failure.
    QTest::newRow("root") << "\\prog.csv"
                          << "prog.csv"
                          << "";
}

void TestModCommon::paths() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, folder);
    QCOMPARE(FileTitleOf(path), title);
    // A "!" in the folder column marks the rows where FolderOf must throw.
    if (folder == QLatin1String("!")) {
        try {
            FolderOf(path);
            QFAIL("FolderOf did not fail");
        } catch (const AppError& e) {
            QCOMPARE(e.Number(), ErrNo::InvalidProcedureCall);
        }
    } else {
        QCOMPARE(FolderOf(path), folder);
    }
}

// QTEST_MAIN creates the application object that the widget tests need and runs every private slot
// in order.
QTEST_MAIN(TestModCommon)
#include "tst_ModCommon.moc"
