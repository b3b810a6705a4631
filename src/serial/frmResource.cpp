/*
 * Builds the hidden resource window: it owns the PortSlots made from the given factory, the
 * application icon and a map of 32-pixel button pictures drawn with QPainter when the window is
 * built. gInstance points to the last window built, for Instance(), and only that window's
 * destructor clears it. PictureKeys lists the same keys the constructor inserts, so the two lists
 * must change together. FillPortList names the slots for a combo box.
 */
#include "serial/frmResource.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <utility>

#include "serial/AppIcon.h"

namespace {

// Set at the end of the constructor; a later window overwrites it.
frmResource* gInstance = nullptr;

constexpr int kPictureSize = 32;

// Transparent, so each picture shows only its drawn shape on any button.
QPixmap Blank() {
    QPixmap p(kPictureSize, kPictureSize);
    p.fill(Qt::transparent);
    return p;
}

// An arrow pointing right made of `count` chevrons, turned by `degrees`.
QPixmap Arrow(int count, double degrees, bool bar = false) {
    QPixmap pix = Blank();
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the centre first makes the rotation turn the arrow about the picture's
    // middle.
    p.translate(kPictureSize / 2.0, kPictureSize / 2.0);
    p.rotate(degrees);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 64, 160));
    const double width = 7;
    const double start = -(count * width) / 2.0 - 2;
    for (int i = 0; i < count; ++i) {
        const double x = start + i * width;
        QPolygonF tri;
        tri << QPointF(x, -10) << QPointF(x + 10, 0) << QPointF(x, 10);
        p.drawPolygon(tri);
    }
    if (bar) p.drawRect(QRectF(-start + 4, -11, 3, 22));
    return pix;
}

QPixmap House() {
    QPixmap pix = Blank();
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(200, 60, 40));
    p.drawPolygon(QPolygonF() << QPointF(4, 15) << QPointF(16, 4) << QPointF(28, 15));
    p.setBrush(QColor(240, 220, 170));
    p.drawRect(QRectF(8, 15, 16, 13));
    p.setBrush(QColor(120, 80, 40));
    p.drawRect(QRectF(14, 20, 5, 8));
    return pix;
}

QPixmap StopSign() {
    QPixmap pix = Blank();
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF oct;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees puts the eight corners so that the edges lie level and upright,
        // at radius 14 around the point 16,16.
        const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
        oct << QPointF(16 + 14 * std::cos(a), 16 + 14 * std::sin(a));
    }
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(200, 0, 0));
    p.drawPolygon(oct);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPointF(10, 16), QPointF(22, 16));
    return pix;
}

QPixmap Play() {
    QPixmap pix = Blank();
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 140, 60));
    p.drawPolygon(QPolygonF() << QPointF(9, 5) << QPointF(27, 16) << QPointF(9, 27));
    return pix;
}

QPixmap Check() {
    QPixmap pix = Blank();
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 150, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF() << QPointF(6, 17) << QPointF(13, 24) << QPointF(26, 8));
    return pix;
}

QPixmap Plug() {
    QPixmap pix = Blank();
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(90, 90, 90));
    p.drawRoundedRect(QRectF(8, 12, 14, 12), 2, 2);
    p.drawLine(QPointF(22, 15), QPointF(29, 15));
    p.drawLine(QPointF(22, 21), QPointF(29, 21));
    p.drawLine(QPointF(8, 18), QPointF(2, 18));
    return pix;
}

QPixmap Folder() {
    QPixmap pix = Blank();
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 90, 0), 1.5));
    p.setBrush(QColor(240, 200, 60));
    p.drawPolygon(QPolygonF() << QPointF(3, 8) << QPointF(12, 8) << QPointF(15, 11) << QPointF(29, 11)
                              << QPointF(29, 26) << QPointF(3, 26));
    return pix;
}

}  // namespace

frmResource::frmResource(PortFactory factory)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      mSlots(std::make_unique<PortSlots>(std::move(factory))) {
    setObjectName(QStringLiteral("frmResource"));
    setWindowTitle(QStringLiteral("Resource"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    // The window is disabled: it holds resources and takes no input.
    setEnabled(false);

    mIcon = MakeAppIcon();
    mPictures.insert(QStringLiteral("Home"), House());
    mPictures.insert(QStringLiteral("Stop"), StopSign());
    // Qt's y axis points down, so 90 degrees turns the right-pointing arrow downward and 270
    // upward.
    static const struct {
        const char* name;
        double degrees;
    } directions[] = {{"MoveLeft", 180}, {"MoveRight", 0}, {"MoveDown", 90}, {"MoveUp", 270}};
    // Sixteen keys from "MoveLeft1" to "MoveUp4"; the number is the count of chevrons drawn.
    for (const auto& d : directions)
        for (int speed = 1; speed <= 4; ++speed)
            mPictures.insert(QLatin1String(d.name) + QString::number(speed), Arrow(speed, d.degrees));
    mPictures.insert(QStringLiteral("MoveBlockLeft"), Arrow(1, 180, true));
    mPictures.insert(QStringLiteral("MoveBlockRight"), Arrow(1, 0, true));
    mPictures.insert(QStringLiteral("Do"), Play());
    mPictures.insert(QStringLiteral("ConnectOK"), Check());
    mPictures.insert(QStringLiteral("ConnectTest"), Plug());
    mPictures.insert(QStringLiteral("FileOpen"), Folder());

    gInstance = this;
}

// Without the explicit reset the slots would be destroyed last, after the pictures and icon; here
// they go first, while Instance() still answers this window.
frmResource::~frmResource() {
    // Unload: the slots go with the window, their handlers first.
    mSlots.reset();
    // Only a window that is still the registered one clears it, so a newer window stays reachable.
    if (gInstance == this) gInstance = nullptr;
}

frmResource* frmResource::Instance() {
    return gInstance;
}

// Same keys in the constructor's order: 2 + 16 + 6, 24 in all.
QStringList frmResource::PictureKeys() {
    QStringList keys{QStringLiteral("Home"), QStringLiteral("Stop")};
    for (const char* d : {"MoveLeft", "MoveRight", "MoveDown", "MoveUp"})
        for (int speed = 1; speed <= 4; ++speed)
            keys << QLatin1String(d) + QString::number(speed);
    keys << QStringLiteral("MoveBlockLeft") << QStringLiteral("MoveBlockRight") << QStringLiteral("Do")
         << QStringLiteral("ConnectOK") << QStringLiteral("ConnectTest") << QStringLiteral("FileOpen");
    return keys;
}

// A null list is ignored; names run from "COM1" up to kSlotCount, so the first item has index 0
// but the name COM1.
void FillPortList(QComboBox* list) {
    if (!list) return;
    list->clear();
    for (int k = 1; k <= frmResource::kSlotCount; ++k)
        list->addItem(QStringLiteral("COM%1").arg(k));
}
