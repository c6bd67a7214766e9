/*
 * Draws the program's icons as vector shapes at run time, so no image files are loaded. A request
 * for an icon asks for two pixmaps; each is taken from the cache or painted on a transparent
 * image, where paint() picks the drawing by index and a lock may be laid over it. The drawing
 * functions share one painter: each sets the pen and brush it needs, and later shapes cover
 * earlier ones, so the order of calls is part of the picture. All of them count on the painter
 * being scaled to the 16-unit grid.
 */
#include "app/ui/ImageList.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

// Every picture is drawn on a 16 by 16 grid and scaled to the requested size.
// One-unit outlines sit on half units so that they land on whole pixels at 16
// and 32 pixels, the sizes the program actually uses.

namespace {

constexpr qreal kPi = std::numbers::pi;

const QColor kInk(0x34, 0x3e, 0x4b);       // outlines
const QColor kBezelTop(0xf1, 0xf3, 0xf5);
const QColor kBezelBottom(0xbd, 0xc4, 0xcc);
const QColor kMark(0x22, 0x2b, 0x36);      // marks drawn over a screen

const QColor kGreen(0x3b, 0xbf, 0x4a);
const QColor kYellow(0xf5, 0xd2, 0x1e);
const QColor kRed(0xe2, 0x3b, 0x3b);
const QColor kBlue(0x3a, 0x7d, 0xe0);
const QColor kOrange(0xf7, 0x8a, 0x1d);
const QColor kGrey(0x8d, 0x94, 0x9c);
const QColor kBlank(0xf7, 0xf9, 0xfb);
const QColor kTeal(0x2f, 0xb1, 0xc9);

const QColor kFolderBack(0xdc, 0xa1, 0x1d);
const QColor kFolderLight(0xff, 0xdb, 0x6e);
const QColor kFolderDark(0xf0, 0xb1, 0x2a);
const QColor kFolderInk(0x8a, 0x63, 0x0c);

const QColor kSkin(0xf4, 0xcd, 0xa5);
const QColor kWood(0x8b, 0x5a, 0x2b);

enum class Badge { Plus, Minus, Cross, Down };

QPen pen(const QColor &colour, qreal width = 1.0)
{
    QPen result(colour, width);
    result.setJoinStyle(Qt::RoundJoin);
    result.setCapStyle(Qt::RoundCap);
    return result;
}

// The limits are y positions on the grid, not fractions of the shape, so a shape that is moved
// needs new ones. Outside them the end colours simply go on.
QLinearGradient vertical(qreal top, qreal bottom, const QColor &upper, const QColor &lower)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, upper);
    gradient.setColorAt(1, lower);
    return gradient;
}

// A shaded disc, the ground of the round buttons and badges.
void disc(QPainter &p, QPointF centre, qreal radius, const QColor &colour, const QPen &outline)
{
    // The light spot sits a third of the radius up and left of the centre. For radius 7.2 at (8,
    // 8) that is (5.6, 5.6), with the gradient ending 10.08 units away, just short of the far
    // lower right rim at about 10.6.
    QRadialGradient gradient(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    gradient.setColorAt(0, colour.lighter(135));
    gradient.setColorAt(1, colour.darker(115));
    p.setPen(outline);
    p.setBrush(gradient);
    p.drawEllipse(centre, radius, radius);
}

// A small round sign in the lower right corner that turns a picture into a
// command on it (add, remove, close, fetch).
void badge(QPainter &p, Badge kind)
{
    // centred on a pixel centre, so one-pixel strokes stay sharp at 16 pixels
    const QPointF centre(11.5, 11.5);
    const QColor colour = (kind == Badge::Plus || kind == Badge::Down) ? QColor(0x2e, 0xa0, 0x43)
                                                                       : QColor(0xd7, 0x3a, 0x3a);
    // Radius 4.1 plus half the 0.8 outline makes 4.5, so the badge covers 7 to 16 in both
    // directions and just touches the corner of the grid. The white outline parts it from the
    // picture below.
    disc(p, centre, 4.1, colour, pen(Qt::white, 0.8));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    switch (kind) {
    case Badge::Plus:
        // The two bars cross on the pixel from 11 to 12, the middle of the disc, and fill whole
        // pixels at size 16.
        p.drawRect(QRectF(9, 11, 5, 1));
        p.drawRect(QRectF(11, 9, 1, 5));
        break;
    case Badge::Minus:
        p.drawRect(QRectF(9, 11, 5, 1));
        break;
    case Badge::Cross:
        // The cross is made of strokes, so it needs a pen again after the NoPen set above.
        p.setPen(pen(Qt::white, 1.3));
        p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
        p.drawLine(QPointF(13.5, 9.5), QPointF(9.5, 13.5));
        break;
    case Badge::Down:
        // The stem runs down to 11.8 and the head starts at 11.3; the overlap keeps a seam from
        // showing between them.
        p.drawRect(QRectF(11, 8.8, 1, 3));
        p.drawPolygon(QPolygonF({QPointF(9.2, 11.3), QPointF(13.8, 11.3), QPointF(11.5, 13.8)}));
        break;
    }
}

// ---- monitors: the statuses -------------------------------------------------

const QRectF kScreen(2, 3, 12, 7.5);

// The common ground of the status pictures: only the screen colour varies, and marks such as
// cornerMark() or arrow() go on afterwards.
void monitor(QPainter &p, const QColor &screen)
{
    // stand first, so the bezel covers the top of the neck
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7d, 0x87, 0x91));
    p.drawRect(QRectF(6.5, 11.5, 3, 2.5));
    p.setBrush(QColor(0x4d, 0x57, 0x63));
    p.drawRoundedRect(QRectF(3.5, 13.5, 9, 2), 0.8, 0.8);

    p.setPen(pen(kInk));
    p.setBrush(vertical(1.5, 12, kBezelTop, kBezelBottom));
    p.drawRoundedRect(QRectF(0.5, 1.5, 15, 10.5), 1.4, 1.4);

    p.setPen(Qt::NoPen);
    p.setBrush(vertical(kScreen.top(), kScreen.bottom(), screen.lighter(112), screen.darker(106)));
    p.drawRect(kScreen);
    // The frame is a darker shade of the screen's own colour, except for the blank screen, which
    // has a fixed grey. The test compares colour values, so another screen of the same colour
    // would be treated as blank too.
    p.setPen(pen(screen == kBlank ? QColor(0x8a, 0x93, 0x9d) : screen.darker(165)));
    p.setBrush(Qt::NoBrush);
    // Half a unit inwards puts the whole one-unit stroke inside the screen: the line runs from
    // (2.5, 3.5) to (13.5, 10), and its outer edge is kScreen itself.
    p.drawRect(kScreen.adjusted(0.5, 0.5, -0.5, -0.5));
}

