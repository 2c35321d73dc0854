#include "engine/patterns.h"

namespace tw {

namespace {

// The link patterns are ASCII and meant for raw file bytes, which need not be valid
// UTF-8. In Latin-1 mode every byte is one character, so a stray byte still counts as
// "not a slash" or "not white space", as a replacement character would.
re2::RE2::Options bytePatternOptions() {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    return options;
}

}  // namespace

const re2::RE2& linkCandidatePattern() {
    static const re2::RE2 pattern(R"(https://[^\s<>'"]+)", bytePatternOptions());
    return pattern;
}

const re2::RE2& tiktokPathPattern() {
    // A video, or a photo post (its pictures, saved by Tarrowind's TikTok extractor).
    static const re2::RE2 pattern(R"(^/@[^/]+/(?:video|photo)/\d+/?$)", bytePatternOptions());
    return pattern;
}

const re2::RE2& xiaohongshuPathPattern() {
    static const re2::RE2 pattern(R"(^/(?:explore|discovery/item)/[A-Za-z0-9]+/?$)", bytePatternOptions());
    return pattern;
}

const re2::RE2& kwaiPathPattern() {
    static const re2::RE2 pattern(R"(^/(?:@[^/]+/video|search/[^/]+/video|photo)/\d+/?$)", bytePatternOptions());
    return pattern;
}

const re2::RE2& shareLinkPattern() {
    static const re2::RE2 pattern = [] {
        re2::RE2::Options options;
        options.set_case_sensitive(false);
        return re2::RE2(
            R"(https?://(?:(vm\.tiktok\.com|vt\.tiktok\.com|(?:www\.|m\.)?tiktok\.com/t)/([A-Za-z0-9_-]{4,64}))"
            R"(|(xhslink\.(?:com|cn)(?:/[a-z])?)/([A-Za-z0-9]{4,64}))"
            R"(|(s\.kw\.ai/p|k\.kwai\.com/p|kwai-video\.com/p)/([A-Za-z0-9]{4,64})))",
            options);
    }();
    return pattern;
}

const re2::RE2& topicHeaderPattern() {
    static const re2::RE2 pattern(R"((?i)^(?:search\s+topic|topic|search)\s*:\s*(.+)$)");
    return pattern;
}

const re2::RE2& serviceSearchHeaderPattern() {
    static const re2::RE2 pattern(
        R"((?i)^(?:tiktok|rednote(?:\s*/\s*xiaohongshu)?|xiaohongshu|kwai)\s+search\s*:\s*(.+)$)");
    return pattern;
}

const re2::RE2& timestampSuffixPattern() {
    static const re2::RE2 pattern(R"((?i)(?:[-_ ]+)?\d{4}-\d{2}-\d{2}T\d{2}(?::|-)\d{2}(?::|-)\d{2}(?:[.-]\d+)?Z$)");
    return pattern;
}

bool compilePatterns() {
    // Not short-circuited: every pattern gets built even when an earlier one failed.
    bool ok = linkCandidatePattern().ok();
    ok &= tiktokPathPattern().ok();
    ok &= xiaohongshuPathPattern().ok();
    ok &= kwaiPathPattern().ok();
    ok &= shareLinkPattern().ok();
    ok &= topicHeaderPattern().ok();
    ok &= serviceSearchHeaderPattern().ok();
    ok &= timestampSuffixPattern().ok();
    return ok;
}

}  // namespace tw
