/*
 * Builds the fonts of the main window and registers font files with Qt where needed.
 * SkinFonts::load is the entry point: it makes the fixed pixel fonts through makeSkinFont and
 * reads the display family from the embedded resource. Failures are not reported as errors but
 * show up as a fallback family or an empty family name.
 */
#include "launcher/qt/skinFonts.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QStringList>

#include <vector>

namespace App {

namespace {

const QString kTahoma = QStringLiteral("Tahoma");
// Debian's fonts-wine installs Tahoma outside the folders fontconfig searches.
constexpr const char* kTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                        "/usr/share/wine/fonts/tahomabd.ttf"};

bool tahomaAvailable() {
    // The static initialiser runs once per process, so the font files are registered at most once.
    // The family list is read again afterwards because the files may be absent or fail to load.
    static const bool available = [] {
        if (QFontDatabase::families().contains(kTahoma))
            return true;
        for (const char* file : kTahomaFiles)
            QFontDatabase::addApplicationFont(QString::fromUtf8(file));
        return QFontDatabase::families().contains(kTahoma);
    }();
    return available;
}

}  // namespace

QFont makeSkinFont(int pixelSize, FontStyle style) {
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(tahomaAvailable() ? kTahoma : QStringLiteral("sans-serif"));
    // Sizes are in pixels, not points, so the text does not grow with the screen's DPI.
    font.setPixelSize(pixelSize);
    font.setBold(style == FontStyle::bold);
    font.setUnderline(style == FontStyle::underline);
    return font;
}

QString loadDisplayFont(std::span<const uint8_t> fontFile) {
    if (fontFile.empty())
        return {};
    // This QByteArray constructor copies the bytes, so the caller's buffer need not outlive the
    // call.
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray(reinterpret_cast<const char*>(fontFile.data()), static_cast<qsizetype>(fontFile.size())));
    // Qt returns -1 when it cannot load the font.
    if (id < 0)
        return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.front();
}

QString loadDisplayFont() {
    std::vector<uint8_t> bytes;
    if (!loadOwnResource(kDisplayFontResource, bytes))
        return {};
    return loadDisplayFont(bytes);
}

SkinFonts SkinFonts::load() {
    SkinFonts fonts;
    fonts.fontRegular12 = makeSkinFont(12, FontStyle::regular);
    fonts.fontRegular11 = makeSkinFont(11, FontStyle::regular);
    fonts.fontBold12 = makeSkinFont(12, FontStyle::bold);
    fonts.fontBold16 = makeSkinFont(16, FontStyle::bold);
    fonts.fontUnderline12 = makeSkinFont(12, FontStyle::underline);
    fonts.displayFontFamily = loadDisplayFont();
    return fonts;
}

}  // namespace App