// Fills the lower right corner of the screen. Its right angle at (13.5, 10) is the corner of the
// frame line that monitor() draws, so a change to kScreen has to be followed here.
void cornerMark(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kMark);
    p.drawPolygon(QPolygonF({QPointF(13.5, 5.5), QPointF(13.5, 10), QPointF(9, 10)}));
}

// The ends must differ, since the direction is divided by their distance. From (8.5, 10) to (8.5,
// 3.5) with a head of 3.2, u is (0, -1) and the head's base lies at (8.5, 6.7); its corners are
// 2.4 to either side, at x 6.1 and 10.9.
void arrow(QPainter &p, QPointF from, QPointF to, const QColor &colour, qreal width, qreal head)
{
    const QPointF d = to - from;
    const qreal length = std::hypot(d.x(), d.y());
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    const QPointF base = to - u * head;
    p.setPen(pen(colour, width));
    // The shaft goes half a unit into the head, so that no gap shows at the joint.
    p.drawLine(from, base + u * 0.5);
    p.setPen(pen(colour, 0.6));
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({to, base + n * head * 0.75, base - n * head * 0.75}));
}

// A monitor at about half size, for the network pictures.
void smallMonitor(QPainter &p, QPointF at, const QColor &screen)
{
    // `at` is the upper left corner of the whole picture, which takes 8 by 6.5 units with its
    // outline and stand.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4d, 0x57, 0x63));
    p.drawRect(QRectF(at.x() + 2.5, at.y() + 5.5, 3, 1));
    p.setPen(pen(kInk));
    p.setBrush(vertical(at.y(), at.y() + 6, kBezelTop, kBezelBottom));
    p.drawRect(QRectF(at.x() + 0.5, at.y() + 0.5, 7, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRect(QRectF(at.x() + 1.5, at.y() + 1.5, 5, 3));
}

void network(QPainter &p)
{
    // The links go from middle to middle and are drawn first, so the monitors hide their ends.
    p.setPen(pen(QColor(0x1f, 0x5f, 0xb0), 1.3));
    p.drawLine(QPointF(8, 6), QPointF(4, 9));
    p.drawLine(QPointF(8, 6), QPointF(12, 9));
    p.drawLine(QPointF(4, 12), QPointF(12, 12));
    smallMonitor(p, QPointF(4, 0), kTeal);
    smallMonitor(p, QPointF(0, 8.5), kTeal);
    smallMonitor(p, QPointF(8, 8.5), kTeal);
}

// ---- groups and people ------------------------------------------------------

void house(QPainter &p)
{
    p.setPen(pen(QColor(0x6b, 0x3a, 0x2a)));
    p.setBrush(QColor(0xa0, 0x4a, 0x36));
    p.drawRect(QRectF(10.5, 2.5, 2, 4));
    p.setPen(pen(QColor(0x6b, 0x5a, 0x45)));
    p.setBrush(vertical(7, 15, QColor(0xfb, 0xf0, 0xd8), QColor(0xe6, 0xd0, 0xa8)));
    p.drawRect(QRectF(2.5, 7.5, 11, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(kWood);
    p.drawRect(QRectF(4, 10, 3, 4.5));
    p.setPen(pen(QColor(0x3a, 0x5a, 0x80), 0.8));
    p.setBrush(QColor(0x9f, 0xd3, 0xf5));
    p.drawRect(QRectF(9, 9.5, 3, 2.5));
    // The roof comes last because it covers the foot of the chimney, which reaches down to 6.5,
    // and the top edge of the wall.
    p.setPen(pen(QColor(0x7c, 0x21, 0x19)));
    p.setBrush(vertical(1, 8, QColor(0xee, 0x5e, 0x4c), QColor(0xc2, 0x35, 0x2a)));
    p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15.5, 8), QPointF(0.5, 8)}));
}

