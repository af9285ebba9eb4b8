#pragma once
// Applying an archive delta (KVAD): rebuilds an archive from the installed one by a stream of
// operations on its entries, in the StoreBuffer.
#include <filesystem>
#include <span>

#include "archive/archiveFile.h"

// Applies the delta to source (read with its data); on success out holds the new header and TOC
// and the StoreBuffer the new data block, and out's TOC identity is the one the delta promises.
// The source's data and TOC are released in either case. Level 9 recompresses every carried entry
// that was compressed below 9.
[[nodiscard]] bool applyArchiveDelta(const std::filesystem::path& deltaPath, Archive& source,
                                     StoreBuffer& store, BuiltArchive& out, int level);
[[nodiscard]] bool applyArchiveDelta(std::span<const uint8_t> deltaFile, Archive& source, StoreBuffer& store,
                                     BuiltArchive& out, int level);
