/*
 * Draws a button from one picture per state, laid over the piece of window background beneath it,
 * with an optional caption on top. Hover and selection changes set a flag and request a repaint;
 * paintEvent then calls paint, which chooses a state through paintState and gets the finished
 * picture from composed. Finished pictures are cached by state until replacePicture drops them.
 * render follows the same path into an image instead of the widget. The layout, background and
 * fonts are held by reference and read again while painting, so they must outlive the button.
 */
#include "launcher/qt/skinButton.h"

#include "launcher/qt/drawSkinText.h"
#include "launcher/qt/loadSkinImage.h"
#include "launcher/qt/offscreenBuffer.h"

#include "config/textTable.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cctype>

namespace App {

namespace {

constexpr uint32_t kPaleCaption = 0xFFE7C47E;
constexpr uint32_t kCaption = 0xFFD78D4B;
constexpr float kCaptionShadow = 100.0f / 255.0f;

// The cast matters because isalpha is undefined for negative values, which a plain char holds for
// bytes above 127.
bool startsWithLetter(std::string_view key) {
    return !key.empty() && std::isalpha(static_cast<unsigned char>(key.front())) != 0;
}

QString textOf(std::string_view key) {
    const std::u16string& text = lookup(textTable(), key);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SkinButton::SkinButton(const ControlLayout& layout, const Image& background, const SkinFonts& fonts,
                       QWidget* parent)
    : QAbstractButton(parent), layout_(layout), background_(background), fonts_(fonts) {
    // State pictures have consecutive resource ids in the order of the State enum: with layout.id
    // 200, the pressed picture (2) is resource 202. Reordering the enum would mix up the pictures.
    for (int state = 0; state < 5; ++state)
        loadSkinImage(images_[state], static_cast<ResourceId>(layout.id + state), false);
    // The widget takes its size from the normal picture, so the pictures must be loaded first.
    setGeometry(layout.x, layout.y, images_[normal].width(), images_[normal].height());
    // The composed picture already contains the window face, so Qt need not clear the area before
    // painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    const std::string_view key = layout.key;
    // The first character of the key selects the use of the text. "!close" looks up "close" as a
    // tooltip and leaves the caption empty; "<news" looks up "news" as a caption; "news" is looked
    // up whole.
    if (!key.empty() && key.front() == '!') {
        const QString tip = textOf(key.substr(1));
        setToolTip(tip);
        setAccessibleName(tip);
    } else if (!key.empty()) {
        caption_ = textOf(startsWithLetter(key) ? key : key.substr(1));
        setAccessibleName(caption_);
    }
    // Caption-only links and banners show a hand; the others keep the window's cursor.
    if (!hasHoverImage())
        setCursor(Qt::PointingHandCursor);
}

bool SkinButton::setSelected(bool selected) {
    if (selected_ == selected)
        return false;
    selected_ = selected;
    update();
    return true;
}

// The order of the tests is the priority: a selected button that is held down under the mouse
// still gets the selected picture, and a disabled one ignores all the other flags.
SkinButton::State SkinButton::paintState() const {
    if (!isEnabled())
        return disabledState;
    if (selected_)
        return selectedState;
    if (isDown())
        return pressed;
    if (hover_)
        return hovered;
    return normal;
}

const QImage& SkinButton::composed(State state) const {
    QImage& picture = composed_[state];
    if (!picture.isNull())
        return picture;
    // A state without a picture of its own borrows the normal one, and the result is cached under
    // the requested state.
    const Image& image = images_[state].absent() ? images_[normal] : images_[state];
    picture = QImage(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The face beneath shows through the picture's transparent pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, background_.pixels(), layout_.x, layout_.y, image.width(), image.height());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawImage(image, painter, 0, 0);
    if (!caption_.isEmpty()) {
        const std::string_view key = layout_.key;
        // A non-empty caption implies a non-empty key, so front() has a character to read. The
        // constructor stripped this mark only for the lookup; here it picks the alignment or the
        // underline.
        const char prefix = key.front();
        const TextAlign align = prefix == '<'   ? TextAlign::near
                                : prefix == '>' ? TextAlign::far
                                                : TextAlign::centre;
        const QFont& font = prefix == '_' ? fonts_.fontUnderline12 : fonts_.fontRegular12;
        const bool outlined = hasHoverImage();
        // The condition groups as (registration or not outlined), so registration is pale even
        // when it has a hover picture.
        const uint32_t colour = layout_.id == controlIds::registration || !outlined ? kPaleCaption : kCaption;
        // Pressed and selected captions move one pixel right and down; the text box keeps its
        // size, so the whole box shifts.
        const int offset = state == selectedState || state == pressed ? 1 : 0;
        drawSkinText(painter, font, caption_, QRectF(offset, offset, image.width(), image.height()), colour,
                     kCaptionShadow, align, outlined ? fonts_.displayFontFamily : QString());
    }
    return picture;
}

void SkinButton::replacePicture(const DecodedPicture& picture) {
    images_[normal].applyUpdate(picture);
    // All states are dropped, not just normal, because others may have been composed from the
    // normal picture.
    composed_ = {};
    update();
}

void SkinButton::paint(QPainter& target) const {
    const QImage& picture = composed(paintState());
    OffscreenBuffer buffer(target, picture.width(), picture.height());
    buffer.painter().drawImage(0, 0, picture);
    buffer.end();
}

QImage SkinButton::render() const {
    // A new QImage holds uninitialised memory, hence the fill before painting.
    QImage out(size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paint(painter);
    return out;
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter);
}

void SkinButton::enterEvent(QEnterEvent* event) {
    if (!hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SkinButton::mousePressEvent(QMouseEvent* event) {
    // Right presses never reach QAbstractButton, so they cannot push the button down or click it.
    if (event->button() == Qt::RightButton) {
        if (layout_.id == controlIds::play && isEnabled())
            emit rightClicked(event->globalPosition().toPoint());
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

}  // namespace App