// A head and shoulders; headCentre and scale place it, bottom cuts the body.
void person(QPainter &p, QPointF head, qreal s, const QColor &shirt, qreal bottom)
{
    // The body is taller than the space it gets and the clip cuts it off: with the head at y 6 and
    // scale 1.05 it would run from 8.73 to 18.18, but stops at 15.5. Without the restore below,
    // the clip would also cut whatever is drawn next.
    p.save();
    p.setClipRect(QRectF(0, 0, 16, bottom));
    p.setPen(pen(shirt.darker(170), 0.9));
    p.setBrush(vertical(head.y() + 2.5 * s, bottom, shirt.lighter(120), shirt.darker(110)));
    p.drawRoundedRect(QRectF(head.x() - 4.2 * s, head.y() + 2.6 * s, 8.4 * s, 9 * s), 3.6 * s, 3.6 * s);
    p.restore();
    p.setPen(pen(QColor(0x8a, 0x5a, 0x3a), 0.9));
    p.setBrush(kSkin);
    // The head goes over the body: the two shapes are 0.2 times the scale apart, and their
    // outlines close that gap.
    p.drawEllipse(head, 2.4 * s, 2.4 * s);
}

void twoPeople(QPainter &p)
{
    // The person behind is drawn first, higher up and a little smaller; the one in front then
    // covers part of it.
    person(p, QPointF(10.6, 4.1), 0.9, QColor(0x2f, 0x7f, 0xd0), 15.5);
    person(p, QPointF(5.8, 6.2), 1.0, QColor(0x3f, 0xa3, 0x4d), 15.5);
}

void crown(QPainter &p)
{
    p.setPen(pen(QColor(0x9a, 0x73, 0x00), 0.7));
    p.setBrush(QColor(0xf5, 0xc5, 0x18));
    p.drawPolygon(QPolygonF({QPointF(5, 3.6), QPointF(4.6, 0.6), QPointF(6.5, 2), QPointF(8, 0.3),
                             QPointF(9.5, 2), QPointF(11.4, 0.6), QPointF(11, 3.6)}));
}

QPolygonF starPolygon(QPointF centre, qreal outer, qreal inner)
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        // Ten corners, 36 degrees apart, take turns on the outer and inner circle. As y grows
        // downwards, -90 degrees points up: corner 0 is the top tip, and corner 5, at 90 degrees,
        // is the notch straight below the centre.
        const qreal angle = -kPi / 2 + i * kPi / 5;
        const qreal r = (i % 2 == 0) ? outer : inner;
        star << centre + QPointF(r * std::cos(angle), r * std::sin(angle));
    }
    return star;
}

void star(QPainter &p, QPointF centre, qreal outer)
{
    p.setPen(pen(QColor(0x16, 0x3f, 0x80), 0.9));
    p.setBrush(vertical(centre.y() - outer, centre.y() + outer, QColor(0x7f, 0xbb, 0xff),
                        QColor(0x1f, 0x63, 0xc6)));
    p.drawPolygon(starPolygon(centre, outer, outer * 0.42));
}

// ---- folders and files ------------------------------------------------------

void folderBack(QPainter &p)
{
    // Shared by the closed and the open folder. Their fronts are drawn over it, so mainly the tab
    // and the strip along the top stay in view.
    p.setPen(pen(kFolderInk));
    p.setBrush(kFolderBack);
    p.drawPolygon(QPolygonF({QPointF(0.5, 2.5), QPointF(5.5, 2.5), QPointF(7, 4), QPointF(15.5, 4),
                             QPointF(15.5, 14.5), QPointF(0.5, 14.5)}));
}

void folder(QPainter &p)
{
    folderBack(p);
    p.setPen(pen(kFolderInk));
    p.setBrush(vertical(5.5, 14.5, kFolderLight, kFolderDark));
    p.drawRect(QRectF(0.5, 5.5, 15, 9));
}

void openFolder(QPainter &p)
{
    folderBack(p);
    p.setPen(pen(QColor(0x9a, 0xa4, 0xae), 0.8));
    // The sheet lies between back and front: it has to be drawn after the one and before the other
    // to look tucked in.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 4.5, 10, 6));
    p.setPen(pen(kFolderInk));
    p.setBrush(vertical(7, 14.5, kFolderLight, kFolderDark));
    p.drawPolygon(QPolygonF({QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(12.5, 14.5), QPointF(0.5, 14.5)}));
}

void padlock(QPainter &p)
{
    const QColor steel(0x4f, 0x5a, 0x66);
    p.setPen(pen(steel, 1.3));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, from three o'clock and counter-clockwise, so
    // this is the upper half of the ellipse. It ends at half the height of its rectangle, 6.8 +
    // 2.5 = 9.3, where the straight legs take over.
    p.drawArc(QRectF(10, 6.8, 4, 5), 0, 180 * 16);
    p.drawLine(QPointF(10, 9.3), QPointF(10, 10));
    p.drawLine(QPointF(14, 9.3), QPointF(14, 10));
    p.setPen(pen(QColor(0x2c, 0x34, 0x3d), 0.8));
    // The body starts at 9.5 and hides the legs' ends at 10, so it must follow the shackle.
    p.setBrush(vertical(9.5, 15.5, QColor(0x9a, 0xa6, 0xb2), steel));
    p.drawRoundedRect(QRectF(8.5, 9.5, 7, 6), 0.8, 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xd0, 0x5a));
    p.drawEllipse(QPointF(12, 12), 0.9, 0.9);
    p.drawRect(QRectF(11.6, 12, 0.8, 2));
}

