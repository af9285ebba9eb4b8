// velmora-skin-art OUTDIR FONTFILE: draws the launcher's default skin pictures (ID.png for every
// skin picture, 108.ico for the window icon) into OUTDIR. Runs at build time; the output depends
// on nothing but this program, Qt's raster engine and the font file, so it is the same on every
// build.
#include "config/skinResources.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Palette: dark leather and stone, old gold, crimson, a dusk sky.
const QColor kGoldLight(0xf6, 0xe0, 0x9c);
const QColor kGold(0xd4, 0xa5, 0x4c);
const QColor kGoldDark(0x6c, 0x48, 0x1a);
const QColor kStoneTop(0x26, 0x1e, 0x18);
const QColor kStoneBottom(0x0f, 0x0c, 0x0a);
const QColor kCrimson(0xa8, 0x1f, 0x19);
const QColor kCrimsonDark(0x48, 0x0a, 0x08);

// Set once by main after the font file is loaded. text() and the title code in background() build
// their fonts from it, so it must be filled before a picture is drawn.
QString displayFamily;

// A repeatable value in [0, 1) for a position: the pictures carry grain without randomness.
double grain(int x, int y, uint32_t seed) {
    // Negative positions are fine here: the casts wrap modulo 2^32, and unsigned overflow is well
    // defined, so the same position gives the same value on each platform.
    uint32_t h =
        static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps the low 24 bits and divides by 2^24. The largest result is 0xffffff / 0x1000000, just
    // under 1, which is what holds the upper bound open.
    return (h & 0xffffff) / double(0x1000000);
}

// Smooth one-dimensional noise for skylines.
double ridge(double x, uint32_t seed) {
    // Adds four layers of value noise. Each layer has half the amplitude and twice the frequency
    // of the one before, starting with one random value every 90 units.
    double sum = 0;
    double amplitude = 1;
    double frequency = 1.0 / 90;
    for (int octave = 0; octave < 4; ++octave) {
        const double p = x * frequency;
        // floor() rather than a plain cast, so that t stays in [0, 1) for negative positions too.
        // The octave serves as grain's y, which gives each layer its own row of values.
        const int i = static_cast<int>(std::floor(p));
        const double t = p - i;
        // The weight has zero slope at t = 0 and t = 1, so neighbouring segments join without a
        // visible kink.
        const double s = t * t * (3 - 2 * t);
        const double a = grain(i, octave, seed);
        const double b = grain(i + 1, octave, seed);
        sum += amplitude * (a + (b - a) * s);
        amplitude /= 2;
        frequency *= 2;
    }
    // The amplitudes add up to 1 + 0.5 + 0.25 + 0.125 = 1.875. Dividing by that brings the result
    // back to [0, 1), the range mountains() relies on.
    return sum / 1.875;
}

// A new QImage holds undefined pixels, so the fill is required and not a formality. addGrain()
// depends on the premultiplied 32-bit format chosen here.
QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Darkens or lightens opaque pixels a little, so flat fills read as stone or leather.
void addGrain(QImage& image, uint32_t seed, int strength, const QRect& area) {
    // Clips the area to the picture, so the row and pixel indices below cannot leave its memory.
    // QRect's bottom() and right() are inclusive, hence the <= in both loops.
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) {
            const int a = qAlpha(row[x]);
            if (a == 0)
                continue;
            // The change is the same for all three channels, so the grain alters brightness and
            // leaves the hue nearly alone. With strength 18 an opaque pixel moves by -9 to 8;
            // scaling by the alpha makes the change smaller on antialiased edges.
            const int d = static_cast<int>((grain(x, y, seed) - 0.5) * strength * a / 255);
            // In a premultiplied pixel no channel may exceed the alpha, so the upper limit is a
            // and not 255.
            row[x] = qRgba(std::clamp(qRed(row[x]) + d, 0, a), std::clamp(qGreen(row[x]) + d, 0, a),
                           std::clamp(qBlue(row[x]) + d, 0, a), a);
        }
    }
}

// The colour depends on y alone, in the painter's coordinates. The quick drop from gold to dark
// gold between 45% and 55% gives the look of a metal edge. Beyond y0 and y1 the end colours simply
// continue, which goldFrame() makes use of.
QLinearGradient goldGradient(double y0, double y1) {
    QLinearGradient gradient(0, y0, 0, y1);
    gradient.setColorAt(0, kGoldLight);
    gradient.setColorAt(0.45, kGold);
    gradient.setColorAt(0.55, kGoldDark);
    gradient.setColorAt(1, kGold);
    return gradient;
}

// qGray weighs the channels by perceived brightness, so the disabled rims keep the light and dark
// steps of the gold gradient. The alpha is carried over.
QColor grey(const QColor& colour) {
    const int v = qGray(colour.rgb());
    return QColor(v, v, v, colour.alpha());
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A plate with cut corners, the shape of the tabs and link buttons.
QPainterPath plate(const QRectF& r, double cut) {
    // The eight points run clockwise from the top edge. cut must not exceed half the shorter side,
    // or the edges would cross.
    QPainterPath path;
    path.moveTo(r.left() + cut, r.top());
    path.lineTo(r.right() - cut, r.top());
    path.lineTo(r.right(), r.top() + cut);
    path.lineTo(r.right(), r.bottom() - cut);
    path.lineTo(r.right() - cut, r.bottom());
    path.lineTo(r.left() + cut, r.bottom());
    path.lineTo(r.left(), r.bottom() - cut);
    path.lineTo(r.left(), r.top() + cut);
    path.closeSubpath();
    return path;
}

// r is the distance from the centre to each tip, so the shape is 2r wide and 2r high.
QPainterPath diamond(const QPointF& c, double r) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.lineTo(c.x() + r, c.y());
    path.lineTo(c.x(), c.y() + r);
    path.lineTo(c.x() - r, c.y());
    path.closeSubpath();
    return path;
}

