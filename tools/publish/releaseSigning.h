#pragma once
// Signatures in a release tree: "NAME.sig" beside every launcher file, "latest.version" and
// every version's update information, which is everything a keyed launcher checks before use.
#include <filesystem>
#include <string>

#include "signature/signingKey.h"

namespace publish {

// A tree is signed once its "latest.version" has a signature; from then on every release into
// it must be signed too, or keyed launchers would refuse the new files.
[[nodiscard]] bool treeIsSigned(const std::filesystem::path& tree);

// Writes into `stage` the signature of every signed kind of file, taking each file from `stage`
// when it is there (new or changed by this release) and from `tree` otherwise, so a release with
// a key also signs what earlier releases published (the first signed release of a tree, or a
// new key).
[[nodiscard]] bool signServedFiles(const std::filesystem::path& tree, const std::filesystem::path& stage,
                                   const signature::SigningKey& key, std::string& error);

}  // namespace publish