// A big padlock, the picture of the users menu's "Trust new key".
void bigPadlock(QPainter &p)
{
    const QColor steel(0x4f, 0x5a, 0x66);
    p.setPen(pen(steel, 1.6));
    p.setBrush(Qt::NoBrush);
    // Built like the arc in padlock(): its ends are at 1.5 + 4 = 5.5, where the legs begin, and
    // the body covers the legs from 6.5 on.
    p.drawArc(QRectF(3, 1.5, 7, 8), 0, 180 * 16);
    p.drawLine(QPointF(3, 5.5), QPointF(3, 7));
    p.drawLine(QPointF(10, 5.5), QPointF(10, 7));
    p.setPen(pen(QColor(0x8a, 0x63, 0x0c), 0.9));
    p.setBrush(vertical(6.5, 14.5, QColor(0xff, 0xdb, 0x6e), QColor(0xe0, 0xa4, 0x1a)));
    p.drawRoundedRect(QRectF(1.5, 6.5, 10, 8), 1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x40, 0x08));
    p.drawEllipse(QPointF(6.5, 9.8), 1.1, 1.1);
    p.drawRect(QRectF(6, 10, 1, 2.6));
}

// The small lock of a mark, in the lower left corner: closed and gold for a
// pinned key, open and red for a changed one. A white rim keeps it apart
// from whatever it is drawn over.
void lockMark(QPainter &p, bool broken)
{
    const QColor body = broken ? QColor(0xe0, 0x1e, 0x1e) : QColor(0xf2, 0xc0, 0x1e);
    const QColor ink = broken ? QColor(0x6e, 0x0a, 0x0a) : QColor(0x6e, 0x4e, 0x06);
    // the shackle, lifted and turned away when broken
    const qreal lift = broken ? 1.0 : 0;
    p.setBrush(Qt::NoBrush);
    // The shackle is stroked twice, wide in white and then narrow in ink, which leaves a white rim
    // of (2.6 - 1.2) / 2 = 0.7 units on each side. The other order would hide the ink.
    for (const QPen &stroke : {pen(Qt::white, 2.6), pen(ink, 1.2)}) {
        p.setPen(stroke);
        // The arc ends at 10.75 - lift, half the height of its rectangle. When broken, its right
        // end stops at 9.75 with no leg below it, clear of the body at 11.5, while the left leg
        // still goes down into the body.
        p.drawArc(QRectF(1.5, 8.5 - lift, 4, 4.5), 0, 180 * 16);
        p.drawLine(QPointF(1.5, 10.75 - lift), QPointF(1.5, 12));
        if (!broken)
            p.drawLine(QPointF(5.5, 10.75), QPointF(5.5, 12));
    }
    p.setPen(pen(Qt::white, 1));
    p.setBrush(Qt::NoBrush);
    // This is the body's white rim, half a unit larger on each side than the body drawn next. The
    // outer half of its stroke falls off the picture on the left and at the bottom.
    p.drawRoundedRect(QRectF(0, 11, 7, 5), 1, 1);
    p.setPen(pen(ink, 0.8));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(0.5, 11.5, 6, 4), 0.8, 0.8);
}

