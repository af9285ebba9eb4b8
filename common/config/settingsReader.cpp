/*
 * Parses settings text into a tree of entries, each with a key, an optional value and an optional
 * braced block of child entries. It is a single recursive pass in which all nesting levels share
 * one read position. No input is rejected: an unclosed comment, quote or block ends with the text,
 * and an unmatched closing brace is skipped. Lookup covers the top-level entries only.
 */
#include "config/settingsReader.h"

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Reads entries until the end of the text, or until the '}' that closes this block.
    void block(std::vector<SettingsEntry>& entries, int depth) {
        for (;;) {
            skipSpaceAndComments();
            if (atEnd())
                return;
            if (peek() == '}') {
                ++pos_;
                // Braces that were opened too deep have to be matched first; otherwise their '}'
                // would end the enclosing block early.
                if (ignoredOpens_ > 0) {
                    --ignoredOpens_;
                    continue;
                }
                if (depth > 0)
                    return;
                continue;  // a stray '}' at the top level
            }
            SettingsEntry entry;
            // Only the key stops at '=', so "a = b = c" gives the key "a" and the value "b = c".
            entry.key = readUnquoted(true);
            if (!atEnd() && peek() == '=') {
                ++pos_;
                entry.hasValue = true;
                skipBlanks();
                entry.value = (!atEnd() && peek() == '`') ? readQuoted() : readUnquoted(false);
            }
            // The opening brace may stand on a later line or after a comment, and an entry can
            // have both a value and a block.
            skipSpaceAndComments();
            const bool opensBlock = !atEnd() && peek() == '{';
            if (opensBlock)
                ++pos_;
            if (opensBlock && depth + 1 <= kMaxSettingsNesting) {
                block(entry.children, depth + 1);
                entries.push_back(std::move(entry));
            } else {
                // Past the nesting limit there is no recursion, which bounds the stack use. The
                // entries inside such a block become siblings of the one that opened it, and the
                // counter remembers that its '}' is still due.
                if (opensBlock)
                    ++ignoredOpens_;
                entries.push_back(std::move(entry));
            }
        }
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    bool at(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    bool atCommentStart() const { return at("//") || at("/*"); }
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

    void skipBlanks() {
        while (!atEnd() && isBlank(peek()))
            ++pos_;
    }

    void skipSpaceAndComments() {
        while (!atEnd()) {
            if (isBlank(peek()) || isLineBreak(peek())) {
                ++pos_;
            } else if (at("//")) {
                const size_t end = text_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (at("/*")) {
                const size_t end = text_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // A key (stops at '='), or a value that is not quoted: up to a line break, a brace or a
    // comment, without trailing blanks.
    std::string readUnquoted(bool stopAtEquals) {
        const size_t start = pos_;
        while (!atEnd()) {
            const char c = peek();
            // A comment start ends the text even without a blank before it: "a//b" reads as "a". A
            // value that contains "//", a brace or a line break has to be quoted.
            if (isLineBreak(c) || c == '{' || c == '}' || atCommentStart() || (stopAtEquals && c == '='))
                break;
            ++pos_;
        }
        size_t end = pos_;
        while (end > start && isBlank(text_[end - 1]))
            --end;
        return std::string(text_.substr(start, end - start));
    }

    // Everything up to the closing backtick is taken as it stands, line breaks and outer blanks
    // included. A doubled backtick stands for one, so `a``b` gives a`b.
    std::string readQuoted() {
        std::string value;
        ++pos_;  // opening backtick
        while (!atEnd()) {
            if (peek() == '`') {
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '`') {
                    value.push_back('`');
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                return value;
            }
            value.push_back(peek());
            ++pos_;
        }
        return value;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int ignoredOpens_ = 0;
};

}  // namespace

const SettingsEntry* SettingsDocument::find(std::string_view key) const {
    // With duplicate keys the first one wins. The returned pointer refers into the document and
    // must not outlive it.
    for (const SettingsEntry& entry : entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

SettingsDocument parseSettings(std::string_view text) {
    SettingsDocument document;
    Parser(text).block(document.entries, 0);
    return document;
}
