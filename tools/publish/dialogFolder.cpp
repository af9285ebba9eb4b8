/*
 * Loads a folder of dialog texts as resources, all or nothing. Each file name is mapped to a
 * resource id and each text is parsed as a check, while the results gather in a local list. That
 * list replaces the caller's only at the end, so an error leaves the caller's list untouched, and
 * a folder without files succeeds with an empty one.
 */
#include "publish/dialogFolder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/dialogResource.h"

namespace publish {

namespace {

// The dialog a file name stands for, 0 when none.
ResourceId dialogFor(const std::string& name) {
    // The name must match exactly: "2116.txt" can match id 2116, "02116.txt" and "2116.TXT"
    // cannot.
    for (const ResourceId id : kDialogResources)
        if (name == std::to_string(id) + ".txt")
            return id;
    return 0;
}

}  // namespace

bool readDialogFolder(const std::filesystem::path& folder, std::vector<Resource>& resources,
                      std::string& error) {
    std::error_code code;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, code))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    if (code) {
        error = folder.string() + ": " + code.message();
        return false;
    }
    // Directory order is unspecified; sorting fixes the order of the resources and which bad file
    // is reported first.
    std::sort(files.begin(), files.end());
    std::vector<Resource> read;
    for (const std::filesystem::path& file : files) {
        const ResourceId id = dialogFor(file.filename().string());
        if (id == 0) {
            error = file.string() + ": not a dialog of the launcher (expected one of";
            for (const ResourceId known : kDialogResources)
                error += " " + std::to_string(known) + ".txt";
            error += ")";
            return false;
        }
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            error = file.string() + ": cannot read";
            return false;
        }
        DialogResource dialog;
        std::string problem;
        if (!parseDialogResource(text, dialog, problem)) {
            error = file.string() + ": " + problem;
            return false;
        }
        // Stores the text as read, byte for byte; the parsed dialog only proved that it is well
        // formed.
        read.push_back(Resource{id, std::vector<uint8_t>(text.begin(), text.end())});
    }
    resources = std::move(read);
    return true;
}

}  // namespace publish