void page(QPainter &p)
{
    const QColor ink(0x5d, 0x6b, 0x7a);
    p.setPen(pen(ink));
    p.setBrush(vertical(0.5, 15.5, Qt::white, QColor(0xe8, 0xee, 0xf4)));
    p.drawPolygon(QPolygonF({QPointF(2.5, 0.5), QPointF(9.5, 0.5), QPointF(13.5, 4.5), QPointF(13.5, 15.5),
                             QPointF(2.5, 15.5)}));
    // The sheet's outline cuts its corner off from (9.5, 0.5) to (13.5, 4.5); this darker triangle
    // fills the inner side of that cut as the fold.
    p.setBrush(QColor(0xd0, 0xd9, 0xe3));
    p.drawPolygon(QPolygonF({QPointF(9.5, 0.5), QPointF(9.5, 4.5), QPointF(13.5, 4.5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xa3, 0xb0, 0xbe));
    p.drawRect(QRectF(4, 6, 7, 1));
    p.drawRect(QRectF(4, 8.5, 7, 1));
    p.drawRect(QRectF(4, 11, 5, 1));
}

// ---- transfers and commands -------------------------------------------------

void tray(QPainter &p)
{
    p.setPen(pen(QColor(0x5a, 0x64, 0x70), 1.6));
    p.setBrush(Qt::NoBrush);
    // A polyline is not closed, so the tray stays open at the top for the arrow drawn over it
    // afterwards.
    p.drawPolyline(QPolygonF({QPointF(1.5, 10.5), QPointF(1.5, 14.5), QPointF(14.5, 14.5), QPointF(14.5, 10.5)}));
}

void bigArrow(QPainter &p, bool down, const QColor &colour)
{
    // drawn pointing down, mirrored for up
    QPolygonF shape({QPointF(6, 0.5), QPointF(10, 0.5), QPointF(10, 6.5), QPointF(13.5, 6.5), QPointF(8, 12.5),
                     QPointF(2.5, 6.5), QPointF(6, 6.5)});
    // Mirroring with 13 - y swaps 0.5 and 12.5, so the arrow keeps its place and the gradient
    // below fits both directions. The tip moves from (8, 12.5) to (8, 0.5), while the shoulders at
    // 6.5 stay put.
    if (!down) {
        for (QPointF &point : shape)
            point.setY(13 - point.y());
    }
    p.setPen(pen(colour.darker(160), 0.9));
    p.setBrush(vertical(0.5, 12.5, colour.lighter(130), colour.darker(105)));
    p.drawPolygon(shape);
}

void magnifier(QPainter &p)
{
    // The handle comes first: its round inner end reaches under the lens, which then covers it. At
    // the other end, 14.3 plus half the width gives 15.9, just inside the grid.
    p.setPen(pen(kWood, 3.2));
    p.drawLine(QPointF(10.5, 10.5), QPointF(14.3, 14.3));
    QRadialGradient glass(QPointF(5, 5), 6);
    glass.setColorAt(0, Qt::white);
    glass.setColorAt(1, QColor(0xa8, 0xd4, 0xf5));
    p.setPen(pen(QColor(0x44, 0x4e, 0x5a), 1.8));
    p.setBrush(glass);
    p.drawEllipse(QPointF(6.5, 6.5), 4.9, 4.9);
    p.setPen(pen(Qt::white, 1.0));
    // The glint starts at 100 degrees and sweeps 70 more, which puts it at the upper left of the
    // glass.
    p.drawArc(QRectF(3.5, 3.5, 6, 6), 100 * 16, 70 * 16);
}

void gear(QPainter &p)
{
    const QPointF c(8, 8);
    QPainterPath path;
    QPolygonF outline;
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = i * 2 * kPi / teeth;
        // Teeth are 45 degrees apart, about 0.785 radians, and each is 0.72 wide at the root, so a
        // narrow gap remains. A root half width above pi / 8, about 0.393, would make neighbours
        // overlap.
        const qreal tip = 0.24, root = 0.36; // half widths, radians
        auto at = [&](qreal angle, qreal r) { return c + QPointF(r * std::cos(angle), r * std::sin(angle)); };
        // Four corners for each tooth: up from the root circle at 5.4 to the tip at 7.4, across,
        // and down again. Joining one tooth's last corner to the next one's first makes the rim.
        outline << at(a - root, 5.4) << at(a - tip, 7.4) << at(a + tip, 7.4) << at(a + root, 5.4);
    }
    path.addPolygon(outline);
    // addPolygon() leaves the outline open; closing it gives the edge between the last tooth and
    // the first its stroke.
    path.closeSubpath();
    path.addEllipse(c, 2.3, 2.3);
    // The hub lies inside both outlines, so the odd-even rule leaves it unpainted, and the
    // background shows through.
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(pen(kInk, 0.9));
    p.setBrush(vertical(0.5, 15.5, QColor(0xcf, 0xd6, 0xde), QColor(0x72, 0x7e, 0x8b)));
    p.drawPath(path);
}

void floppy(QPainter &p)
{
    p.setPen(pen(QColor(0x1e, 0x3f, 0x7a)));
    p.setBrush(vertical(0.5, 15.5, QColor(0x4f, 0x86, 0xd8), QColor(0x2c, 0x5c, 0xb0)));
    p.drawPolygon(QPolygonF({QPointF(0.5, 0.5), QPointF(13, 0.5), QPointF(15.5, 3), QPointF(15.5, 15.5),
                             QPointF(0.5, 15.5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xdc, 0xe1, 0xe7));
    p.drawRect(QRectF(4, 1, 7.5, 4.5));
    // The slot in the shutter takes the lower colour of the case, so it looks like an opening.
    p.setBrush(QColor(0x2c, 0x5c, 0xb0));
    p.drawRect(QRectF(8.5, 1.8, 1.6, 3));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 8.5, 10, 6.5));
    p.setBrush(QColor(0xa3, 0xb0, 0xbe));
    p.drawRect(QRectF(4.5, 10, 7, 1));
    p.drawRect(QRectF(4.5, 12.5, 7, 1));
}

void bubbles(QPainter &p)
{
    p.setPen(pen(QColor(0x1d, 0x55, 0xa0), 0.9));
    p.setBrush(vertical(1, 9, QColor(0x7a, 0xb4, 0xf2), QColor(0x3a, 0x7d, 0xd6)));
    QPainterPath back;
    back.addRoundedRect(QRectF(0.5, 0.5, 10.5, 7.5), 2.5, 2.5);
    back.moveTo(2.5, 7.5);
    back.lineTo(1.8, 10.5);
    back.lineTo(5.5, 7.5);
    // simplified() merges the rounded box and the tail, which overlap between y 7.5 and 8, into
    // one outline. Drawn as they are, the edges inside the overlap would show.
    p.drawPath(back.simplified());

    p.setPen(pen(QColor(0x5d, 0x6b, 0x7a), 0.9));
    p.setBrush(vertical(5, 14, Qt::white, QColor(0xe4, 0xea, 0xf0)));
    QPainterPath front;
    front.addRoundedRect(QRectF(4.5, 5, 11, 8), 2.5, 2.5);
    front.moveTo(10.5, 12.5);
    front.lineTo(14.2, 15.5);
    front.lineTo(13.5, 12.5);
    p.drawPath(front.simplified());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5d, 0x6b, 0x7a));
    // The dots are 2.7 apart around (10, 9), the middle of the front bubble's box.
    for (qreal x : {7.3, 10.0, 12.7})
        p.drawEllipse(QPointF(x, 9), 0.85, 0.85);
}

