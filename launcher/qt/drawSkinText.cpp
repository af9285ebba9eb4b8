/*
 * Draws one line of text in one of two ways, chosen by whether a family is given. The outlined way
 * turns the glyphs into a path, strokes it twice and fills it. The shadowed way renders white
 * glyphs into an off-screen image, derives a dark and a tinted copy from it, and lays the dark
 * copy down at four offsets before the tinted one. Both ways shorten the text through the same
 * helper and restore the painter's state when done.
 */
#include "launcher/qt/drawSkinText.h"

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace App {

namespace {

// Both strokes are 0xAARRGGBB: alpha 0x46 is 70 of 255, about 27 percent, and alpha 0x64 is 100 of
// 255, about 39 percent.
constexpr QRgb kOuterStroke = 0x46140000;
constexpr QRgb kInnerStroke = 0x64000000;
constexpr qreal kOuterStrokeWidth = 5.5;
constexpr qreal kInnerStrokeWidth = 3.5;

Qt::Alignment horizontal(TextAlign align) {
    switch (align) {
        case TextAlign::centre:
            return Qt::AlignHCenter;
        case TextAlign::far:
            return Qt::AlignRight;
        case TextAlign::near:
            break;
    }
    // Reached by near, and by a value outside the enum.
    return Qt::AlignLeft;
}

// One line: explicit line breaks become blanks, and what does not fit ends in an ellipsis.
QString fitLine(QStringView text, const QFontMetricsF& metrics, qreal width) {
    QString line = text.toString();
    // Breaks are replaced before measuring, so the ellipsis is worked out for the line that is
    // drawn. A "\r\n" pair becomes two blanks.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return metrics.elidedText(line, Qt::ElideRight, width);
}

void drawOutlined(QPainter& target, QStringView text, const QRectF& rect, uint32_t colour, TextAlign align,
                  const QString& family) {
    QFont font(family);
    font.setPixelSize(kOutlinedTextSize);
    const QFontMetricsF metrics(font);
    const QString line = fitLine(text, metrics, rect.width());
    const qreal width = metrics.horizontalAdvance(line);
    // A path knows no alignment, so the start is worked out here: for a 60 pixel line in a 100
    // pixel rectangle, centre adds 20 and far adds 40.
    qreal x = rect.x();
    if (align == TextAlign::centre)
        x += (rect.width() - width) / 2;
    else if (align == TextAlign::far)
        x += rect.width() - width;
    const qreal baseline = rect.y() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    QPainterPath path;
    path.addText(QPointF(x, baseline), font, line);

    target.save();
    target.setRenderHint(QPainter::Antialiasing);
    // The wider stroke goes first and the fill last, so each layer lies on top of the one that
    // reaches further out.
    target.strokePath(path, QPen(QColor::fromRgba(kOuterStroke), kOuterStrokeWidth, Qt::SolidLine,
                                 Qt::RoundCap, Qt::RoundJoin));
    target.strokePath(path, QPen(QColor::fromRgba(kInnerStroke), kInnerStrokeWidth, Qt::SolidLine,
                                 Qt::RoundCap, Qt::RoundJoin));
    target.fillPath(path, QColor::fromRgba(colour));
    target.restore();
}

// `glyphs` holds premultiplied white; each pixel's channels are scaled, alpha by `alphaScale`
// and red, green, blue by the given factors of the (scaled) alpha.
QImage recolour(const QImage& glyphs, qreal alphaScale, qreal red, qreal green, qreal blue) {
    QImage out(glyphs.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < glyphs.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(glyphs.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < glyphs.width(); ++x) {
            // The colours are taken from the scaled alpha, which keeps them no larger than it, as
            // premultiplied pixels require. Alpha 255 with a scale of 0.5 gives 127.5, rounded to
            // 128.
            const int a = static_cast<int>(std::lround(qAlpha(in[x]) * alphaScale));
            dst[x] = qRgba(static_cast<int>(std::lround(a * red)), static_cast<int>(std::lround(a * green)),
                           static_cast<int>(std::lround(a * blue)), a);
        }
    }
    return out;
}

void drawShadowed(QPainter& target, const QFont& font, QStringView text, const QRectF& rect, uint32_t colour,
                  float shadowOpacity, TextAlign align) {
    // The size is cut to whole pixels; a rectangle less than one pixel wide or high draws nothing.
    const int width = static_cast<int>(rect.width());
    const int height = static_cast<int>(rect.height());
    if (width <= 0 || height <= 0)
        return;
    QImage glyphs(width, height, QImage::Format_ARGB32_Premultiplied);
    glyphs.fill(Qt::transparent);
    {
        QFont crisp(font);
        crisp.setStyleStrategy(QFont::NoAntialias);
        // This painter ends with the block, so it has let go of the image before recolour reads
        // it.
        QPainter painter(&glyphs);
        painter.setFont(crisp);
        painter.setPen(Qt::white);
        const QString line = fitLine(text, QFontMetricsF(crisp), width);
        painter.drawText(QRectF(0, 0, width, height),
                         horizontal(align) | Qt::AlignVCenter | Qt::TextSingleLine, line);
    }
    // A scale above 1 would push alpha past 255, so the opacity is limited first.
    const qreal opacity = std::clamp<qreal>(shadowOpacity, 0, 1);
    const QImage shadow = recolour(glyphs, opacity, 0, 0, 0);
    const QImage tinted =
        recolour(glyphs, 1, qRed(colour) / 255.0, qGreen(colour) / 255.0, qBlue(colour) / 255.0);

    target.save();
    target.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPointF origin = rect.topLeft();
    // The copies go to the four side neighbours, not the diagonal ones. They are blended, so the
    // dark builds up where they overlap.
    for (const QPointF offset : {QPointF(-1, 0), QPointF(0, -1), QPointF(1, 0), QPointF(0, 1)})
        target.drawImage(origin + offset, shadow);
    target.drawImage(origin, tinted);
    target.restore();
}

}  // namespace

void drawSkinText(QPainter& target, const QFont& font, QStringView text, const QRectF& rect, uint32_t colour,
                  float shadowOpacity, TextAlign align, const QString& family) {
    if (!family.isEmpty())
        drawOutlined(target, text, rect, colour, align, family);
    else
        drawShadowed(target, font, text, rect, colour, shadowOpacity, align);
}

}  // namespace App