// Leaves the painter with no pen and a crimson brush. Code that draws after this must set its own
// pen and brush.
void goldDiamond(QPainter& p, const QPointF& c, double r) {
    p.setPen(QPen(kGoldDark, 1));
    p.setBrush(goldGradient(c.y() - r, c.y() + r));
    p.drawPath(diamond(c, r));
    p.setPen(Qt::NoPen);
    p.setBrush(kCrimson);
    p.drawPath(diamond(c, r * 0.4));
}

// A gold frame around a rectangle, with gems at its corners.
void goldFrame(QPainter& p, const QRectF& inner, double width) {
    // The frame grows outward from inner, so the pane inside keeps its full size.
    const QRectF outer = inner.adjusted(-width, -width, width, width);
    QPainterPath ring = roundedRect(outer, 3);
    // Cutting the inner rectangle out leaves a ring, so whatever is already painted in the pane
    // stays visible.
    ring = ring.subtracted(roundedRect(inner, 1));
    p.setPen(Qt::NoPen);
    // The shine covers the top 24 units; from there down the ring has the gradient's last colour,
    // plain gold.
    p.setBrush(goldGradient(outer.top(), outer.top() + 24));
    p.drawPath(ring);
    p.setPen(QPen(QColor(0, 0, 0, 150), 1));
    p.setBrush(Qt::NoBrush);
    // Moved out by half a unit, the one-unit line falls on the pixel row just outside a pane with
    // whole coordinates and stays sharp.
    p.drawRect(inner.adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setPen(QPen(QColor(0x2a, 0x1a, 0x08), 1));
    p.drawPath(roundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), 3));
    for (const QPointF corner : {outer.topLeft(), outer.topRight(), outer.bottomLeft(), outer.bottomRight()})
        goldDiamond(p, corner, 6);
}

void text(QPainter& p, const QRectF& box, const QString& words, double pixelSize, const QColor& fill,
          Qt::Alignment align = Qt::AlignCenter, double outline = 3) {
    // The words become a path instead of being drawn with drawText, so that the outline and the
    // fill can be painted separately.
    QFont font(displayFamily);
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setLetterSpacing(QFont::PercentageSpacing, 108);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(words);
    // Centred unless align contains AlignLeft; other horizontal alignments are not looked at. The
    // box does not clip, so words wider than it stick out on both sides when centred.
    double x = box.left() + (box.width() - width) / 2;
    if (align & Qt::AlignLeft)
        x = box.left();
    // Centres the line's ascent plus descent in the box and steps down to the baseline. With a box
    // 40 high, ascent 30 and descent 8, that is (40 - 38) / 2 + 30 = 31 below its top.
    const double baseline =
        box.top() + (box.height() - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
    QPainterPath path;
    path.addText(QPointF(x, baseline), font, words);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the letters' contour, so its inner half covers them. Filling
    // afterwards restores the full letter shape and leaves half the outline width visible, 1.5
    // units for the default of 3.
    p.strokePath(path,
                 QPen(QColor(0x12, 0x08, 0x04, 200), outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, fill);
    p.restore();
}

// A mountain range filling everything below its skyline.
void mountains(QPainter& p, const QRectF& box, double height, uint32_t seed, const QColor& colour) {
    // The skyline lies between 25% and 100% of height above the bottom of the box. ridge() gets
    // the absolute x, so two ranges over the same x differ through their seeds alone.
    QPainterPath path;
    path.moveTo(box.left(), box.bottom());
    // Runs up to 4 units past the right edge, so the last skyline point lies beyond it whatever
    // the width. The excess is cut by the clip or by the picture's edge.
    for (double x = box.left(); x <= box.right() + 4; x += 4)
        path.lineTo(x, box.bottom() - height * (0.25 + 0.75 * ridge(x, seed)));
    path.lineTo(box.right() + 4, box.bottom());
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

// grain() takes the star's index as x and the property as y: 1 and 2 for the position, 3 for the
// radius (0.4 to 1.3), 4 for the opacity. A larger count adds stars without moving the earlier
// ones.
void stars(QPainter& p, const QRectF& box, int count, uint32_t seed) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double x = box.left() + grain(i, 1, seed) * box.width();
        const double y = box.top() + grain(i, 2, seed) * box.height();
        const double r = 0.4 + grain(i, 3, seed) * 0.9;
        p.setBrush(QColor(255, 246, 220, static_cast<int>(90 + grain(i, 4, seed) * 165)));
        p.drawEllipse(QPointF(x, y), r, r);
    }
}

// Uses fillRect, so the painter's pen and brush neither matter nor change, while a clip path still
// applies.
void skyGradient(QPainter& p, const QRectF& box, const QColor& top, const QColor& middle,
                 const QColor& horizon) {
    QLinearGradient sky(0, box.top(), 0, box.bottom());
    sky.setColorAt(0, top);
    sky.setColorAt(0.6, middle);
    sky.setColorAt(1, horizon);
    p.fillRect(box, sky);
}

// A keep with towers, standing on `base`.
void castle(QPainter& p, double x, double base, double scale, const QColor& colour) {
    // Sizes are in castle units with heights counted upward from base; scale turns them into
    // pixels and x shifts them sideways.
    QPainterPath path;
    const auto tower = [&](double left, double width, double height, bool spire) {
        path.addRect(left * scale + x, base - height * scale, width * scale, height * scale);
        // Battlements are 2 units wide with gaps of 2, and the condition keeps the last one from
        // overhanging. A tower 12 wide starting at -8 gets them at -8, -4 and 0; at 4 the test 6 <
        // 4 ends the loop.
        for (double m = left; m + 2 < left + width; m += 4)
            path.addRect(m * scale + x, base - (height + 3) * scale, 2 * scale, 3 * scale);
        if (spire) {
            // The roof overhangs the tower by 2 units on each side and rises 1.6 times its width,
            // so a tower 12 wide gets a roof 19.2 high.
            QPainterPath roof;
            roof.moveTo((left - 2) * scale + x, base - height * scale);
            roof.lineTo((left + width / 2) * scale + x, base - (height + width * 1.6) * scale);
            roof.lineTo((left + width + 2) * scale + x, base - height * scale);
            roof.closeSubpath();
            path.addPath(roof);
        }
    };
    tower(0, 40, 26, false);
    tower(-8, 12, 40, true);
    tower(36, 12, 44, true);
    tower(14, 12, 56, true);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path.simplified());
    // Each window point is the top left corner in castle units, and the pane hangs 3 units down
    // from it. The windows come after the walls, otherwise the walls would cover them.
    p.setBrush(QColor(0xff, 0xc8, 0x60, 220));
    for (const QPointF window : {QPointF(18, 40), QPointF(-4, 28), QPointF(40, 30), QPointF(20, 14)})
        p.drawRect(QRectF(window.x() * scale + x, base - window.y() * scale, 2 * scale, 3 * scale));
}

