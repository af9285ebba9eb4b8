/*
 * Reads and writes whole files in binary mode, so line ends stay as they are; the byte versions go
 * through the text versions and treat errors the same way.
 */
#include "support/fileContent.h"

#include <fstream>
#include <iterator>

namespace testsupport {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
    const std::string text = readFile(file);
    return {text.begin(), text.end()};
}

bool writeFile(const fs::path& file, std::string_view data) {
    // An error in making the folders is not reported here: the file then fails to open and the
    // stream's state turns the result false.
    std::error_code ignored;
    if (file.has_parent_path())
        fs::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool writeBytes(const fs::path& file, std::span<const std::uint8_t> data) {
    return writeFile(file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace testsupport
