#pragma once
// Dialogs described as data: the window's caption, font and size and each control's kind, id,
// text and rectangle in dialog units, built into widgets by one routine. The descriptions are
// resources of the program, so branding can change them. Dialog units convert to
// pixels with the dialog font's base units (a quarter of the average character width, an eighth
// of the character height), so a layout keeps its proportions with any font.
#include <QDialog>
#include <QFont>
#include <QRect>

#include "config/dialogResource.h"

#include <span>
#include <string_view>

namespace App {

using ::DialogControlKind;

struct DialogControl {
    int id;  // 0 for controls nobody addresses
    DialogControlKind kind;
    std::u16string_view text;
    int x, y, width, height;  // dialog units
};

struct DialogTemplate {
    int id;
    std::u16string_view caption;  // empty: no caption bar
    int fontPoints;
    int width, height;  // dialog units
    std::span<const DialogControl> controls;
};

// The dialog of resource `id` (config/dialogResource.h), read from the program's resources once
// and kept for the process; a dialog missing from them or unreadable is an empty window of that
// id (logged).
[[nodiscard]] const DialogTemplate& dialogTemplate(int id);

// The start-up splash.
[[nodiscard]] const DialogTemplate& splashTemplate();
// The update-error window.
[[nodiscard]] const DialogTemplate& updateErrorTemplate();

namespace dialogIds {
inline constexpr int splash = 120;
inline constexpr int splashText = 1010;
inline constexpr int updateErrors = 2116;
inline constexpr int errorList = 2117;
inline constexpr int copyButton = 2118;
inline constexpr int stopButton = 2119;
inline constexpr int retryButton = 2120;
inline constexpr int faqLink = 2121;
}  // namespace dialogIds

// The dialog font at `points`: Tahoma, as on the system the dialogs were laid out for.
[[nodiscard]] QFont dialogFont(int points);
// Pixels of `rect` (dialog units) for `font`.
[[nodiscard]] QRect dialogUnitsToPixels(const QRect& rect, const QFont& font);

// The dialog's window with its controls as children; each control is found by
// findChild<QWidget*>(controlName(id)).
[[nodiscard]] QDialog* buildDialog(const DialogTemplate& dialog, QWidget* parent);
[[nodiscard]] QString controlName(int id);

}  // namespace App
