#pragma once
// MD5 for the stand-in service through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "ports/text.hpp"

namespace qzsvc {

class OpensslMd5 final : public qz::Md5 {
public:
    std::array<std::uint8_t, 16> digest(std::string_view bytes) const override {
        std::array<std::uint8_t, 16> out{};
        unsigned int len = 0;
        EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_md5(), nullptr);
        return out;
    }
};

}  // namespace qzsvc
