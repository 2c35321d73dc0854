#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "common/sha256.h"

namespace tw {

std::array<uint8_t, 32> sha256(std::string_view data) {
    std::array<uint8_t, 32> digest{};
    unsigned int size = 0;
    // Hashing has no error path in its contract; a failing libcrypto would make every
    // hash equal, so stop instead of carrying on.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        std::fputs("SHA-256: EVP_Digest failed\n", stderr);
        std::abort();
    }
    return digest;
}

}  // namespace tw
