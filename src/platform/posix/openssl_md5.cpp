/*
 * Fetches the named algorithm on each call, hashes in a single EVP_Digest call and frees it. A
 * missing algorithm, a failed digest or an unexpected length gives nothing.
 */
#include "platform/posix/openssl_md5.hpp"

#include <openssl/evp.h>

namespace qz {

std::optional<Md5Digest> OpenSslMd5::digest(std::string_view bytes) const {
    EVP_MD* md = EVP_MD_fetch(nullptr, algorithm_, nullptr);
    if (!md) return std::nullopt;
    Md5Digest out{};
    unsigned int length = 0;
    const bool ok = EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md, nullptr) == 1 &&
                    length == out.size();
    EVP_MD_free(md);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace qz
