#include "engine/service_pace.h"

#include <string>

namespace tw {

namespace {

constexpr int kFailuresInARow = 3;

bool endsWithDomain(std::string_view host, std::string_view domain) {
    return host == domain ||
           (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

// Only `text` is lowered, so `word` must be given in lower case or it is never found.
bool containsCaseless(std::string_view text, std::string_view word) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (word.size() > text.size()) return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < word.size() && lower(text[i + j]) == word[j]) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

}  // namespace

VideoService videoServiceOf(std::string_view link) {
    size_t scheme = link.find("://");
    if (scheme == std::string_view::npos) return VideoService::kOther;
    std::string_view host = link.substr(scheme + 3);
    // Without a delimiter the search gives npos, and substr then keeps the whole rest as the host.
    host = host.substr(0, host.find_first_of("/?#:"));
    std::string lowered(host);
    for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (endsWithDomain(lowered, "tiktok.com")) return VideoService::kTikTok;
    if (endsWithDomain(lowered, "xiaohongshu.com") || endsWithDomain(lowered, "rednote.com")) {
        return VideoService::kXiaohongshu;
    }
    if (endsWithDomain(lowered, "kwai.com")) return VideoService::kKwai;
    return VideoService::kOther;
}

std::string_view videoServiceName(VideoService service) {
    switch (service) {
        case VideoService::kTikTok:
            return "TikTok";
        case VideoService::kXiaohongshu:
            return uiText(TextId::kServiceXiaohongshu);
        case VideoService::kKwai:
            return "Kwai";
        case VideoService::kOther:
            break;
    }
    return uiText(TextId::kServiceOther);
}

TextId ServicePace::note(bool failed, const FailureClass& failure, std::string_view error) {
    if (!failed || failure.kind == FailureKind::kStopped) {
        inARow_ = 0;
        return TextId::kCount;
    }
    // Every link of the service goes through the same proxy.
    if (failure.kind == FailureKind::kProxy) return TextId::kPauseProxy;
    // What yt-dlp says when a site turns this computer away, whatever the video.
    if (containsCaseless(error, "http error 429") || containsCaseless(error, "too many requests")) {
        return TextId::kPauseRateLimit;
    }
    if (containsCaseless(error, "ip address is blocked")) {
        return service_ == VideoService::kTikTok ? TextId::kPauseBlockedTikTok : TextId::kPauseBlocked;
    }
    if (containsCaseless(error, "captcha") || containsCaseless(error, "verification") ||
        containsCaseless(error, "verify you are human") || containsCaseless(error, "security check")) {
        return service_ == VideoService::kXiaohongshu ? TextId::kPauseCaptchaXiaohongshu : TextId::kPauseCaptcha;
    }
    // A login wall in front of every video is the service's, not the video's; a download
    // that stalled counts like any other failure that repeats.
    const bool videosOwn = failure.kind == FailureKind::kGone || failure.kind == FailureKind::kToken ||
                           (failure.kind == FailureKind::kLoginWall && !failure.wholeSite);
    if (videosOwn) {
        inARow_ = 0;
        return TextId::kCount;
    }
    inARow_ = failure.kind == lastKind_ ? inARow_ + 1 : 1;
    lastKind_ = failure.kind;
    if (inARow_ < kFailuresInARow) return TextId::kCount;
    return failure.kind == FailureKind::kLoginWall ? TextId::kPauseLoginWall : TextId::kPauseRepeated;
}

}  // namespace tw
