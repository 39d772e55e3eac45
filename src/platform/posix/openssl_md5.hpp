#pragma once
// MD5 through OpenSSL's libcrypto (EVP).
#include "ports/text.hpp"

namespace qz {

class OpenSslMd5 final : public Md5 {
public:
    // algorithm: the digest's name for OpenSSL; tests name one it does not
    // have to see a provider failure.
    explicit OpenSslMd5(const char* algorithm = "MD5") : algorithm_(algorithm) {}
    std::optional<Md5Digest> digest(std::string_view bytes) const override;

private:
    const char* algorithm_;
};

}  // namespace qz
