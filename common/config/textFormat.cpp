/*
 * Both replaceAll overloads share one in-place template for wide and narrow text.
 */
#include "config/textFormat.h"

namespace {

template <class String, class View>
void replaceEvery(String& text, View placeholder, View replacement) {
    // An empty placeholder matches at every position, so the loop might never end.
    if (placeholder.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(placeholder, pos)) != String::npos) {
        text.replace(pos, placeholder.size(), replacement);
        // Skips the inserted text: replacing "a" by "aa" would otherwise go on forever.
        pos += replacement.size();
    }
}

}  // namespace

void replaceAll(std::u16string& text, std::u16string_view placeholder, std::u16string_view replacement) {
    replaceEvery(text, placeholder, replacement);
}

void replaceAll(std::string& text, std::string_view placeholder, std::string_view replacement) {
    replaceEvery(text, placeholder, replacement);
}