void broom(QPainter &p)
{
    p.setPen(pen(kWood, 1.7));
    // The handle ends at (8.3, 7.7), the middle of the head's upper edge from (6.8, 6.2) to (9.8,
    // 9.2).
    p.drawLine(QPointF(14.5, 1.5), QPointF(8.3, 7.7));
    const QPolygonF head({QPointF(6.8, 6.2), QPointF(9.8, 9.2), QPointF(5.5, 15.3), QPointF(0.7, 10.5)});
    p.setPen(pen(QColor(0x9a, 0x74, 0x1c), 0.9));
    p.setBrush(vertical(6, 15, QColor(0xf5, 0xd5, 0x6a), QColor(0xdc, 0xa8, 0x2c)));
    p.drawPolygon(head);
    p.setPen(pen(QColor(0x9a, 0x74, 0x1c), 0.6));
    p.drawLine(QPointF(6.6, 9.4), QPointF(3.1, 12.9));
    p.drawLine(QPointF(8, 10.3), QPointF(4.3, 14.1));
    p.setPen(pen(QColor(0xc2, 0x35, 0x2a), 1.4));
    // The red band runs parallel to that edge, half a unit further into the head, and is drawn
    // last to cover the joint.
    p.drawLine(QPointF(6.3, 6.7), QPointF(9.3, 9.7));
}

// An envelope with speed lines: a message that pops up at once.
void envelope(QPainter &p)
{
    p.setPen(pen(QColor(0x2f, 0x7f, 0xd0), 1.0));
    // With their round caps the speed lines end at 3.5, half a unit short of the envelope's outer
    // edge at 4.
    p.drawLine(QPointF(1, 5.5), QPointF(3, 5.5));
    p.drawLine(QPointF(0.5, 8.5), QPointF(3, 8.5));
    p.drawLine(QPointF(1, 11.5), QPointF(3, 11.5));
    const QColor ink(0x6d, 0x64, 0x50);
    p.setPen(pen(ink));
    p.setBrush(vertical(3.5, 13.5, QColor(0xff, 0xfb, 0xec), QColor(0xf0, 0xe2, 0xbe)));
    p.drawRect(QRectF(4.5, 3.5, 11, 10));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(4.5, 3.5), QPointF(10, 9), QPointF(15.5, 3.5)}));
    p.setPen(pen(ink.lighter(160), 0.8));
    p.drawLine(QPointF(4.8, 13.2), QPointF(8.6, 9.4));
    p.drawLine(QPointF(15.2, 13.2), QPointF(11.4, 9.4));
}

void infoSign(QPainter &p)
{
    disc(p, QPointF(8, 8), 7.2, QColor(0x2f, 0x78, 0xd8), pen(QColor(0x17, 0x4a, 0x95), 0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 4.6), 1.35, 1.35);
    p.drawPolygon(QPolygonF({QPointF(6, 7), QPointF(9, 7), QPointF(9, 11.5), QPointF(10, 11.5), QPointF(10, 12.5),
                             QPointF(6, 12.5), QPointF(6, 11.5), QPointF(7, 11.5), QPointF(7, 8), QPointF(6, 8)}));
}

void roundButton(QPainter &p, const QColor &colour)
{
    // With half the outline the disc reaches 7.65 units from the centre, so it stays inside the
    // grid. Callers draw their white sign on it afterwards.
    disc(p, QPointF(8, 8), 7.2, colour, pen(colour.darker(170), 0.9));
}

void cancelSign(QPainter &p)
{
    roundButton(p, QColor(0xdc, 0x3a, 0x32));
    p.setPen(pen(Qt::white, 2.2));
    p.drawLine(QPointF(5.3, 5.3), QPointF(10.7, 10.7));
    p.drawLine(QPointF(10.7, 5.3), QPointF(5.3, 10.7));
}

void stopSign(QPainter &p)
{
    roundButton(p, QColor(0x4f, 0x6d, 0x96));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5, 5, 6, 6), 0.6, 0.6);
}

void resumeSign(QPainter &p)
{
    roundButton(p, QColor(0x2e, 0xa0, 0x43));
    p.setPen(pen(Qt::white, 0.6));
    p.setBrush(Qt::white);
    // The triangle stands right of the middle on purpose of balance: its box is centred on x 9.1,
    // but its centre of gravity is at about 8.1, close to the button's centre.
    p.drawPolygon(QPolygonF({QPointF(6.2, 4.4), QPointF(12, 8), QPointF(6.2, 11.6)}));
}

void priorityBars(QPainter &p)
{
    // The bars share a base line: top plus height is 15.5 for each, as in 6.5 + 9. To change a
    // height, move the top with it.
    const struct {
        QRectF rect;
        QColor colour;
    } bars[] = {
        {QRectF(1.5, 10.5, 3.5, 5), QColor(0x3b, 0xbf, 0x4a)},
        {QRectF(6.25, 6.5, 3.5, 9), QColor(0xf5, 0xc2, 0x1e)},
        {QRectF(11, 1.5, 3.5, 14), QColor(0xe2, 0x3b, 0x3b)},
    };
    for (const auto &bar : bars) {
        p.setPen(pen(bar.colour.darker(170), 0.9));
        p.setBrush(vertical(bar.rect.top(), bar.rect.bottom(), bar.colour.lighter(125), bar.colour));
        p.drawRect(bar.rect);
    }
}

