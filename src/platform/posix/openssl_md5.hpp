#pragma once
// MD5 through OpenSSL's libcrypto (EVP).
#include "ports/text.hpp"

namespace qz {

class OpenSslMd5 final : public Md5 {
public:
    std::array<std::uint8_t, 16> digest(std::string_view bytes) const override;
};

}  // namespace qz
