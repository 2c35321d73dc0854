#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/sha256.h"
#include "common/win/handles.h"

namespace tw {

namespace {

constexpr bool ntSuccess(NTSTATUS status) {
    return status >= 0;
}

// Hashing has no error path in its contract, and CNG's SHA-256 provider only fails on a
// broken system; carrying on would make every hash equal, so stop instead.
[[noreturn]] void fail(const char* call, NTSTATUS status) {
    std::fprintf(stderr, "SHA-256: %s failed with status 0x%08lx\n", call, static_cast<unsigned long>(status));
    std::abort();
}

// One provider for the whole process. CNG algorithm handles may be shared between
// threads, and it is never closed: it has to outlive every caller.
BCRYPT_ALG_HANDLE provider() {
    static const BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        NTSTATUS status = ::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        if (!ntSuccess(status)) fail("BCryptOpenAlgorithmProvider", status);
        return h;
    }();
    return handle;
}

}  // namespace

struct Sha256::State {
    win::BCryptHash hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    NTSTATUS status = ::BCryptCreateHash(provider(), state_->hash.put(), nullptr, 0, nullptr, 0, 0);
    if (!ntSuccess(status)) fail("BCryptCreateHash", status);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(std::string_view data) {
    // BCryptHashData takes the length as a ULONG (32 bits): larger data goes in pieces,
    // which gives the same digest.
    constexpr size_t kMaxChunk = std::numeric_limits<ULONG>::max();
    while (!data.empty()) {
        size_t n = data.size() < kMaxChunk ? data.size() : kMaxChunk;
        // CNG's input parameter is not const but is only read.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
        NTSTATUS status = ::BCryptHashData(state_->hash.get(), bytes, static_cast<ULONG>(n), 0);
        if (!ntSuccess(status)) fail("BCryptHashData", status);
        data.remove_prefix(n);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    NTSTATUS status = ::BCryptFinishHash(state_->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!ntSuccess(status)) fail("BCryptFinishHash", status);
    return digest;
}

Sha256Digest sha256(std::string_view data) {
    Sha256 hash;
    hash.update(data);
    return hash.finish();
}

}  // namespace tw