void runSign(QPainter &p)
{
    p.setPen(pen(kInk));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0.5, 1.5, 13, 11), 1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x7d, 0xe0));
    p.drawRect(QRectF(1, 2, 12, 2.5));
    p.setPen(pen(QColor(0x17, 0x60, 0x2a), 0.9));
    // The green triangle goes over the window's lower right corner and out past its frame, so it
    // has to come after the window.
    p.setBrush(vertical(6.5, 15.5, QColor(0x6c, 0xd6, 0x7a), QColor(0x2e, 0xa0, 0x43)));
    p.drawPolygon(QPolygonF({QPointF(7.5, 6.5), QPointF(15.5, 11), QPointF(7.5, 15.5)}));
}

// ---- boards, the sun, the program ---------------------------------------------

void easel(QPainter &p, bool flashing)
{
    // The legs are drawn before the board, which hides the middle post and the upper ends of the
    // side legs.
    p.setPen(pen(kWood, 1.3));
    p.drawLine(QPointF(8, 1), QPointF(8, 15));
    p.drawLine(QPointF(6, 10), QPointF(2.8, 15.2));
    p.drawLine(QPointF(10, 10), QPointF(13.2, 15.2));
    p.setPen(pen(QColor(0x6a, 0x43, 0x1f)));
    if (flashing)
        p.setBrush(vertical(2, 11, QColor(0xff, 0xe4, 0x6a), QColor(0xff, 0xa8, 0x1c)));
    else
        p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 8));
    p.setPen(Qt::NoPen);
    // Flashing, the board shows an exclamation mark made of a bar and a dot, both 2 units wide
    // around x 8; otherwise it shows three lines of writing.
    if (flashing) {
        p.setBrush(QColor(0xc6, 0x28, 0x28));
        p.drawRect(QRectF(7, 3.8, 2, 3.7));
        p.drawRect(QRectF(7, 8.2, 2, 1.5));
    } else {
        p.setBrush(QColor(0x3a, 0x7d, 0xe0));
        p.drawRect(QRectF(3, 4, 7, 1));
        p.setBrush(QColor(0xe2, 0x3b, 0x3b));
        p.drawRect(QRectF(3, 6, 9, 1));
        p.setBrush(QColor(0x8d, 0x94, 0x9c));
        p.drawRect(QRectF(3, 8, 5, 1));
    }
    p.setBrush(kWood);
    p.drawRect(QRectF(1, 10.5, 14, 1.5));
}

void sun(QPainter &p)
{
    const QPointF c(8, 8);
    p.setPen(pen(QColor(0xf2, 0x9a, 0x00), 1.4));
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * kPi / 4;
        const QPointF u(std::cos(a), std::sin(a));
        // Including the caps a ray spans 4.7 to 8 units from the centre: it leaves a small gap to
        // the disc, whose outline ends at 4.4, and just touches the edge of the grid.
        p.drawLine(c + u * 5.4, c + u * 7.3);
    }
    QRadialGradient glow(c - QPointF(1.2, 1.2), 4.8);
    glow.setColorAt(0, QColor(0xff, 0xf6, 0xb0));
    glow.setColorAt(1, QColor(0xf9, 0xbb, 0x00));
    p.setPen(pen(QColor(0xd0, 0x86, 0x00), 0.8));
    p.setBrush(glow);
    p.drawEllipse(c, 4, 4);
}

