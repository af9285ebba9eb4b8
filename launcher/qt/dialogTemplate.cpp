#include "launcher/qt/dialogTemplate.h"

#include "launcher/qt/skinFonts.h"

#include "config/resourceTable.h"
#include "kernel/logs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace App {

namespace {

using Kind = DialogControlKind;

// A dialog read from its resource, with the views the builder takes into its own strings.
struct LoadedDialog {
    DialogResource resource;
    std::vector<DialogControl> controls;
    DialogTemplate view{};
};

std::unique_ptr<LoadedDialog> loadDialog(int id) {
    auto loaded = std::make_unique<LoadedDialog>();
    std::vector<uint8_t> bytes;
    std::string error;
    if (!loadOwnResource(static_cast<ResourceId>(id), bytes)) {
        LOG(LL_ERROR, "Dialog %d is not among the program's resources", id);
    } else if (!parseDialogResource(
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   loaded->resource, error)) {
        LOG(LL_ERROR, "Dialog %d cannot be read: %s", id, error.c_str());
        loaded->resource = DialogResource{};
    }
    const DialogResource& resource = loaded->resource;
    for (const DialogResourceControl& control : resource.controls)
        loaded->controls.push_back(DialogControl{control.id, control.kind, control.text, control.x, control.y,
                                                 control.width, control.height});
    loaded->view = DialogTemplate{
        id, resource.caption, resource.fontPoints, resource.width, resource.height, loaded->controls};
    return loaded;
}

QString qtext(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

struct BaseUnits {
    int x;
    int y;
};

// The character height as the dialogs' layouts measured it: the font's Windows ascent and
// descent (OS/2 usWinAscent, usWinDescent), each rounded to pixels. Qt measures lines from the
// typographic metrics, which for Tahoma are two pixels shorter and would squeeze every dialog.
int windowsCharacterHeight(const QFont& font, const QFontMetrics& metrics) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    if (os2.size() < 78 || raw.unitsPerEm() <= 0)
        return metrics.height();
    const auto u16 = [&os2](int offset) {
        return static_cast<unsigned>(static_cast<uint8_t>(os2[offset])) << 8 |
               static_cast<uint8_t>(os2[offset + 1]);
    };
    const double scale = raw.pixelSize() / raw.unitsPerEm();
    const long height = std::lround(u16(74) * scale) + std::lround(u16(76) * scale);
    return height > 0 ? static_cast<int>(height) : metrics.height();
}

BaseUnits baseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int average = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return {average, windowsCharacterHeight(font, metrics)};
}

// A text laid out in another font than the one its rectangle was made for may need a little
// more room: a one-line text widens to its length, a longer one grows down to its lines.
QRect roomForText(const QRect& rect, const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    QRect room = rect;
    if (rect.height() < 2 * metrics.lineSpacing()) {
        room.setWidth(std::max(rect.width(), metrics.horizontalAdvance(text)));
    } else {
        const QRect needed = metrics.boundingRect(QRect(0, 0, rect.width(), 1 << 20), Qt::TextWordWrap, text);
        room.setHeight(std::max(rect.height(), needed.height()));
    }
    return room;
}

}  // namespace

const DialogTemplate& dialogTemplate(int id) {
    static std::mutex lock;
    static std::map<int, std::unique_ptr<LoadedDialog>> loaded;
    const std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<LoadedDialog>& dialog = loaded[id];
    if (!dialog)
        dialog = loadDialog(id);
    return dialog->view;
}

const DialogTemplate& splashTemplate() {
    return dialogTemplate(dialogIds::splash);
}

const DialogTemplate& updateErrorTemplate() {
    return dialogTemplate(dialogIds::updateErrors);
}

QFont dialogFont(int points) {
    // Points at 96 dots per inch, as the layout assumes. The skin's Tahoma is registered from
    // its own folder on first use, which the splash dialog comes before.
    return makeSkinFont((points * 96 + 36) / 72, FontStyle::regular);
}

QRect dialogUnitsToPixels(const QRect& rect, const QFont& font) {
    const BaseUnits units = baseUnits(font);
    const auto px = [&](int value) {
        return value * units.x / 4;
    };
    const auto py = [&](int value) {
        return value * units.y / 8;
    };
    return {px(rect.x()), py(rect.y()), px(rect.width()), py(rect.height())};
}

QString controlName(int id) {
    return QStringLiteral("control%1").arg(id);
}

QDialog* buildDialog(const DialogTemplate& dialog, QWidget* parent) {
    auto* window = new QDialog(parent);
    window->setObjectName(controlName(dialog.id));
    const QFont font = dialogFont(dialog.fontPoints);
    window->setFont(font);
    if (dialog.caption.empty()) {
        window->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    } else {
        window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(qtext(dialog.caption));
    }
    window->setFixedSize(dialogUnitsToPixels(QRect(0, 0, dialog.width, dialog.height), font).size());
    for (const DialogControl& control : dialog.controls) {
        QWidget* widget = nullptr;
        const QString text = qtext(control.text);
        switch (control.kind) {
            case Kind::staticText: {
                // A text longer than its rectangle is wide continues on the next line.
                auto* label = new QLabel(text, window);
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case Kind::centredText: {
                auto* label = new QLabel(text, window);
                label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                widget = label;
                break;
            }
            case Kind::linkText: {
                auto* label = new QLabel(text, window);
                label->setCursor(Qt::PointingHandCursor);
                QFont underlined = font;
                underlined.setUnderline(true);
                label->setFont(underlined);
                label->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255); background: transparent;"));
                widget = label;
                break;
            }
            case Kind::readOnlyEdit: {
                auto* edit = new QPlainTextEdit(window);
                edit->setReadOnly(true);
                edit->setPlainText(text);
                edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                widget = edit;
                break;
            }
            case Kind::groupBox: {
                // The caption sits on the frame's top line, as the layouts expect: the controls
                // inside start right below the rectangle's top.
                auto* group = new QGroupBox(text, window);
                group->setStyleSheet(
                    QStringLiteral(
                        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: %1px; }"
                        "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }")
                        .arg(QFontMetrics(font).height() / 2));
                widget = group;
                break;
            }
            case Kind::digitsEdit: {
                auto* edit = new QLineEdit(text, window);
                edit->setValidator(
                    new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
                widget = edit;
                break;
            }
            case Kind::dropDownList:
                // The template's height is the opened list's; the closed box keeps its own height.
                widget = new QComboBox(window);
                break;
            case Kind::pushButton:
                widget = new QPushButton(text, window);
                break;
            case Kind::defaultButton: {
                auto* button = new QPushButton(text, window);
                button->setDefault(true);
                widget = button;
                break;
            }
            case Kind::checkBox:
                widget = new QCheckBox(text, window);
                break;
            case Kind::radioButton:
                widget = new QRadioButton(text, window);
                break;
            case Kind::pushLikeRadioButton: {
                // A checkable push button that behaves as one of the dialog's radio buttons.
                auto* button = new QPushButton(text, window);
                button->setCheckable(true);
                button->setAutoExclusive(true);
                widget = button;
                break;
            }
        }
        widget->setObjectName(controlName(control.id));
        QRect pixels = dialogUnitsToPixels(QRect(control.x, control.y, control.width, control.height), font);
        if (control.kind == Kind::dropDownList)
            pixels.setHeight(widget->sizeHint().height());
        if (control.kind == Kind::staticText)
            pixels = roomForText(pixels, text, font);
        widget->setGeometry(pixels);
    }
    return window;
}

}  // namespace App
