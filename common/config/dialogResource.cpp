/*
 * Turns a line-based text description of a dialog into a DialogResource. The first line that is
 * neither empty nor a comment must be the header with caption, font and size; each later one adds
 * a control. Lines are cut into views at the bars, then numbers, kind names and texts are
 * converted field by field. The first bad line stops the parse with a numbered message.
 */
#include "config/dialogResource.h"

#include <charconv>

#include "config/textEncoding.h"

namespace {

constexpr std::array<std::pair<std::string_view, DialogControlKind>, 12> kKindNames{{
    {"staticText", DialogControlKind::staticText},
    {"centredText", DialogControlKind::centredText},
    {"linkText", DialogControlKind::linkText},
    {"groupBox", DialogControlKind::groupBox},
    {"readOnlyEdit", DialogControlKind::readOnlyEdit},
    {"digitsEdit", DialogControlKind::digitsEdit},
    {"dropDownList", DialogControlKind::dropDownList},
    {"pushButton", DialogControlKind::pushButton},
    {"defaultButton", DialogControlKind::defaultButton},
    {"checkBox", DialogControlKind::checkBox},
    {"radioButton", DialogControlKind::radioButton},
    {"pushLikeRadioButton", DialogControlKind::pushLikeRadioButton},
}};

// The first `count` fields separated by "|"; the last one takes the rest of the line.
bool splitFields(std::string_view line, std::size_t count, std::vector<std::string_view>& fields) {
    fields.clear();
    // Cuts count - 1 times and leaves the remainder whole, so a control's text may itself contain
    // bars: with count 7, "5|linkText|1|2|30|8|a|b" ends in the field "a|b". A caption cannot, as
    // it is not the last field.
    while (fields.size() + 1 < count) {
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos)
            return false;
        fields.push_back(line.substr(0, bar));
        line.remove_prefix(bar + 1);
    }
    fields.push_back(line);
    return true;
}

// The whole field must be one non-negative decimal number: an empty field, "12x", "+5", " 7" and
// values beyond int all fail.
bool number(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// Converts to UTF-16 and turns each "<br>" into a line feed, since a text cannot span lines in the
// resource: "a<br>b" becomes three units.
bool textOf(std::string_view utf8, std::u16string& text) {
    std::u16string raw;
    if (!utf8ToUtf16(utf8, raw))
        return false;
    text.clear();
    for (std::size_t at = 0; at < raw.size();) {
        if (raw.compare(at, 4, u"<br>") == 0) {
            text += u'\n';
            at += 4;
        } else {
            text += raw[at++];
        }
    }
    return true;
}

}  // namespace

std::optional<DialogControlKind> dialogControlKind(std::string_view name) {
    for (const auto& [known, kind] : kKindNames)
        if (known == name)
            return kind;
    return std::nullopt;
}

bool parseDialogResource(std::string_view utf8, DialogResource& dialog, std::string& error) {
    // Results of an earlier parse are dropped. After a failure the dialog keeps what was read
    // before the bad line, so callers must go by the return value.
    dialog = DialogResource{};
    bool headerSeen = false;
    // These views point into the input text, and the vector is refilled for each line.
    std::vector<std::string_view> fields;
    int lineNumber = 0;
    while (!utf8.empty()) {
        const std::size_t end = utf8.find('\n');
        std::string_view line = utf8.substr(0, end);
        // The last line may lack a line feed; then everything left is consumed, which ends the
        // loop.
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Skipped lines have already been counted, so the number in a message matches the line in
        // the text.
        if (line.empty() || line.starts_with("//"))
            continue;
        const auto fail = [&](std::string_view what) {
            error = "line " + std::to_string(lineNumber) + ": " + std::string(what);
            return false;
        };
        if (!headerSeen) {
            if (!splitFields(line, 5, fields) || fields[0] != "dialog")
                return fail("expected dialog|CAPTION|FONT POINTS|WIDTH|HEIGHT");
            if (!textOf(fields[1], dialog.caption))
                return fail("the caption is not UTF-8");
            // A zero font size is refused, while a zero width or height passes. A surplus field
            // ends up in the height, as in "100|x", and fails there as a number.
            if (!number(fields[2], dialog.fontPoints) || dialog.fontPoints == 0 ||
                !number(fields[3], dialog.width) || !number(fields[4], dialog.height))
                return fail("the font size and the dialog's size must be numbers");
            headerSeen = true;
            continue;
        }
        if (!splitFields(line, 7, fields))
            return fail("expected ID|KIND|X|Y|WIDTH|HEIGHT|TEXT");
        DialogResourceControl control;
        const std::optional<DialogControlKind> kind = dialogControlKind(fields[1]);
        if (!kind)
            return fail("unknown control kind \"" + std::string(fields[1]) + "\"");
        control.kind = *kind;
        if (!number(fields[0], control.id) || !number(fields[2], control.x) ||
            !number(fields[3], control.y) || !number(fields[4], control.width) ||
            !number(fields[5], control.height))
            return fail("the id, position and size must be numbers");
        if (!textOf(fields[6], control.text))
            return fail("the text is not UTF-8");
        dialog.controls.push_back(std::move(control));
    }
    // Reached when the input is empty or holds nothing but blank lines and comments.
    if (!headerSeen) {
        error = "no dialog line";
        return false;
    }
    return true;
}