// The program's own mark: a globe with an orbit that carries two peers.
void programMark(QPainter &p)
{
    const QPointF c(8, 8);
    QRadialGradient globe(QPointF(6, 5.5), 9);
    globe.setColorAt(0, QColor(0x4c, 0xd3, 0xe3));
    globe.setColorAt(1, QColor(0x17, 0x4f, 0xa3));
    p.setPen(pen(QColor(0x10, 0x3a, 0x78), 0.9));
    p.setBrush(globe);
    p.drawEllipse(c, 7.3, 7.3);
    p.setPen(pen(Qt::white, 1.7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 4.1, 4.1);
    // The peers sit opposite each other on the orbit, at 45 degrees: u is about (2.9, -2.9), which
    // gives (10.9, 5.1) and (5.1, 10.9). The 4.1 must match the radius of the ring above.
    const qreal a = -kPi / 4;
    const QPointF u(4.1 * std::cos(a), 4.1 * std::sin(a));
    p.setPen(pen(Qt::white, 0.8));
    p.setBrush(QColor(0xff, 0x9a, 0x2e));
    p.drawEllipse(c + u, 1.8, 1.8);
    p.drawEllipse(c - u, 1.8, 1.8);
}

// In combined pictures the ground is drawn first and the mark over it. An index in range that has
// no case paints nothing and leaves the image transparent.
void paint(QPainter &p, int index)
{
    switch (index) {
    case ImageList::Home: house(p); break;
    case ImageList::StatusPublic: monitor(p, kGreen); break;
    case ImageList::StatusUnreachable: monitor(p, kYellow); break;
    case ImageList::StatusFirewalled: monitor(p, kRed); break;
    case ImageList::StatusOwn: monitor(p, kBlue); break;
    case ImageList::StatusUnknown: monitor(p, kBlank); break;
    case ImageList::Search: magnifier(p); break;
    case ImageList::Settings: gear(p); break;
    case ImageList::Info: infoSign(p); break;
    case ImageList::Download:
        tray(p);
        bigArrow(p, true, QColor(0x2e, 0xa0, 0x43));
        break;
    case ImageList::Upload:
        tray(p);
        bigArrow(p, false, QColor(0x2f, 0x7f, 0xd0));
        break;
    case ImageList::Save: floppy(p); break;
    case ImageList::OnlineUsers: twoPeople(p); break;
    case ImageList::Chat: bubbles(p); break;
    case ImageList::Clean: broom(p); break;
    case ImageList::ExpressMessage: envelope(p); break;
    case ImageList::Program: programMark(p); break;
    case ImageList::SharedFolder: folder(p); break;
    case ImageList::PrivateFolder:
        folder(p);
        padlock(p);
        break;
    case ImageList::OpenFolder: openFolder(p); break;
    case ImageList::UserFolder:
        folder(p);
        person(p, QPointF(11.5, 9.3), 0.72, QColor(0x2f, 0x7f, 0xd0), 15.5);
        break;
    case ImageList::File: page(p); break;
    case ImageList::FileFetching:
        page(p);
        badge(p, Badge::Down);
        break;
    case ImageList::Cancel: cancelSign(p); break;
    case ImageList::Priority: priorityBars(p); break;
    case ImageList::Stop: stopSign(p); break;
    case ImageList::Resume: resumeSign(p); break;
    case ImageList::StatusPrivate: monitor(p, kOrange); break;
    case ImageList::Board: easel(p, false); break;
    case ImageList::StatusPublicBoard:
        monitor(p, kGreen);
        cornerMark(p);
        break;
    case ImageList::StatusPrivateBoard:
        monitor(p, kOrange);
        cornerMark(p);
        break;
    case ImageList::BoardOwner:
        person(p, QPointF(8, 6), 1.05, QColor(0xe8, 0x82, 0x1e), 15.5);
        crown(p);
        break;
    case ImageList::BoardMember: person(p, QPointF(8, 5.5), 1.05, QColor(0x3a, 0x86, 0xd0), 15.5); break;
    case ImageList::CloseBoard:
        easel(p, false);
        badge(p, Badge::Cross);
        break;
    case ImageList::StatusPollFailed: monitor(p, kGrey); break;
    case ImageList::BoardFlash: easel(p, true); break;
    case ImageList::NewUser: sun(p); break;
    // Invited, accepted and unreachable share the yellow screen; only the arrow, or its absence,
    // tells them apart.
    case ImageList::StatusInvited:
        monitor(p, kYellow);
        arrow(p, QPointF(5.5, 9.5), QPointF(12.5, 4), kMark, 1.5, 3.2);
        break;
    case ImageList::StatusAccepted:
        monitor(p, kYellow);
        arrow(p, QPointF(8.5, 10), QPointF(8.5, 3.5), kMark, 1.8, 3.2);
        break;
    case ImageList::LocalNetwork: network(p); break;
    // The centre is below the middle because a star's lower tips reach only 0.81 of the radius
    // down: it spans 1.2 to about 14.6.
    case ImageList::Favorites: star(p, QPointF(8, 8.6), 7.4); break;
    case ImageList::AddToNetwork:
        network(p);
        badge(p, Badge::Plus);
        break;
    case ImageList::AddFavorite:
        // Smaller than the plain favourites star and moved up and left, to make room for the
        // badge.
        star(p, QPointF(6.8, 7.2), 6.4);
        badge(p, Badge::Plus);
        break;
    case ImageList::RemoveFavorite:
        star(p, QPointF(6.8, 7.2), 6.4);
        badge(p, Badge::Minus);
        break;
    case ImageList::Run: runSign(p); break;
    case ImageList::RemoveFromNetwork:
        network(p);
        badge(p, Badge::Minus);
        break;
    case ImageList::TrustKey:
        bigPadlock(p);
        badge(p, Badge::Plus);
        break;
    default: break; // unused index: left blank
    }
}

} // namespace

// A size of zero or less gives a null pixmap. An index out of range gives a transparent one of the
// requested size, so callers still get a picture to lay out.
QPixmap ImageList::pixmap(int index, int size, Mark mark) const
{
    if (size <= 0)
        return {};
    const bool known = index >= 0 && index < Count;
    // Index, mark and size each have their own bits: index 2, mark value 1 and size 32 give
    // 0x201000020. A mark must fit in 8 bits and a size in 24, or different pictures would share a
    // key.
    const quint64 key = (quint64(quint32(index)) << 32) | (quint64(mark) << 24) | quint32(size & 0xffffff);
    if (known) {
        const auto cached = m_cache.constFind(key);
        if (cached != m_cache.cend())
            return *cached;
    }

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared even when nothing is painted on it.
    image.fill(Qt::transparent);
    if (known) {
        // The painter lives only in this block: it must be finished with the image before the
        // image is turned into a pixmap.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // From here on one unit is size / 16 pixels, so at 32 a one-unit line is two pixels wide.
        p.scale(size / 16.0, size / 16.0);
        paint(p, index);
        if (mark != Mark::None)
            lockMark(p, mark == Mark::KeyChanged);
    }
    QPixmap result = QPixmap::fromImage(image);
    // out-of-range indexes are not cached, so stray values cannot grow the cache
    if (known)
        m_cache.insert(key, result);
    return result;
}

// Holds both sizes so that Qt can choose the better one for the screen's scale. Each is cached
// under its own key, so asking again for a known index paints nothing.
QIcon ImageList::icon(int index, Mark mark) const
{
    QIcon result;
    result.addPixmap(pixmap(index, 16, mark));
    result.addPixmap(pixmap(index, 32, mark));
    return result;
}
