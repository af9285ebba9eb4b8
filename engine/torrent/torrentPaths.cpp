#include "engine/torrent/torrentPaths.h"

#include <libtorrent/bdecode.hpp>

#include <string>

namespace launcher {
namespace {

// The library's string_view is Boost's.
std::string_view textOf(const lt::bdecode_node& node) {
    const lt::string_view text = node.string_value();
    return {text.data(), text.size()};
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool hasDriveLetter(std::string_view path) {
    if (path.size() < 2 || path[1] != ':')
        return false;
    const char c = path[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One element of a v1 "path" list or a v2 file-tree key. Separators inside an element are
// checked together with the rest, so "a/../.." fails even as a single element.
bool elementsAreSafe(const lt::bdecode_node& list) {
    if (list.type() != lt::bdecode_node::list_t || list.list_size() == 0)
        return false;
    std::string joined;
    for (int i = 0; i < list.list_size(); ++i) {
        const lt::bdecode_node element = list.list_at(i);
        if (element.type() != lt::bdecode_node::string_t)
            return false;
        const std::string_view text = textOf(element);
        // An empty element is how some creators mark the end of a path; it names nothing.
        if (text.empty())
            continue;
        if (!isSafeTorrentPath(text))
            return false;
        if (!joined.empty())
            joined += '/';
        joined += text;
    }
    return joined.empty() || isSafeTorrentPath(joined);
}

bool fileTreeIsSafe(const lt::bdecode_node& tree, int depth) {
    if (tree.type() != lt::bdecode_node::dict_t || depth > 64)
        return false;
    for (int i = 0; i < tree.dict_size(); ++i) {
        const auto [key, child] = tree.dict_at_node(i);
        // The empty key holds a file's own properties.
        if (textOf(key).empty())
            continue;
        if (!isSafeTorrentPath(textOf(key)))
            return false;
        if (!fileTreeIsSafe(child, depth + 1))
            return false;
    }
    return true;
}

}  // namespace

bool isSafeTorrentPath(std::string_view path) {
    if (path.empty() || isSeparator(path.front()) || hasDriveLetter(path))
        return false;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = begin;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        // Every component, not only the first: the torrent's root folder is stripped when it is
        // added, and "root/c:file" must not become a drive-relative "c:file".
        const std::string_view component = path.substr(begin, end - begin);
        if (component == ".." || hasDriveLetter(component))
            return false;
        begin = end + 1;
    }
    return true;
}

bool torrentFilePathsAreSafe(const lt::bdecode_node& torrentFile) {
    if (torrentFile.type() != lt::bdecode_node::dict_t)
        return false;
    const lt::bdecode_node info = torrentFile.dict_find_dict("info");
    if (!info)
        return false;
    for (const char* key : {"name", "name.utf-8"}) {
        const lt::bdecode_node name = info.dict_find(key);
        if (!name)
            continue;
        if (name.type() != lt::bdecode_node::string_t || !isSafeTorrentPath(textOf(name)))
            return false;
    }
    if (const lt::bdecode_node files = info.dict_find("files")) {
        if (files.type() != lt::bdecode_node::list_t)
            return false;
        for (int i = 0; i < files.list_size(); ++i) {
            const lt::bdecode_node file = files.list_at(i);
            if (file.type() != lt::bdecode_node::dict_t)
                return false;
            for (const char* key : {"path", "path.utf-8"}) {
                const lt::bdecode_node path = file.dict_find(key);
                if (path && !elementsAreSafe(path))
                    return false;
            }
        }
    }
    if (const lt::bdecode_node tree = info.dict_find("file tree")) {
        if (!fileTreeIsSafe(tree, 0))
            return false;
    }
    return true;
}

}  // namespace launcher
