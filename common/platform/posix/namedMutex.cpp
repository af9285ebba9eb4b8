#include "platform/namedMutex.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Abstract names start with a zero byte and vanish with the last socket bound to them.
constexpr std::string_view kPrefix = "velmora/";

bool makeAddress(std::string_view name, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (1 + kPrefix.size() + name.size() > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + 1, kPrefix.data(), kPrefix.size());
    std::memcpy(address.sun_path + 1 + kPrefix.size(), name.data(), name.size());
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + kPrefix.size() + name.size());
    return true;
}

}  // namespace

void NamedMutex::release() {
    fd_.reset();
}

MutexCreate NamedMutex::create(std::string_view name) {
    release();
    error_ = 0;
    sockaddr_un address;
    socklen_t length = 0;
    if (name.empty()) {
        error_ = EINVAL;
        return MutexCreate::Failed;
    }
    if (!makeAddress(name, address, length)) {
        error_ = ENAMETOOLONG;
        return MutexCreate::Failed;
    }
    Descriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        error_ = errno;
        return MutexCreate::Failed;
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        error_ = errno;
        return error_ == EADDRINUSE ? MutexCreate::AlreadyExists : MutexCreate::Failed;
    }
    fd_ = std::move(fd);
    return MutexCreate::Created;
}

bool namedMutexExists(std::string_view name) {
    sockaddr_un address;
    socklen_t length = 0;
    if (name.empty() || !makeAddress(name, address, length))
        return false;
    const Descriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return false;
    // Connecting a datagram socket only checks that the name is bound; nothing is queued.
    const bool connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
    const int error = errno;
    // A socket of another type holding the name still takes it.
    return connected || error == EPROTOTYPE;
}

}  // namespace platform
