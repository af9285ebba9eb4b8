#pragma once
// Small file systems for tests about space and rights: a tmpfs mounted on a test folder inside
// a mount namespace of the calling thread's own, so the machine never sees it and a test that
// dies leaves no mount behind. Root only.
//
//   std::string why;
//   if (!testsupport::enterPrivateMounts(why)) GTEST_SKIP() << why;
//   testsupport::TmpfsMount small(folder.path(), 64 << 20, false);
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// Moves the calling thread into a mount namespace of its own, once; later calls only answer.
// False with the reason where that is not allowed (not root, no namespaces).
[[nodiscard]] bool enterPrivateMounts(std::string& error);

class TmpfsMount {
public:
    // Mounts a tmpfs of `bytes` on `folder` (read-only when asked); mounted() tells whether it
    // worked. Call after enterPrivateMounts, on the same thread.
    TmpfsMount(const std::filesystem::path& folder, std::uint64_t bytes, bool readOnly);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace testsupport
