/*
 * Computes SHA-256 with libcrypto's EVP calls, either in one call or piece by piece. The
 * incremental object owns an EVP context that the constructor prepares, update feeds and finish
 * reads out. Each libcrypto result is checked, and a failure ends the process, so a digest that is
 * returned was really computed.
 */
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "common/sha256.h"

namespace tw {

namespace {

// Hashing has no error path in its contract; a failing libcrypto would make every hash
// equal, so stop instead of carrying on.
[[noreturn]] void fail(const char* call) {
    std::fprintf(stderr, "SHA-256: %s failed\n", call);
    std::abort();
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
    Sha256Digest digest{};
    unsigned int size = 0;
    // EVP_Digest returns 1 on success; the size it reports must also be the full 32 bytes.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        fail("EVP_Digest");
    }
    return digest;
}

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // EVP_MD_CTX_free accepts null, so a State whose context was not created can be destroyed too.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (!state_->context) fail("EVP_MD_CTX_new");
    if (EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) fail("EVP_DigestInit_ex");
}

// These are defaulted here, not in the header, because unique_ptr needs the complete State to
// delete it. A moved-from object holds a null state_: it may be destroyed or assigned to, but
// update and finish would dereference null.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::string_view data) {
    if (EVP_DigestUpdate(state_->context, data.data(), data.size()) != 1) fail("EVP_DigestUpdate");
}

// EVP_DigestFinal_ex closes the context for further data, so update must not follow without a new
// initialisation, which this class does only in its constructor.
Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size()) {
        fail("EVP_DigestFinal_ex");
    }
    return digest;
}

}  // namespace tw
