#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/links.h"
#include "engine/service_pace.h"

// The TXT files the program writes into the inbox itself (pasted text, TikTok's lists):
// what a pass will find in such a text, the topic it will read from it, and the file's
// name and text. Pure text functions: no errors, no side effects, any thread.
namespace tw {

// One service's links in a text: its video and note links, and its share links.
struct ServiceLinkCount {
    int64_t videoLinks = 0;
    int64_t shareLinks = 0;
    bool operator==(const ServiceLinkCount&) const = default;
};

struct InboxLinkCounts {
    ServiceLinkCount tiktok, xiaohongshu, kwai;
    LeftOutLinks leftOut = {};
    // Every link a pass takes from the text, share links included.
    int64_t links() const {
        return tiktok.videoLinks + tiktok.shareLinks + xiaohongshu.videoLinks + xiaohongshu.shareLinks +
               kwai.videoLinks + kwai.shareLinks;
    }
    // The count of a service; a zero count for kOther, which no accepted link has.
    ServiceLinkCount of(VideoService service) const;
    bool operator==(const InboxLinkCounts&) const = default;
};

// The links a pass takes from `text` as a TXT file's text, as fileLinksFromData finds them
// (each once, share links included), by service, and the links it leaves out. A share link
// counts for the service whose share host it is on.
InboxLinkCounts countInboxLinks(std::string_view text);

// The service whose share link (isShareLink) `link` is, by its host; kOther for any other text.
VideoService shareLinkService(std::string_view link);

// The topic a pass reads from `text` saved under a name that gives none (rawContentLabel):
// the first topic header, else the first "#" header that is not bookkeeping; "" when the
// text has neither, and its videos then go to the default folder.
std::string ownTopicOf(std::string_view text);

// The text to save for `text` under `topic`: `text` itself when `topic` (trimmed) is empty
// or is the text's own topic, otherwise the header "# topic: TOPIC" (a line break in it a
// space) and CR LF before it, which a pass reads before any header of the text. So a pass
// reads `topic`, or with an empty one the text's own topic.
std::string inboxFileText(std::string_view text, std::string_view topic);

// The name of a new inbox file: `topic` as a safe file name (basicContentFolderName, at most
// 60 bytes), a space and the UTC time `at` to the millisecond ("2027-01-05T03-53-26-123Z"),
// then ".txt"; the time alone when the topic gives no name. A label made from the name
// drops the time (fallbackLabelFromPath), so the time alone goes to the default folder.
std::string inboxFileName(std::string_view topic, std::chrono::system_clock::time_point at);

// The kinds of links left out in the user's language, "2 photo posts and 1 profile", as
// the pass's line for a TXT file lists them; "" when none is.
std::string leftOutKindsText(const LeftOutLinks& leftOut);

}  // namespace tw
