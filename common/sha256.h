#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 through the platform's own crypto: Windows CNG in the program, OpenSSL's
// libcrypto in the native build. Any thread may call these at any time.
namespace tw {

// The 32-byte digest of `data`.
std::array<uint8_t, 32> sha256(std::string_view data);

// The digest of `data` as 64 lower-case hexadecimal digits.
inline std::string sha256Hex(std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (uint8_t b : sha256(data)) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

}  // namespace tw
