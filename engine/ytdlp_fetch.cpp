/*
 * Works out, from text and status codes handed in, how a release download proceeds: which SHA-256
 * a checksum list gives for a file name, what to do with each HTTP answer, and what the log says
 * at the end. Nothing here sends a request itself. releaseStep judges one answer at a time and
 * gives back read, follow or fail; on follow, the next request goes to step.next, with the count
 * of followed redirects raised by whoever sends it. Redirect targets pass through originOf, so the
 * permission check and the refusal message rest on the same reading of the link.
 */
#include "engine/ytdlp_fetch.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/program_info.h"
#include "common/texts.h"
#include "engine/request_url.h"

namespace tw {

namespace {

constexpr std::string_view kGitHub = "github.com";
constexpr std::string_view kGitHubContentDomain = ".githubusercontent.com";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Where an absolute http or https link sends its requests; not valid for a link whose
// host a request could read otherwise than this rule (requestOrigin).
struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case, brackets kept around an IPv6 literal
    int port = 0;        // the scheme's standard port when the link names none
    bool valid = false;
};

// A link that requestOrigin refuses gives an empty Origin with port 0. Two such values would
// compare equal, so check `valid` before comparing.
Origin originOf(std::string_view url) {
    std::optional<RequestOrigin> read = requestOrigin(url);
    if (!read) return {};
    return {std::move(read->scheme), std::move(read->host), read->port, true};
}

// "scheme://host", and ":port" when it is not the scheme's standard one.
std::string originText(const Origin& origin) {
    std::string text = origin.scheme + "://" + origin.host;
    int standardPort = origin.scheme == "https" ? 443 : 80;
    if (origin.port != standardPort) text += ":" + std::to_string(origin.port);
    return text;
}

bool isGitHubHost(std::string_view host) {
    if (host == kGitHub) return true;
    // A host under the content domain, not the domain itself nor one that only ends alike
    // ("evilgithubusercontent.com").
    return host.size() > kGitHubContentDomain.size() && host.ends_with(kGitHubContentDomain);
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

ReleaseStep failed(std::string reason) {
    ReleaseStep step;
    step.kind = ReleaseStep::kFail;
    step.reason = std::move(reason);
    return step;
}

// A reason without its closing full stop, for the middle of a sentence: the system's
// messages for network failures end with one.
std::string_view withoutFullStop(std::string_view text) {
    // Loops because stops and spaces can alternate: "timed out. " loses the space first, then the
    // stop.
    for (;;) {
        if (text.ends_with(".") || text.ends_with(" ")) {
            text.remove_suffix(1);
        } else if (text.ends_with("\u3002")) {
            text.remove_suffix(std::string_view("\u3002").size());
        } else {
            return text;
        }
    }
}

}  // namespace

std::string releaseUserAgent() {
    return "Tarrowind/" + std::string(kVersion);
}

// Gives the digest in lower case, or nothing when no line names the file or when two lines
// disagree about it.
std::optional<std::string> listedSha256(std::string_view sums, std::string_view name) {
    std::optional<std::string> found;
    while (!sums.empty()) {
        size_t end = sums.find('\n');
        std::string_view line = trimBlanks(sums.substr(0, end));
        sums.remove_prefix(end == std::string_view::npos ? sums.size() : end + 1);

        // 64 hex digits, one separator and at least one character of name make 66; this also keeps
        // line[64] and substr(65) within the line.
        if (line.size() < 66) continue;
        bool hex = true;
        for (char c : line.substr(0, 64)) hex = hex && isHexDigit(c);
        if (!hex || (line[64] != ' ' && line[64] != '\t')) continue;
        std::string_view listed = trimBlanks(line.substr(65));
        // sha256sum puts "*" before the name of a file read in binary mode.
        if (listed.starts_with("*")) listed.remove_prefix(1);
        if (listed != name) continue;
        std::string digest = lowerAscii(line.substr(0, 64));
        // A repeated line with the same digest does no harm, whatever its letter case; two
        // different digests leave no way to choose, so neither is used.
        if (found && *found != digest) return std::nullopt;
        found = std::move(digest);
    }
    return found;
}

bool releaseRedirectAllowed(std::string_view base, std::string_view target) {
    Origin to = originOf(target);
    if (!to.valid) return false;
    if (to.scheme == "https" && to.port == 443 && isGitHubHost(to.host)) return true;
    Origin from = originOf(base);
    // Outside GitHub the whole origin must match: a base on http port 8080 may redirect within
    // itself, but not to https on the same host.
    return from.valid && to.scheme == from.scheme && to.host == from.host && to.port == from.port;
}

// A relative Location is resolved against `url`, which gave the answer, while permission is judged
// against `base`.
ReleaseStep releaseStep(std::string_view base, std::string_view url, const HttpHop& answer, int followed) {
    const std::string host = originOf(url).host;
    if (answer.status == 200) return {ReleaseStep::kRead, {}, {}};
    if (!isRedirect(answer.status)) {
        return failed(uiText(TextId::kReleaseHttpStatus, {host, std::to_string(answer.status)}));
    }
    std::string_view location = trimBlanks(answer.location);
    if (location.empty()) return failed(uiText(TextId::kHttpNoLocation, {std::to_string(answer.status)}));
    // `followed` counts redirects already taken, so exactly kMaxReleaseRedirects of them can be
    // followed.
    if (followed >= kMaxReleaseRedirects) return failed(std::string(uiText(TextId::kTooManyRedirects)));
    std::string next = resolveReference(url, location);
    // The fragment is never part of a request. Without a "#", find gives npos, which erase would
    // throw on; min turns it into the size, and nothing is erased.
    next.erase(std::min(next.find('#'), next.size()));
    if (!releaseRedirectAllowed(base, next)) {
        Origin to = originOf(next);
        // A readable target is named by its origin alone, which keeps a long path and query out of
        // the message.
        return failed(uiText(TextId::kReleaseRedirectRefused, {to.valid ? originText(to) : next}));
    }
    ReleaseStep step;
    step.kind = ReleaseStep::kFollow;
    step.next = std::move(next);
    return step;
}

std::string fetchLogLine(const FetchReport& r) {
    switch (r.outcome) {
        case FetchOutcome::kFetched:
            if (r.version.empty()) return std::string(uiText(TextId::kFetchedNoVersion));
            return uiText(TextId::kFetched, {r.version});
        case FetchOutcome::kAlreadyThere:
            return uiText(TextId::kFetchAlreadyThere, {r.folder});
        case FetchOutcome::kAppeared:
            return uiText(TextId::kFetchAppeared, {r.folder});
        case FetchOutcome::kReadOnlyFolder:
            return uiText(TextId::kFetchCannotWrite, {r.folder});
        case FetchOutcome::kCancelled:
            return std::string(uiText(TextId::kFetchStopped));
        case FetchOutcome::kFailed:
            break;
    }
    return uiText(TextId::kFetchFailed, {withoutFullStop(r.reason), r.source, r.folder});
}

}  // namespace tw
