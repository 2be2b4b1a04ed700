#include "RVCPipeSecurity.h"

#include "Handles.h"

RVCPipeSecurity::RVCPipeSecurity(bool ownDescriptor, SECURITY_ATTRIBUTES* callerAttributes)
    : own_(ownDescriptor), caller_(callerAttributes)
{
    if (own_) {
        built_ = Build();
    }
}

bool RVCPipeSecurity::Build()
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        return false;
    }
    const UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
        return false;
    }
    const PSID creator = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    BYTE others[SECURITY_MAX_SID_SIZE] = {};
    DWORD othersSize = sizeof others;
    if (!CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, others, &othersSize)) {
        return false;
    }
    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                          GetLengthSid(creator) + GetLengthSid(others);
    acl_.assign(aclSize, 0);
    auto* const acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, creator) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, kRVCPeerPipeAccess, others) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
        return false;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return true;
}
