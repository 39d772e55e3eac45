#pragma once
// Protection of a secret kept in the user's settings (the saved login password).
// Win32: DPAPI for the current Windows user. Simulated: a reversible local
// encoding, for tests only.
#include <optional>
#include <string>
#include <string_view>

namespace qz {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The text to store in place of the secret: a recognisable prefix followed by
    // the protected bytes. Empty when the secret cannot be protected, so nothing
    // is ever stored in the clear by mistake.
    virtual std::string protect(std::string_view plain) = 0;
    // The secret back from a stored text. A text without the prefix was stored
    // in plain text by an earlier version and comes back unchanged; a protected
    // text that cannot be unprotected (another user, damaged) gives nothing.
    virtual std::optional<std::string> unprotect(std::string_view stored) = 0;
};

}  // namespace qz