// The window background: a stone body with transparent margins, a raised crest and two spires on
// its top edge, a dusk landscape behind the header, gold frames around the panes and recesses
// for the progress bar and the buttons of the bottom panel.
QPainterPath windowOutline() {
    // These are fixed window pixels that the literal positions in background() share. Moving the
    // body means moving the header, panes, bottom panel and rim there as well.
    QPainterPath body = roundedRect(QRectF(13, 30, 920, 630), 16);
    QPainterPath crest;
    // The crest and the spires start at y 31, one unit below the body's top edge at 30. The
    // overlap lets united() merge them without a seam.
    crest.moveTo(323, 31);
    crest.cubicTo(398, 30, 425, 1, 473, 1);
    crest.cubicTo(521, 1, 548, 30, 623, 31);
    crest.closeSubpath();
    QPainterPath spires;
    for (const double cx : {150.0, 796.0}) {
        spires.moveTo(cx - 34, 31);
        spires.cubicTo(cx - 14, 30, cx - 8, 20, cx, 14);
        spires.cubicTo(cx + 8, 20, cx + 14, 30, cx + 34, 31);
        spires.closeSubpath();
    }
    // A single merged contour matters to the rim in background(): stroking separate shapes would
    // also draw lines where they meet.
    return body.united(crest).united(spires);
}

