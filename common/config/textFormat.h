#pragma once
// Filling the placeholders of a looked-up text.
#include <string>
#include <string_view>

// Replaces every occurrence of `placeholder` in `text`, from the start; the search resumes right
// after each inserted replacement, so a replacement holding the placeholder is not replaced
// again. An empty placeholder changes nothing.
void replaceAll(std::u16string& text, std::u16string_view placeholder, std::u16string_view replacement);

// The same on narrow text, for texts built from a resource that still holds "<br>".
void replaceAll(std::string& text, std::string_view placeholder, std::string_view replacement);
