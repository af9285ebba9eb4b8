#pragma once
// Dialog templates as resources: each dialog is the UTF-8 text resource numbered like the dialog
// (114 settings, 120 splash, 124 report consent, 129 firewall, 2116 update errors), authored in
// resources/dialogs/ and replaceable by branding. Lines starting with "//" and empty lines are
// skipped; the first other line describes the window, each following one a control:
//   dialog|CAPTION|FONT POINTS|WIDTH|HEIGHT
//   ID|KIND|X|Y|WIDTH|HEIGHT|TEXT
// Sizes and positions are dialog units; ID 0 marks a control nobody addresses; the text runs to
// the end of the line and may hold "|"; "<br>" in a text is a line break.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/resourceTable.h"

enum class DialogControlKind {
    staticText,
    centredText,
    linkText,
    groupBox,
    readOnlyEdit,
    digitsEdit,  // a one-line edit that takes digits only
    dropDownList,
    pushButton,
    defaultButton,  // the push button Enter presses
    checkBox,
    radioButton,  // radio buttons of one dialog form one group
    pushLikeRadioButton,
};

// The kind a template names ("pushButton"); nothing for an unknown name.
[[nodiscard]] std::optional<DialogControlKind> dialogControlKind(std::string_view name);

struct DialogResourceControl {
    int id = 0;
    DialogControlKind kind = DialogControlKind::staticText;
    std::u16string text;
    int x = 0, y = 0, width = 0, height = 0;
};

struct DialogResource {
    std::u16string caption;  // empty: no caption bar
    int fontPoints = 8;
    int width = 0, height = 0;
    std::vector<DialogResourceControl> controls;
};

// The launcher's dialogs, by resource number.
inline constexpr std::array<ResourceId, 5> kDialogResources{114, 120, 124, 129, 2116};

// False with `error` naming the line and what is wrong with it; `dialog` is then unspecified.
[[nodiscard]] bool parseDialogResource(std::string_view utf8, DialogResource& dialog, std::string& error);
