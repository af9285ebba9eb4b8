// Build-time tool: lists, extracts and replaces the resources embedded in an executable.
//
//   velmora-resource-tool list FILE
//   velmora-resource-tool get FILE ID            (the resource's bytes to standard output)
//   velmora-resource-tool set FILE ID=[text:]PATH...
//
// "text:" converts a UTF-8 file to the UTF-16LE form with byte-order mark the tables read.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "config/resourceTable.h"
#include "config/textEncoding.h"
#include "platform/files.h"

namespace {

// Returns the exit code for wrong usage, 2, so callers can return its result directly; failures in
// the work itself give 1.
int usage() {
    std::fputs(
        "usage: velmora-resource-tool list FILE\n"
        "       velmora-resource-tool get FILE ID\n"
        "       velmora-resource-tool set FILE ID=[text:]PATH...\n",
        stderr);
    return 2;
}

// Reads a plain decimal number without sign or blanks: "108" builds up as 1, 10, 108. Nine digits
// reach at most 999999999, which fits 32 bits, so the sum cannot overflow. After a false result id
// may hold a partial value.
bool parseId(std::string_view text, ResourceId& id) {
    if (text.empty() || text.size() > 9)
        return false;
    id = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        id = id * 10 + static_cast<ResourceId>(c - '0');
    }
    return true;
}

// Fills one resource from "ID=PATH" or "ID=text:PATH" and prints its own message on failure, so
// the caller needs only the result.
bool loadResourceArgument(std::string_view argument, Resource& resource) {
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos || !parseId(argument.substr(0, equals), resource.id)) {
        std::fprintf(stderr, "bad resource argument '%.*s' (expected ID=[text:]PATH)\n",
                     static_cast<int>(argument.size()), argument.data());
        return false;
    }
    // The split is at the first '=', so the path may contain more of them: "2045=text:a=b.txt"
    // gives ID 2045 and the path "a=b.txt", read as text.
    std::string_view path = argument.substr(equals + 1);
    const bool text = path.starts_with("text:");
    if (text)
        path.remove_prefix(5);
    auto bytes = platform::readWholeFile(std::string(path));
    if (!bytes) {
        std::fprintf(stderr, "cannot read %.*s: %s\n", static_cast<int>(path.size()), path.data(),
                     platform::errorText(bytes.error()).c_str());
        return false;
    }
    // Without the prefix the file's bytes become the resource unchanged, whatever they hold.
    if (!text) {
        resource.data = std::move(*bytes);
        return true;
    }
    // This view points into the bytes just read, which must stay alive until the conversion is
    // done.
    const std::string_view utf8(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!encodeResourceText(utf8, resource.data)) {
        std::fprintf(stderr, "%.*s is not valid UTF-8\n", static_cast<int>(path.size()), path.data());
        return false;
    }
    return true;
}

// A failed read or write says which file and why.
bool succeeded(ResourceStatus status, const std::string& file) {
    if (status == ResourceStatus::ok)
        return true;
    std::fprintf(stderr, "%s: %s\n", file.c_str(), std::string(resourceStatusText(status)).c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Each command needs at least its name and a file, so argv[1] and argv[2] may be read after
    // this check.
    if (argc < 3)
        return usage();
    const std::string_view command = argv[1];
    const std::string file = argv[2];
    // The exact argument count is part of the match, so a known command with too many or too few
    // arguments falls through to the usage message.
    if (command == "list" && argc == 3) {
        std::vector<Resource> resources;
        if (!succeeded(readResources(file, resources), file))
            return 1;
        for (const Resource& resource : resources) {
            std::printf("%u %zu\n", resource.id, resource.data.size());
        }
        return 0;
    }
    if (command == "get" && argc == 4) {
        ResourceId id = 0;
        // A malformed ID counts as wrong usage (2), while a well-formed one that the file lacks
        // ends in 1.
        if (!parseId(argv[3], id))
            return usage();
        std::vector<Resource> resources;
        if (!succeeded(readResources(file, resources), file))
            return 1;
        for (const Resource& resource : resources) {
            if (resource.id == id) {
                // A short write is a failure; an empty resource writes nothing and succeeds, as 0
                // equals 0.
                return std::fwrite(resource.data.data(), 1, resource.data.size(), stdout) ==
                               resource.data.size()
                           ? 0
                           : 1;
            }
        }
        std::fprintf(stderr, "%s has no resource %u\n", file.c_str(), id);
        return 1;
    }
    if (command == "set" && argc >= 4) {
        // The first three arguments are program, command and file, so "set FILE 1=a 2=b", with
        // argc 5, gives two changes.
        std::vector<Resource> changes(static_cast<size_t>(argc - 3));
        for (int i = 3; i < argc; ++i) {
            // All the inputs are loaded before the executable is touched, so a bad argument or
            // unreadable file leaves it as it was.
            if (!loadResourceArgument(argv[i], changes[static_cast<size_t>(i - 3)]))
                return 1;
        }
        // The same path is passed as source and target: the executable is changed in place, with
        // all the changes in one call.
        return succeeded(replaceResources(file, file, changes), file) ? 0 : 1;
    }
    return usage();
}
