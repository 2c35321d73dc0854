/*
 * Prepares text that is to be saved as a TXT file: counts its links by service, finds its topic
 * and builds the file's text and name. Counting takes the links from fileLinksFromData and sorts
 * each by service, share links by their host and the others through videoServiceOf. The text and
 * the name both put the topic through headerTopic first, so they start from the same spelling. No
 * function keeps state between calls.
 */
#include "engine/inbox_text.h"

#include <cstdio>
#include <type_traits>
#include <vector>

#include "common/texts.h"
#include "common/unicode.h"
#include "engine/folder_names.h"
#include "engine/manifest.h"

namespace tw {

namespace {

// Counted in bytes, not characters: 20 characters of three UTF-8 bytes each fill it.
constexpr int kMaxTopicNameBytes = 60;

// The byte before the matched ending must be a dot: "vm.tiktok.com" is under "tiktok.com",
// "nottiktok.com" is not. Letter case counts, so the host must already be in lower case.
bool isHostOf(std::string_view host, std::string_view domain) {
    return host == domain ||
           (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

// The topic as a header holds it: trimmed, a line break a space, NFC as the reader gives it.
std::string headerTopic(std::string_view topic) {
    std::string oneLine;
    // Each byte of a line break becomes its own space, so CR LF gives two. Left in, a break would
    // end the header and put the rest of the topic on a line of its own.
    for (char c : trimUnicodeSpace(topic)) oneLine += (c == '\r' || c == '\n') ? ' ' : c;
    return toNFC(trimUnicodeSpace(oneLine));
}

// The count of `service` in `counts`; null for kOther.
template <typename Counts>
auto* countOf(Counts& counts, VideoService service) {
    using Count = std::conditional_t<std::is_const_v<Counts>, const ServiceLinkCount, ServiceLinkCount>;
    // Count is const when the counts are, so the const method of() and the incrementing
    // countInboxLinks can share this switch.
    Count* count = nullptr;
    switch (service) {
        case VideoService::kTikTok:
            count = &counts.tiktok;
            break;
        case VideoService::kXiaohongshu:
            count = &counts.xiaohongshu;
            break;
        case VideoService::kKwai:
            count = &counts.kwai;
            break;
        case VideoService::kOther:
            break;
    }
    return count;
}

}  // namespace

ServiceLinkCount InboxLinkCounts::of(VideoService service) const {
    const ServiceLinkCount* count = countOf(*this, service);
    return count ? *count : ServiceLinkCount{};
}

VideoService shareLinkService(std::string_view link) {
    // Also guards the search below: without "://" find gives npos, and npos + 3 wraps round to 2.
    if (!isShareLink(link)) return VideoService::kOther;
    // The normal form: "https://", the host in lower case, "/".
    std::string_view host = link.substr(link.find("://") + 3);
    host = host.substr(0, host.find('/'));
    if (isHostOf(host, "tiktok.com")) return VideoService::kTikTok;
    if (isHostOf(host, "xhslink.com") || isHostOf(host, "xhslink.cn")) return VideoService::kXiaohongshu;
    if (isHostOf(host, "kw.ai") || isHostOf(host, "kwai.com") || isHostOf(host, "kwai-video.com")) {
        return VideoService::kKwai;
    }
    return VideoService::kOther;
}

InboxLinkCounts countInboxLinks(std::string_view text) {
    FileLinks found = fileLinksFromData(text);
    InboxLinkCounts counts;
    counts.leftOut = found.leftOut;
    for (const std::string& link : found.links) {
        // kOther is ruled out here, so countOf gives no null; the branch below has to test for it,
        // and a link of no known service adds to no count.
        if (VideoService shared = shareLinkService(link); shared != VideoService::kOther) {
            ++countOf(counts, shared)->shareLinks;
        } else if (ServiceLinkCount* count = countOf(counts, videoServiceOf(link))) {
            ++count->videoLinks;
        }
    }
    return counts;
}

std::string ownTopicOf(std::string_view text) {
    // An empty path gives no label of its own: only the text's headers count.
    return rawContentLabel(text, "");
}

std::string inboxFileText(std::string_view text, std::string_view topic) {
    const std::string wanted = headerTopic(topic);
    // Compared in the header's form, so spaces around the topic alone do not cause a second
    // header.
    if (wanted.empty() || wanted == ownTopicOf(text)) return std::string(text);
    std::string out = "# topic: " + wanted + "\r\n";
    out += text;
    return out;
}

std::string inboxFileName(std::string_view topic, std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // floor rounds down before 1970 too, so the time of day is not negative: one millisecond
    // before the epoch gives 1969-12-31 and 23-59-59-999.
    const auto ms = floor<milliseconds>(at);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss time{ms - day};
    char stamp[32];
    // Hyphens stand where a time has colons, which Windows file names cannot hold.
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d-%02d-%02d-%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    // The trim comes after the cut, so a "-" that the cut leaves at the end goes too.
    std::string name(trimSet(truncateUTF8(basicContentFolderName(headerTopic(topic)), kMaxTopicNameBytes), "-"));
    if (!name.empty()) name += ' ';
    return name + stamp + ".txt";
}

std::string leftOutKindsText(const LeftOutLinks& leftOut) {
    std::vector<std::string> kinds;
    if (leftOut.photoPosts > 0) {
        kinds.push_back(uiCountText(leftOut.photoPosts, TextId::kLeftOutPhotoPostsOne, TextId::kLeftOutPhotoPostsMany));
    }
    if (leftOut.profiles > 0) {
        kinds.push_back(uiCountText(leftOut.profiles, TextId::kLeftOutProfilesOne, TextId::kLeftOutProfilesMany));
    }
    if (leftOut.other > 0) {
        kinds.push_back(uiCountText(leftOut.other, TextId::kLeftOutOtherOne, TextId::kLeftOutOtherMany));
    }
    std::string list;
    for (size_t i = 0; i < kinds.size(); ++i) {
        // Of three kinds, the second follows the plain separator and the third the last one; of
        // two, the second follows the last one.
        if (i > 0) list += uiText(i + 1 == kinds.size() ? TextId::kListLastSeparator : TextId::kListSeparator);
        list += kinds[i];
    }
    return list;
}

}  // namespace tw
