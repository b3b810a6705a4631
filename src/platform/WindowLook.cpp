/*
 * Builds fonts and applies the common dialog look. DesignFont keeps, in a fixed order of
 * preference, those Japanese faces the font database lists, and SetUpFixedDialog combines that
 * font, the twips-to-pixel size and centring on the primary screen.
 */
#include "platform/WindowLook.h"

#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStringList>

QFont DesignFont(double pointSize) {
    QFont f;
    const QStringList wanted = {QStringLiteral("ＭＳ Ｐゴシック"),  QStringLiteral("MS PGothic"),
                                QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                                QStringLiteral("VL PGothic"),       QStringLiteral("TakaoPGothic"),
                                QStringLiteral("Noto Sans JP")};
    const QStringList available = QFontDatabase::families(QFontDatabase::Japanese);
    QStringList families;
    for (const QString& name : wanted)
        if (available.contains(name)) families << name;
    // When none of the preferred faces exists, the generic family with the SansSerif hint leaves
    // the choice to the font system.
    if (families.isEmpty()) families << QStringLiteral("sans-serif");
    f.setFamilies(families);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    return f;
}

QFont FixedFont(double pointSize) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSizeF(pointSize);
    return f;
}

void CentreOnScreen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!window || !screen) return;
    QRect r = window->frameGeometry();
    // The frame geometry is moved so that title bar and border are centred together with the
    // client area; availableGeometry leaves out task bars.
    r.moveCenter(screen->availableGeometry().center());
    window->move(r.topLeft());
}

void SetUpFixedDialog(QDialog* dialog, const QString& caption, int widthTw, int heightTw, double pointSize) {
    dialog->setWindowTitle(caption);
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    dialog->setFont(DesignFont(pointSize));
    // With the rounding of TwipsToPx, 4800 by 3600 twips gives 320 by 240 pixels.
    dialog->setFixedSize(TwipsToPx(widthTw), TwipsToPx(heightTw));
    CentreOnScreen(dialog);
}

void StyleCaptionLabel(QLabel* label, QPalette::ColorRole background) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFrameShape(QFrame::Box);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, p.color(background));
    // The text takes the highlighted-text colour of the same palette, whatever background role is
    // passed.
    p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
    label->setPalette(p);
}
