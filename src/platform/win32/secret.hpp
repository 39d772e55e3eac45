#pragma once
// The saved password protected with DPAPI for the current Windows user, stored
// as "dpapi:" followed by the Base64 of the protected blob. A stored text
// without that prefix is a plain value from an earlier version and comes back
// unchanged.
#include "ports/secret.hpp"

namespace qz::win32 {

class DpapiSecretStore : public SecretStore {
public:
    static constexpr std::string_view prefix = "dpapi:";
    std::string protect(std::string_view plain) override;
    std::optional<std::string> unprotect(std::string_view stored) override;
};

}  // namespace qz::win32
