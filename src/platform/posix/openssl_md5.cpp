#include "platform/posix/openssl_md5.hpp"

#include <openssl/evp.h>

namespace qz {

std::array<std::uint8_t, 16> OpenSslMd5::digest(std::string_view bytes) const {
    std::array<std::uint8_t, 16> out{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_md5(), nullptr);
    return out;
}

}  // namespace qz
