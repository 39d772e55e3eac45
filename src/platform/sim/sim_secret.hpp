#pragma once
// Simulated secret store: "sim:" followed by the secret's bytes, each XORed with
// a fixed mask and written as two hexadecimal digits. Not protection, just a
// stand-in with the same shape as the Windows one (tests only).
#include "ports/secret.hpp"

namespace qz {

class SimSecretStore : public SecretStore {
public:
    static constexpr std::string_view prefix = "sim:";
    std::string protect(std::string_view plain) override;
    std::optional<std::string> unprotect(std::string_view stored) override;
    int protect_calls = 0;
};

}  // namespace qz
