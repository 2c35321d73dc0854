// The cookies.txt reader on arbitrary bytes: what it accepts, written back for yt-dlp,
// reads again as the same cookies with each subdomain flag agreeing with its leading dot;
// a refusal names a line, never its content; and a service's kept cookies are all of that
// service's own domains.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/cookies.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Whether `domain` is `own` or ends with "." and `own`, by a rule of its own.
bool under(std::string_view domain, std::string_view own) {
    std::string d = lowered(domain);
    if (!d.empty() && d[0] == '.') d.erase(0, 1);
    return d == own || (d.size() > own.size() && d.ends_with("." + std::string(own)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file = tw::fuzz::asText(data, size);
    auto read = tw::readNetscapeCookies(file);
    if (!read.ok()) {
        const std::string& message = read.error().message();
        FUZZ_CHECK(message.rfind("line ", 0) == 0 || message.rfind("the file ", 0) == 0, message);
        return 0;
    }
    const auto& cookies = read.value();
    const std::string written = tw::writeNetscapeCookies(cookies);
    auto again = tw::readNetscapeCookies(written);
    FUZZ_CHECK(again.ok(), again.error().message());
    FUZZ_CHECK(again.value().size() == cookies.size(), "a cookie lost or gained in writing");
    for (size_t i = 0; i < cookies.size(); ++i) {
        const tw::Cookie& a = cookies[i];
        const tw::Cookie& b = again.value()[i];
        FUZZ_CHECK(a.name == b.name && a.value == b.value && a.path == b.path, "a field changed in writing");
        FUZZ_CHECK(a.expires == b.expires && a.secure == b.secure && a.httpOnly == b.httpOnly, "a flag changed");
        FUZZ_CHECK(b.includeSubdomains == b.domain.starts_with('.'), "the subdomain flag and the dot disagree");
        FUZZ_CHECK(lowered(b.domain) == lowered(a.domain) || lowered(b.domain) == "." + lowered(a.domain),
                   "the domain changed in writing");
    }
    for (tw::SignInService service : tw::kSignInServices) {
        for (const tw::Cookie& c : tw::serviceCookies(cookies, service, 1797366907)) {
            const bool own = service == tw::SignInService::kTikTok ? under(c.domain, "tiktok.com")
                             : service == tw::SignInService::kXiaohongshu
                                 ? under(c.domain, "xiaohongshu.com") || under(c.domain, "rednote.com")
                                 : under(c.domain, "kwai.com");
            FUZZ_CHECK(own, c.domain);
            FUZZ_CHECK(c.expires == 0 || c.expires > 1797366907, "an expired cookie kept");
        }
    }
    return 0;
}
