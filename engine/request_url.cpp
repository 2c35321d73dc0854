/*
 * Reduces a URL to scheme, host and port, so that two spellings of one origin compare equal. The
 * authority is cut out first, then split into host and port, and each piece is checked against a
 * short list of allowed characters. Whatever does not fit gives an empty optional, never a partly
 * filled origin.
 */
#include "engine/request_url.h"

#include <algorithm>

namespace tw {

namespace {

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isHostNameChar(char c) {
    return isAsciiAlpha(c) || isDigit(c) || c == '.' || c == '-' || c == '_';
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "1" to "65535", no sign, no leading zero.
std::optional<int> portNumber(std::string_view text) {
    // Five digits at most keep the sum below within 99999, so it cannot overflow an int.
    if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    return value;
}

}  // namespace

// The result points into `url` and lives no longer than its text. Only "/" ends it, so a "?", "#"
// or "@" before the first slash stays in and makes requestOrigin refuse the URL.
std::string_view requestAuthority(std::string_view url) {
    size_t start = url.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view rest = url.substr(start + 3);
    return rest.substr(0, std::min(rest.find('/'), rest.size()));
}

std::optional<RequestOrigin> requestOrigin(std::string_view url) {
    size_t colon = url.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    RequestOrigin origin;
    origin.scheme = lowerAscii(url.substr(0, colon));
    if (origin.scheme == "https") {
        origin.port = 443;
    } else if (origin.scheme == "http") {
        origin.port = 80;
    } else {
        return std::nullopt;
    }
    std::string_view authority = requestAuthority(url);
    std::string_view host = authority, port;
    if (authority.starts_with("[")) {
        size_t close = authority.find(']');
        // The shortest address is "::", which puts the bracket at index 3.
        if (close == std::string_view::npos || close < 3) return std::nullopt;
        std::string_view inside = authority.substr(1, close - 1);
        if (!std::all_of(inside.begin(), inside.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; }) ||
            inside.find(':') == std::string_view::npos) {
            return std::nullopt;
        }
        // The brackets stay part of the host.
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        if (size_t c = authority.find(':'); c != std::string_view::npos) {
            // Split at the first colon: "a:1:2" leaves "1:2", which portNumber refuses.
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
            if (port.empty()) return std::nullopt;
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostNameChar)) return std::nullopt;
    }
    if (!port.empty()) {
        std::optional<int> number = portNumber(port);
        if (!number) return std::nullopt;
        origin.port = *number;
    }
    origin.host = lowerAscii(host);
    return origin;
}

}  // namespace tw
