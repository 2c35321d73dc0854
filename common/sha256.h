#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// SHA-256 through the platform's own crypto: Windows CNG in the program, OpenSSL's
// libcrypto in the native build. Any thread may call these at any time.
namespace tw {

using Sha256Digest = std::array<uint8_t, 32>;

// The 32-byte digest of `data`.
Sha256Digest sha256(std::string_view data);

// A digest as 64 lower-case hexadecimal digits.
inline std::string hexDigest(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (uint8_t b : digest) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

// The digest of `data` as 64 lower-case hexadecimal digits.
inline std::string sha256Hex(std::string_view data) {
    return hexDigest(sha256(data));
}

// SHA-256 of data that comes in pieces, such as a file as it is received: the digest of
// every piece given to update, in order, as if they were one. Move-only; one thread at a
// time. finish is called once; the object is spent after it.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view data);
    Sha256Digest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tw