QImage background(int width, int height) {
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is used three times: filled as the stone body, set as the clip for what is
    // painted on it, and stroked as the rim.
    const QPainterPath outline = windowOutline();

    QLinearGradient stone(0, 0, 0, height);
    stone.setColorAt(0, kStoneTop);
    stone.setColorAt(1, kStoneBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(stone);
    p.drawPath(outline);
    // addGrain() writes to the pixels directly, so painting is ended first. A new begin() resets
    // the painter's state, which is why the antialiasing hint is set a second time.
    p.end();
    addGrain(image, 7, 18, image.rect());
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Without the clip, the header and the bottom band, which are plain rectangles, would fill the
    // transparent margins around the crest and the rounded corners.
    p.setClipPath(outline);

    // Header: a dusk sky over mountains.
    const QRectF header(13, 0, 920, 152);
    // The header starts at y 0, above the body's top edge at 30, so the sky also shows inside the
    // crest and the spires.
    skyGradient(p, header, QColor(0x0a, 0x12, 0x2c), QColor(0x3c, 0x22, 0x3e), QColor(0xc2, 0x6a, 0x34));
    stars(p, QRectF(13, 0, 920, 90), 140, 3);
    QRadialGradient moon(QPointF(700, 56), 16);
    moon.setColorAt(0, QColor(0xff, 0xf4, 0xd8));
    moon.setColorAt(0.8, QColor(0xf0, 0xdc, 0xb0));
    moon.setColorAt(1, QColor(0xf0, 0xdc, 0xb0, 0));
    p.setBrush(moon);
    p.drawEllipse(QPointF(700, 56), 16, 16);
    // Painted from back to front, each range lower and darker than the one behind it. Another
    // order would hide the nearer ranges.
    mountains(p, header, 78, 11, QColor(0x4a, 0x2a, 0x3a));
    mountains(p, header, 56, 12, QColor(0x2a, 0x18, 0x24));
    mountains(p, header, 30, 13, QColor(0x16, 0x0e, 0x12));
    // Transparent down to y 118 and full stone colour at 152, so the landscape melts into the body
    // instead of ending in a hard edge.
    QLinearGradient fade(0, 118, 0, 152);
    fade.setColorAt(0, QColor(0, 0, 0, 0));
    fade.setColorAt(1, kStoneTop);
    p.fillRect(header, fade);

    // Ledges behind the small top buttons keep their captions readable over the sky.
    p.setBrush(QColor(0x0c, 0x08, 0x06, 170));
    p.drawPath(roundedRect(QRectF(22, 44, 246, 30), 6));
    p.drawPath(roundedRect(QRectF(866, 44, 62, 32), 6));

    // Title and crest.
    QLinearGradient titleFill(0, 74, 0, 124);
    titleFill.setColorAt(0, kGoldLight);
    titleFill.setColorAt(0.5, kGold);
    titleFill.setColorAt(1, QColor(0x9a, 0x64, 0x22));
    {
        // Repeats the steps of text() because the title takes a gradient fill and a fixed baseline
        // at y 116, while text() takes one colour and centres in a box. 473 is the middle of the
        // body, which spans x 13 to 933.
        QFont font(displayFamily);
        font.setPixelSize(50);
        font.setLetterSpacing(QFont::PercentageSpacing, 112);
        const QFontMetricsF metrics(font);
        const QString title = QStringLiteral("Velmora");
        const double x = 473 - metrics.horizontalAdvance(title) / 2;
        QPainterPath path;
        path.addText(QPointF(x, 116), font, title);
        p.strokePath(path,
                     QPen(QColor(0x10, 0x06, 0x02, 220), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, titleFill);
    }
    QPainterPath shield;
    shield.moveTo(473, 10);
    shield.lineTo(493, 18);
    shield.cubicTo(493, 42, 485, 54, 473, 62);
    shield.cubicTo(461, 54, 453, 42, 453, 18);
    shield.closeSubpath();
    p.setPen(QPen(kGoldDark, 1.5));
    p.setBrush(goldGradient(10, 62));
    p.drawPath(shield);
    QRadialGradient gem(QPointF(471, 30), 12);
    gem.setColorAt(0, QColor(0xff, 0x8a, 0x70));
    gem.setColorAt(0.5, kCrimson);
    gem.setColorAt(1, kCrimsonDark);
    p.setPen(Qt::NoPen);
    p.setBrush(gem);
    p.drawPath(diamond(QPointF(473, 34), 11));
    // The sign of dx mirrors the curve about the crest. For 60 it runs from x 497 to 557, for -60
    // from 449 to 389.
    for (const double dx : {-60.0, 60.0}) {
        QPainterPath flourish;
        flourish.moveTo(473 + dx * 0.4, 40);
        flourish.cubicTo(473 + dx * 0.7, 24, 473 + dx * 0.9, 52, 473 + dx * 1.4, 34);
        p.setPen(QPen(kGold, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(flourish);
    }

    // Divider between header and content.
    p.setPen(Qt::NoPen);
    p.setBrush(goldGradient(148, 154));
    p.drawRect(QRectF(20, 148, 906, 4));
    for (const double x : {40.0, 473.0, 906.0})
        goldDiamond(p, QPointF(x, 150), 7);

    // Content: the panes' frames. The left banner and the right column (news banner and pane,
    // or the patch notes backdrop) are painted over the dark insides.
    const QRectF left(56, 167, 290, 335);
    const QRectF right(369, 169, 520, 335);
    p.setBrush(QColor(0x08, 0x06, 0x05));
    p.drawRect(left);
    p.drawRect(right);
    // The gold reaches 5 units out from each pane, so the left frame ends at x 351 and the right
    // one begins at 364. The panes' own pixels stay uncovered.
    goldFrame(p, left, 5);
    goldFrame(p, right, 5);

    // Bottom panel: a darker band with a gold rule, the progress groove, the percentage field,
    // the socket of the small round button and the alcove of the play button.
    QLinearGradient band(0, 528, 0, 660);
    band.setColorAt(0, QColor(0x1a, 0x13, 0x0e));
    band.setColorAt(1, QColor(0x0a, 0x07, 0x05));
    p.setBrush(band);
    p.drawRect(QRectF(13, 528, 920, 132));
    p.setBrush(goldGradient(526, 530));
    p.drawRect(QRectF(20, 526, 906, 3));
    goldDiamond(p, QPointF(473, 527.5), 6);

    // The track of the progress bar. The inset and radius of its inner shape, 1 and 2 with 9.5,
    // are repeated by the mask picture in barPiece(), so change both together.
    const QRectF groove(74, 561, 571, 23);
    p.setPen(QPen(kGoldDark, 2));
    p.setBrush(QColor(0x05, 0x04, 0x03));
    p.drawPath(roundedRect(groove.adjusted(-2, -2, 2, 2), 12));
    QLinearGradient inner(0, 563, 0, 582);
    inner.setColorAt(0, QColor(0, 0, 0));
    inner.setColorAt(1, QColor(0x24, 0x1a, 0x12));
    p.setPen(Qt::NoPen);
    p.setBrush(inner);
    p.drawPath(roundedRect(groove.adjusted(1, 2, -1, -2), 9.5));
    p.setPen(QPen(QColor(0x3a, 0x2a, 0x1a), 1));
    p.setBrush(QColor(0x0a, 0x07, 0x05));
    p.drawPath(roundedRect(QRectF(650, 561, 58, 23), 4));

    p.setPen(QPen(kGoldDark, 2));
    p.setBrush(QColor(0x05, 0x04, 0x03));
    // 572.5 is the groove's middle, 561 + 23 / 2, which keeps the round socket level with the bar.
    p.drawEllipse(QPointF(52, 572.5), 17, 17);

    const QRectF alcove(713, 544, 207, 99);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x04, 0x03, 0x02));
    p.drawPath(roundedRect(alcove, 14));
    p.setPen(QPen(goldGradient(544, 643), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedRect(alcove, 14));
    for (const QPointF gem2 : {QPointF(716.5, 593.5), QPointF(916.5, 593.5)})
        goldDiamond(p, gem2, 5);

    // The rim: a gold band just inside the outline with a dark line on either side.
    p.setClipPath(outline);
    p.setBrush(Qt::NoBrush);
    // The pens are centred on the outline and the clip removes their outer half. The 12-wide dark
    // stroke leaves 6 units inside, the 9-wide gold covers 4.5 of them, and the 1.5-wide line
    // darkens the last 0.75 at the edge. The strokes must go from wide to narrow.
    p.setPen(QPen(QColor(0x1a, 0x0e, 0x04), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(outline);
    p.setPen(QPen(goldGradient(0, 60), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(outline);
    p.setPen(QPen(QColor(0x3a, 0x22, 0x0c), 1.5));
    p.drawPath(outline);
    for (const QPointF corner : {QPointF(24, 41), QPointF(922, 41), QPointF(24, 649), QPointF(922, 649)})
        goldDiamond(p, corner, 8);
    return image;
}

// Parchment for the patch notes, its edges browned and its corners softly rounded.
QImage backdrop(int width, int height) {
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe6, 0xd2, 0xa6));
    p.drawPath(roundedRect(QRectF(0, 0, width, height), 6));
    // Painting pauses for the direct pixel access in addGrain(), as in background().
    p.end();
    addGrain(image, 21, 26, image.rect());
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // SourceAtop keeps the alpha of what is already there, so the browning cannot spill into the
    // transparent corners outside the rounded sheet.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The radius is 62% of the width, so the middle of the left and right edges lies at 0.5 /
    // 0.62, about 81% of the way out, where the browning is already past its second stop.
    QRadialGradient burn(QPointF(width / 2.0, height / 2.0), width * 0.62);
    burn.setColorAt(0, QColor(0, 0, 0, 0));
    burn.setColorAt(0.7, QColor(0x5a, 0x32, 0x10, 30));
    burn.setColorAt(1, QColor(0x3a, 0x1c, 0x06, 200));
    p.fillRect(image.rect(), burn);
    p.setPen(QPen(QColor(0x6a, 0x42, 0x1a, 160), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(24, 22, width - 48, height - 44));
    for (const QPointF corner : {QPointF(24, 22), QPointF(width - 24.0, 22), QPointF(24, height - 22.0),
                                 QPointF(width - 24.0, height - 22.0)})
        goldDiamond(p, corner, 5);
    return image;
}

// Progress bar: amber fill with a bright leading spark; the mask is opaque around a rounded
// groove and clear inside it.
QLinearGradient barFill(int height) {
    // The gradient spans the full picture height, so bar pieces of equal height have matching
    // colours where they join.
    QLinearGradient fill(0, 0, 0, height);
    fill.setColorAt(0, QColor(0xff, 0xe6, 0x9a));
    fill.setColorAt(0.35, QColor(0xf0, 0xa0, 0x2a));
    fill.setColorAt(0.7, QColor(0xb8, 0x4a, 0x0c));
    fill.setColorAt(1, QColor(0x5a, 0x1a, 0x04));
    return fill;
}

QImage barPiece(ResourceId id, int width, int height) {
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The mask is filled black and then opened up: Clear mode sets the covered pixels to
    // transparent whatever the brush colour is, but a brush must be set for the shape to be
    // filled.
    if (id == 1904) {
        p.fillRect(image.rect(), QColor(0, 0, 0));
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setBrush(Qt::black);
        p.drawPath(roundedRect(QRectF(1, 2, width - 2, height - 4), 9.5));
        return image;
    }
    p.setBrush(barFill(height));
    const QRectF band(0, 3, width, height - 6);
    // The middle piece fills its whole width, so copies can be joined without a gap.
    if (id == 1901) {
        p.drawRect(band);
    } else if (id == 1900) {
        // The shape is made too wide on purpose: its right end lies at width + 12 and its rounding
        // begins at width + 4, both outside the picture. Just the left end looks round, and the
        // right one is cut straight.
        p.drawPath(roundedRect(QRectF(2, 3, width + 10, height - 6), 8));
    } else {
        // The mirrored case: starting at -10 puts the left rounding outside the picture, and the
        // round end sits 6 units before the right edge.
        p.drawPath(roundedRect(QRectF(-10, 3, width + 4, height - 6), 8));
        QRadialGradient spark(QPointF(width - 9, height / 2.0), 12);
        spark.setColorAt(0, QColor(255, 255, 240, 255));
        spark.setColorAt(0.35, QColor(255, 220, 140, 180));
        spark.setColorAt(1, QColor(255, 160, 60, 0));
        p.setBrush(spark);
        p.drawEllipse(QPointF(width - 9, height / 2.0), 12, 11);
    }
    p.setBrush(QColor(255, 255, 255, 50));
    // The highlight starts 6 in on the left cap and stops 14 short on piece 1902, clear of the
    // rounded ends. On 1900 it runs past the right edge, where the picture cuts it off.
    p.drawRect(QRectF(id == 1900 ? 6 : 0, 5, id == 1902 ? width - 14 : width, 2));
    return image;
}

// The values are the offsets of the states within a group of five resource ids. picture() casts id
// % 5 straight to this type, so the numbers must not change.
enum State { normal = 0, hover = 1, pressed = 2, selected = 3, disabled = 4 };

// Link buttons and tabs: a leather plate with cut corners in a gold rim; the caption is drawn by
// the launcher.
QImage plateButton(State state, int width, int height) {
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(2.5, 3.5, width - 5, height - 7);
    // These first colours serve every state without a branch below, which includes disabled.
    QColor top(0x3e, 0x2c, 0x1e), bottom(0x16, 0x0e, 0x0a);
    if (state == hover) {
        top = QColor(0x62, 0x42, 0x22);
        bottom = QColor(0x26, 0x16, 0x0c);
    } else if (state == pressed) {
        // Pressed turns the shading round, dark above and lighter below, so the plate looks pushed
        // in.
        top = QColor(0x12, 0x0c, 0x08);
        bottom = QColor(0x30, 0x20, 0x14);
    } else if (state == selected) {
        top = QColor(0x8e, 0x26, 0x1a);
        bottom = QColor(0x3a, 0x0c, 0x08);
    }
    QLinearGradient fill(0, outer.top(), 0, outer.bottom());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(goldGradient(outer.top(), outer.bottom()), state == selected ? 3 : 2.2));
    p.setBrush(fill);
    p.drawPath(plate(outer, 9));
    p.setPen(QPen(QColor(0, 0, 0, 140), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(plate(outer.adjusted(3, 3, -3, -3), 7));
    if (state == hover || state == selected) {
        QRadialGradient glow(QPointF(width / 2.0, height / 2.0), width / 2.0);
        glow.setColorAt(0, QColor(0xff, 0xc8, 0x70, state == selected ? 70 : 50));
        glow.setColorAt(1, QColor(0xff, 0xc8, 0x70, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawPath(plate(outer.adjusted(3, 3, -3, -3), 7));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 200, state == pressed ? 10 : 28));
    p.drawRect(QRectF(outer.left() + 9, outer.top() + 3, outer.width() - 18, outer.height() / 3));
    goldDiamond(p, QPointF(outer.left() + 1, height / 2.0), 4);
    goldDiamond(p, QPointF(outer.right() - 1, height / 2.0), 4);
    return image;
}

// Round gold-rimmed buttons with a glyph: minimise, close, check data, pause, resume.
QImage roundButton(ResourceId base, State state, int width, int height) {
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressed moves the whole button down by half a unit, since rim, gem, glyph and highlight are
    // all placed from c.
    const QPointF c(width / 2.0, height / 2.0 + (state == pressed ? 0.5 : 0));
    // Fits the circle to the shorter side and leaves 1.2 units for the antialiased edge. A 24 by
    // 24 picture gives r = 10.8 and, 3 units further in, a gem radius of 7.8.
    const double r = std::min(width, height) / 2.0 - 1.2;
    QLinearGradient rim = goldGradient(c.y() - r, c.y() + r);
    if (state == disabled) {
        // Setting a colour at an existing position replaces that stop. The positions must match
        // those in goldGradient(), or gold stops would remain between the grey ones.
        rim.setColorAt(0, grey(kGoldLight));
        rim.setColorAt(0.45, grey(kGold));
        rim.setColorAt(0.55, grey(kGoldDark));
        rim.setColorAt(1, grey(kGold));
    }
    p.setPen(QPen(QColor(0x1a, 0x10, 0x06), 1));
    p.setBrush(rim);
    p.drawEllipse(c, r, r);
    const bool danger = base == 2005;
    QColor lit = danger ? QColor(0xd8, 0x3a, 0x2a) : QColor(0x3a, 0x5a, 0x8a);
    QColor deep = danger ? kCrimsonDark : QColor(0x0c, 0x16, 0x2a);
    if (state == hover) {
        lit = lit.lighter(140);
    } else if (state == pressed) {
        // Swapping the two puts the dark colour in the middle and the bright one at the rim, so
        // the gem looks hollow.
        std::swap(lit, deep);
    } else if (state == disabled) {
        lit = QColor(0x50, 0x4c, 0x48);
        deep = QColor(0x22, 0x20, 0x1e);
    }
    // The gradient's centre is shifted up and to the left, so the gem seems lit from there.
    QRadialGradient gem(c - QPointF(r * 0.3, r * 0.35), r);
    gem.setColorAt(0, lit);
    gem.setColorAt(1, deep);
    p.setBrush(gem);
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    const double ri = r - 3;
    p.drawEllipse(c, ri, ri);

    const QColor ink = state == disabled ? QColor(0x8a, 0x86, 0x80) : kGoldLight;
    // The stroke grows with the gem, but the minimum of 1.6 applies for an ri below 7.2 and keeps
    // glyphs readable on small buttons.
    p.setPen(QPen(ink, std::max(1.6, ri / 4.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // g is half the gem's radius, and the glyphs are measured in it, so they scale with the
    // button.
    const double g = ri * 0.5;
    // Chosen by the group's base id and not by the picture's own id, so the states of a button
    // share one glyph.
    switch (base) {
        case 2000:
            p.drawLine(QPointF(c.x() - g, c.y() + g * 0.4), QPointF(c.x() + g, c.y() + g * 0.4));
            break;
        case 2005:
            p.drawLine(c + QPointF(-g, -g), c + QPointF(g, g));
            p.drawLine(c + QPointF(-g, g), c + QPointF(g, -g));
            break;
        case 2020:  // a magnifier over the data
            p.drawEllipse(c + QPointF(-g * 0.25, -g * 0.25), g * 0.7, g * 0.7);
            p.drawLine(c + QPointF(g * 0.28, g * 0.28), c + QPointF(g, g));
            break;
        case 2050:
            p.drawLine(c + QPointF(-g * 0.45, -g * 0.8), c + QPointF(-g * 0.45, g * 0.8));
            p.drawLine(c + QPointF(g * 0.45, -g * 0.8), c + QPointF(g * 0.45, g * 0.8));
            break;
        // Any base without a case above lands here and gets the triangle, so a new kind of round
        // button needs its own case.
        default: {  // resume: a triangle
            QPainterPath play;
            play.moveTo(c + QPointF(-g * 0.55, -g * 0.85));
            play.lineTo(c + QPointF(g * 0.9, 0));
            play.lineTo(c + QPointF(-g * 0.55, g * 0.85));
            play.closeSubpath();
            p.setBrush(ink);
            p.setPen(QPen(ink, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(play);
        }
    }
    p.setPen(Qt::NoPen);
    // Painted last, so the highlight lies over the glyph as well, like a reflection on glass.
    p.setBrush(QColor(255, 255, 255, state == pressed ? 15 : 45));
    p.drawEllipse(QPointF(c.x(), c.y() - ri * 0.45), ri * 0.6, ri * 0.35);
    return image;
}

// The play button: a crimson gem plate in a heavy gold rim, with its word on it.
QImage playButton(State state, int width, int height) {
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(5, 7, width - 10, height - 14);
    QPainterPath shape;
    shape.moveTo(outer.left() + 22, outer.top());
    shape.lineTo(outer.right() - 22, outer.top());
    // Both control points of a side lie straight above and below its middle point. The curves
    // therefore meet there with vertical tangents, and the side is round without a kink.
    shape.quadTo(outer.right(), outer.center().y() - 12, outer.right(), outer.center().y());
    shape.quadTo(outer.right(), outer.center().y() + 12, outer.right() - 22, outer.bottom());
    shape.lineTo(outer.left() + 22, outer.bottom());
    shape.quadTo(outer.left(), outer.center().y() + 12, outer.left(), outer.center().y());
    shape.quadTo(outer.left(), outer.center().y() - 12, outer.left() + 22, outer.top());
    shape.closeSubpath();

    // The three translucent strokes overlap: one layer reaches 6 units from the shape's edge, two
    // reach 4.5 and three reach 3, so the light fades in steps. They come before the opaque plate,
    // which then covers their inner part.
    if (state == hover) {
        // A soft glow hugging the rim, fading out before the picture's edge.
        for (const double width : {12.0, 9.0, 6.0})
            p.strokePath(
                shape, QPen(QColor(0xff, 0xb0, 0x50, 45), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    QColor top = kCrimson, bottom = kCrimsonDark;
    if (state == hover) {
        top = QColor(0xd8, 0x34, 0x22);
        bottom = QColor(0x66, 0x10, 0x0a);
    } else if (state == pressed) {
        top = QColor(0x50, 0x0c, 0x08);
        bottom = QColor(0x90, 0x1a, 0x14);
    } else if (state == disabled) {
        top = QColor(0x58, 0x52, 0x4c);
        bottom = QColor(0x26, 0x22, 0x20);
    }
    QLinearGradient fill(0, outer.top(), 0, outer.bottom());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    QLinearGradient rim = goldGradient(outer.top(), outer.bottom());
    if (state == disabled) {
        // Replaces the gold stops at the same four positions, as in roundButton().
        rim.setColorAt(0, grey(kGoldLight));
        rim.setColorAt(0.45, grey(kGold));
        rim.setColorAt(0.55, grey(kGoldDark));
        rim.setColorAt(1, grey(kGold));
    }
    p.setPen(QPen(QBrush(rim), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(shape);
    // Follows the same path as the 5-wide rim, so this thin dark line runs along the rim's middle
    // and divides it in two.
    p.setPen(QPen(QColor(0x20, 0x08, 0x04, 200), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    // Gloss over the upper half.
    p.setPen(Qt::NoPen);
    QLinearGradient gloss(0, outer.top() + 4, 0, outer.center().y());
    gloss.setColorAt(0, QColor(255, 255, 255, state == pressed ? 20 : 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawPath(roundedRect(
        QRectF(outer.left() + 20, outer.top() + 5, outer.width() - 40, outer.height() / 2 - 4), 10));
    const QColor ink = state == disabled ? QColor(0xa0, 0x9a, 0x92) : kGoldLight;
    // Pressed shifts the word by one pixel right and down, while the plate stays where it is.
    const QRectF words = outer.translated(state == pressed ? 1 : 0, state == pressed ? 1 : 0);
    text(p, words, QStringLiteral("PLAY"), 40, ink, Qt::AlignCenter, 4);
    for (const double x : {outer.left() + 3.0, outer.right() - 3.0})
        goldDiamond(p, QPointF(x, outer.center().y()), 6);
    return image;
}

// Banner placeholders: painted landscapes, shown until the banner server sends pictures.
QImage towerBanner(int width, int height) {
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width, height);
    skyGradient(p, box, QColor(0x08, 0x10, 0x2a), QColor(0x3a, 0x26, 0x5a), QColor(0xc0, 0x6c, 0x3c));
    stars(p, QRectF(0, 0, width, height * 0.55), 120, 31);
    QRadialGradient moon(QPointF(200, 80), 34);
    moon.setColorAt(0, QColor(0xff, 0xf6, 0xdc));
    moon.setColorAt(0.75, QColor(0xf4, 0xe0, 0xb4));
    moon.setColorAt(1, QColor(0xf4, 0xe0, 0xb4, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(moon);
    p.drawEllipse(QPointF(200, 80), 34, 34);
    // The far range is raised by 40 so that it shows above the near one. The near range follows
    // the castle and hides its foot wherever the skyline, 27.5 to 110 above the bottom, rises past
    // the castle's base at 90.
    mountains(p, QRectF(0, 0, width, height - 40), 120, 41, QColor(0x4a, 0x2e, 0x4e));
    castle(p, 70, height - 90.0, 2.2, QColor(0x1e, 0x12, 0x22));
    mountains(p, QRectF(0, 0, width, height), 110, 43, QColor(0x16, 0x0c, 0x14));
    // Darkens the lowest 110 rows towards the bottom, so the two lines of text stand out from the
    // landscape.
    QLinearGradient shade(0, height - 110, 0, height);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 200));
    p.fillRect(box, shade);
    text(p, QRectF(0, height - 86, width, 40), QStringLiteral("Velmora"), 38, kGoldLight);
    text(p, QRectF(0, height - 48, width, 24), QStringLiteral("enter the realm"), 18,
         QColor(0xe8, 0xd4, 0xaa));
    return image;
}

QImage newsBanner(int width, int height) {
    QImage image = blank(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width, height);
    skyGradient(p, box, QColor(0x2a, 0x3a, 0x6a), QColor(0xd0, 0x7a, 0x4a), QColor(0xff, 0xd2, 0x8a));
    QRadialGradient sun(QPointF(380, 118), 80);
    sun.setColorAt(0, QColor(255, 250, 220, 255));
    sun.setColorAt(0.25, QColor(255, 220, 150, 200));
    sun.setColorAt(1, QColor(255, 180, 100, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(380, 118), 80, 80);
    // The farther ranges have their bottoms raised by 30 and 12, which stacks the three skylines.
    // The last one is painted after the castle and can cover its base.
    mountains(p, box.adjusted(0, 0, 0, -30), 80, 51, QColor(0x8a, 0x5a, 0x6a));
    mountains(p, box.adjusted(0, 0, 0, -12), 64, 52, QColor(0x4a, 0x2c, 0x3a));
    castle(p, 400, height - 34.0, 1.2, QColor(0x2a, 0x16, 0x20));
    mountains(p, box, 40, 53, QColor(0x1e, 0x10, 0x14));
    // Here the shade runs sideways, dark at the left and gone at 60% of the width, because the
    // captions are aligned left and the castle should stay bright.
    QLinearGradient shade(0, 0, width * 0.6, 0);
    shade.setColorAt(0, QColor(0, 0, 0, 170));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(box, shade);
    text(p, QRectF(26, 38, 300, 44), QStringLiteral("Tidings of the Realm"), 30, kGoldLight, Qt::AlignLeft);
    text(p, QRectF(28, 84, 300, 24), QStringLiteral("news, events and patch notes"), 17,
         QColor(0xf0, 0xdc, 0xb8), Qt::AlignLeft, 2.5);
    return image;
}

// Maps a resource id to the function that draws it. The order matters: the banners and the ids
// from 2070 up must be caught before the id % 5 split below, which would take them for buttons.
QImage picture(const SkinPicture& skin) {
    const ResourceId id = skin.id;
    if (id == 104)
        return background(skin.width, skin.height);
    if (id == 105)
        return backdrop(skin.width, skin.height);
    if (id >= 1900 && id <= 1904)
        return barPiece(id, skin.width, skin.height);
    if (id == 2060)
        return towerBanner(skin.width, skin.height);
    if (id == 2065)
        return newsBanner(skin.width, skin.height);
    // These pictures are fully transparent but still have the size the table asks for.
    if (id >= 2070)
        return blank(skin.width, skin.height);
    // Buttons come in groups of five ids, one per state. 2047 gives base 2045 and state 2, the
    // pressed play button.
    const ResourceId base = id - id % 5;
    const State state = static_cast<State>(id % 5);
    if (base == 2045)
        return playButton(state, skin.width, skin.height);
    // The width of 124 is what tells plates from round buttons, so a plate of another width in the
    // table would be drawn as a round button.
    if (skin.width == 124)
        return plateButton(state, skin.width, skin.height);
    return roundButton(base, state, skin.width, skin.height);
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The drawing format is premultiplied, while PNG stores straight alpha, so the pixels are
    // converted before they are encoded.
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return bytes;
}

// The window icon: a shield with a gem, as PNG images in one icon file.
QByteArray iconFile() {
    const std::vector<int> sizes{16, 24, 32, 48, 256};
    std::vector<QByteArray> images;
    for (const int size : sizes) {
        QImage image = blank(size, size);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The shield is described on a 64 by 64 grid and scaled to each size, so it is drawn
        // afresh every time and not shrunk from a larger picture.
        p.scale(size / 64.0, size / 64.0);
        QPainterPath shield;
        shield.moveTo(32, 2);
        shield.lineTo(58, 11);
        shield.cubicTo(58, 38, 48, 52, 32, 62);
        shield.cubicTo(16, 52, 6, 38, 6, 11);
        shield.closeSubpath();
        // Widths are in grid units: at 16 pixels, 6 units are 1.5 pixels where 5 would be 1.25.
        // The small sizes need the heavier rim to stay visible.
        p.setPen(QPen(goldGradient(2, 62), size < 32 ? 6 : 5));
        p.setBrush(kCrimsonDark);
        p.drawPath(shield);
        QRadialGradient gem(QPointF(29, 26), 20);
        gem.setColorAt(0, QColor(0xff, 0x8a, 0x70));
        gem.setColorAt(0.5, kCrimson);
        gem.setColorAt(1, kCrimsonDark);
        p.setPen(Qt::NoPen);
        p.setBrush(gem);
        p.drawPath(diamond(QPointF(32, 30), 16));
        p.setBrush(goldGradient(10, 50));
        p.drawPath(diamond(QPointF(32, 30), 5));
        // Painting must be finished before the image is read for encoding.
        p.end();
        images.push_back(png(image));
    }
    QByteArray out;
    // The icon format is little-endian. Writing byte by byte gives the same file whatever the byte
    // order of the build machine.
    const auto u16 = [&](unsigned v) {
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    };
    const auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    // The icon header: a reserved zero, type 1 for an icon, and the number of images.
    u16(0);
    u16(1);
    u16(static_cast<unsigned>(sizes.size()));
    // The picture data follows the 6-byte header and one 16-byte entry per image. With five sizes
    // the first picture starts at 6 + 80 = 86.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Width and height have one byte each, and the format writes 256 as 0.
        out.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append(char(0));
        out.append(char(0));
        u16(1);
        u16(32);
        u32(static_cast<uint32_t>(images[i].size()));
        u32(offset);
        // Each offset is the sum of the picture lengths before it, so the loop below must append
        // the images in this same order.
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // An existing file is overwritten, and a write that stores fewer bytes than given counts as a
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora-skin-art OUTDIR FONTFILE\n");
        return 2;
    }
    // The offscreen platform lets the program run on a build machine without a display. It must be
    // set before QGuiApplication is created, which reads it, and a value from the environment
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's font functions need the application object, so it comes before the font is loaded and
    // must live until the last picture is drawn.
    QGuiApplication app(argc, argv);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const int font = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[2]));
    // A failed load gives -1. The second test covers a file that loads but names no family, for
    // which front() below would have nothing to return.
    if (font < 0 || QFontDatabase::applicationFontFamilies(font).isEmpty()) {
        std::fprintf(stderr, "velmora-skin-art: cannot load the font %s\n", argv[2]);
        return 1;
    }
    displayFamily = QFontDatabase::applicationFontFamilies(font).front();
    // The result is not looked at here; if the folder could not be made, the first writeFile()
    // below fails and reports the path.
    QDir().mkpath(outDir);
    for (const SkinPicture& skin : kSkinPictures) {
        const QImage image = picture(skin);
        const QString path = outDir + QStringLiteral("/%1.png").arg(skin.id);
        // The size is checked first, so a picture that does not match the table is not written.
        // Pictures written before a failure stay in the folder, and the exit code of 1 tells the
        // build that the set is incomplete.
        if (image.width() != skin.width || image.height() != skin.height || !writeFile(path, png(image))) {
            std::fprintf(stderr, "velmora-skin-art: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString icon = outDir + QStringLiteral("/%1.ico").arg(kWindowIconResource);
    if (!writeFile(icon, iconFile())) {
        std::fprintf(stderr, "velmora-skin-art: cannot write %s\n", qPrintable(icon));
        return 1;
    }
    return 0;
}
