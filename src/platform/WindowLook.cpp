#include "platform/WindowLook.h"

#include <QFontDatabase>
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
