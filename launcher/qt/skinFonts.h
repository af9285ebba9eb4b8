#pragma once
// The main window's fonts: five Tahoma pixel fonts and the display family of the outlined
// captions, which comes from a TrueType file embedded as a resource.
#include "config/resourceTable.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <span>

namespace App {

inline constexpr ResourceId kDisplayFontResource = 115;

enum class FontStyle { regular, bold, underline };

// Tahoma at `pixelSize`; the generic sans-serif family where Tahoma cannot be found. Needs a
// QGuiApplication.
[[nodiscard]] QFont makeSkinFont(int pixelSize, FontStyle style);

// Registers the font file's bytes with the application and gives its first family; empty when
// the bytes hold no usable font.
[[nodiscard]] QString loadDisplayFont(std::span<const uint8_t> fontFile);
// The same from the embedded resource; empty when the resource is missing.
[[nodiscard]] QString loadDisplayFont();

struct SkinFonts {
    QFont fontRegular12;
    QFont fontRegular11;
    QFont fontBold12;
    QFont fontBold16;
    QFont fontUnderline12;
    // Empty when the display font is missing; the outlined captions then cannot be drawn.
    QString displayFontFamily;

    // All five fonts and the display family from the resources.
    [[nodiscard]] static SkinFonts load();
};

}  // namespace App
