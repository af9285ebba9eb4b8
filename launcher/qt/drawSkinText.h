#pragma once
// The one routine that draws the main window's texts: one line, cut with an ellipsis when too
// long, either outlined in the display family or with a one-pixel dark shadow.
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringView>

#include <cstdint>

class QPainter;

namespace App {

enum class TextAlign { near = 0, centre = 1, far = 2 };

// The pixel size of outlined captions, whatever font the caller passes.
inline constexpr int kOutlinedTextSize = 14;

// `colour` is 0xAARRGGBB. With a non-empty `family` the text is outlined: a path of the family
// at kOutlinedTextSize pixels, stroked twice in translucent black with round joins and filled
// with `colour`; `font` and `shadowOpacity` play no part. Otherwise `font` renders the text
// without anti-aliasing, first as a dark outline one pixel around it whose darkness is
// `shadowOpacity` alone (0..1), then tinted by the colour's red, green and blue; the colour's
// alpha plays no part.
void drawSkinText(QPainter& target, const QFont& font, QStringView text, const QRectF& rect, uint32_t colour,
                  float shadowOpacity, TextAlign align, const QString& family = {});

}  // namespace App
