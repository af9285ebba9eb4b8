#pragma once
// Machine-wide named mutexes such as "Global\ROReravuruGuardMutex", carried by Linux
// abstract-namespace Unix sockets: binding the name creates the mutex and owns it, the name
// being taken means it exists, and the kernel frees the name when the holder's socket closes
// (also when the process is killed). "Global\" and "Local\" prefixes are part of the name.
// The socket is close-on-exec, so started programs do not inherit the mutex.

#include <string>
#include <string_view>

#include "platform/ownedHandle.h"
#include "platform/result.h"

namespace platform {

enum class MutexCreate : unsigned char { Created, AlreadyExists, Failed };

class NamedMutex {
public:
    NamedMutex() = default;

    // Creates and owns the mutex. AlreadyExists when another handle (any process) holds it;
    // then this object holds nothing. Failed: see error() (ENAMETOOLONG for names over 99 bytes).
    [[nodiscard]] MutexCreate create(std::string_view name);
    bool held() const { return fd_.valid(); }
    int error() const { return error_; }
    void release();

private:
    Descriptor fd_;
    int error_ = 0;
};

// Whether some process holds the mutex now.
[[nodiscard]] bool namedMutexExists(std::string_view name);

}  // namespace platform
