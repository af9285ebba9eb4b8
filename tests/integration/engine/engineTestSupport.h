#pragma once
// Small helpers of the engine integration tests: the shared temporary folder (which may become
// the current folder: the engine works relative to the installation folder), whole-file reads
// and writes, and an MD5 in hex.
#include <span>
#include <string>

#include "archive/md5.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace enginetest {

namespace fs = std::filesystem;

using testsupport::bytesOf;
using testsupport::readFile;
using testsupport::TempFolder;
using testsupport::writeBytes;
using testsupport::writeFile;

inline std::string md5HexOf(const std::string& text) {
    return md5Of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())).toHex();
}

}  // namespace enginetest
