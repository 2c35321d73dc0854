#pragma once

#include <re2/re2.h>

// The program's regular expressions. Each is compiled once, on its first use, and is
// read-only afterwards, so any thread may match against it at any time.
namespace tw {

// "https://" and the run of bytes after it that are neither ASCII white space nor one of
// < > ' ". Works on bytes: invalid UTF-8 never ends a candidate.
const re2::RE2& linkCandidatePattern();

// Whole decoded paths of one single video or note on each service's web host. They work
// on bytes, so a byte of invalid UTF-8 counts as one character other than "/".
const re2::RE2& tiktokPathPattern();
const re2::RE2& xiaohongshuPathPattern();
const re2::RE2& kwaiPathPattern();

// The share links that the services' phone apps copy, matched case-insensitively (the
// Unicode way, on UTF-8 text). Groups 1 and 2 are a TikTok link's host part (host and path
// prefix) and code, 3 and 4 a Xiaohongshu link's, 5 and 6 a Kwai link's.
const re2::RE2& shareLinkPattern();

// Header texts of a TXT link file, without their leading "#" ("Topic: street food",
// "TikTok search: street food"); group 1 is the label. Letter case is folded the Unicode
// way, so they work on UTF-8 text.
const re2::RE2& topicHeaderPattern();
const re2::RE2& serviceSearchHeaderPattern();

// A time stamp such as "_2024-05-01T10-20-30Z" at the end of a file name.
const re2::RE2& timestampSuffixPattern();

// Compiles all of the above and reports whether every one of them is usable. Call it at
// start-up so that no later caller pays for the compilation.
bool compilePatterns();

}  // namespace tw
