// The security every pipe of a handler is created with.
#pragma once

#include <windows.h>

#include <vector>

// Other users may read and write pipe data and attributes, but neither add
// instances nor change the pipe's security.
inline constexpr DWORD kRVCPeerPipeAccess =
    (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~static_cast<DWORD>(FILE_CREATE_PIPE_INSTANCE);

class RVCPipeSecurity {
public:
    // ownDescriptor: a descriptor of our own (the creating user full access,
    // other authenticated users kRVCPeerPipeAccess); otherwise the caller's
    // attributes as given, null meaning the process default.
    RVCPipeSecurity(bool ownDescriptor, SECURITY_ATTRIBUTES* callerAttributes);
    RVCPipeSecurity(const RVCPipeSecurity&) = delete;
    RVCPipeSecurity& operator=(const RVCPipeSecurity&) = delete;

    // False when our own descriptor was asked for and could not be built:
    // then no pipe is made, rather than one with weaker security.
    bool Usable() const noexcept { return !own_ || built_; }
    SECURITY_ATTRIBUTES* Get() noexcept { return own_ ? &attributes_ : caller_; }

private:
    bool Build();

    bool own_;
    SECURITY_ATTRIBUTES* caller_;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool built_ = false;
};
