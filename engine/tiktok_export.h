#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// The lists of liked and favourite videos in TikTok's data export ("Download your data"),
// read from one file of either of its forms, and a list written out as a TXT link file.
// Pure text functions: no side effects, any thread.
namespace tw {

enum class TikTokList { likes, favourites };

// One list of an export: its videos' canonical links (validVideoURL), each video once
// (by videoKeyOf, the first spelling kept), in the order the file lists them, and how many
// of its entries had no usable link (none, or none that is a TikTok video's).
struct TikTokExportList {
    TikTokList kind = TikTokList::likes;
    std::vector<std::string> links;
    int64_t unreadable = 0;
};

// The lists one file holds: the likes before the favourites, each only when the file has
// it, an empty one included.
struct TikTokExport {
    std::vector<TikTokExportList> lists;
};

// The lists of the export file `fileName` (its name or path, "\" or "/") whose bytes are
// `bytes`, taken as UTF-8, or as UTF-16 after its byte-order mark (textFromFileBytes).
// - The JSON form (user_data.json, user_data_tiktok.json: a name ending ".json", or bytes
//   that start with "{"): under a top-level "Likes and Favorites", "Activity" or "Your
//   Activity" object, "Like List" > "ItemFavoriteList" (or "FavoriteVideoList") holds
//   the likes and "Favorite Videos" (or "Favourite Videos") > "FavoriteVideoList" the
//   favourites; each entry is an object whose "Link" (or "VideoLink") string is its
//   video. Keys are compared in any letter case; dates are not read.
// - The TXT form ("Like List.txt", "Favorite Videos.txt" or "Favourite Videos.txt", by
//   name in any letter case): entries of a "Date: ..." and a "Link: ..." line, keys in
//   any letter case, with a blank line between; a second Date or Link line starts the
//   next entry. Lines that are neither are no entries. A file whose only text is one
//   line without a ":" (TikTok's "You have no data in this section") is an empty list.
// Every error means the file is no export list: another name, JSON that does not parse
// or has none of the three top-level objects, a TXT list with text but not one entry.
// Time is linear in the size of `bytes`, and the JSON is read as it streams by, so memory
// grows with the lists, not with the whole document.
Result<TikTokExport> readTikTokExport(std::string_view fileName, std::string_view bytes);

// The text of a TXT link file for one list: the header "# topic: TOPIC", then each of
// `links` on a line of its own, every line ended by CR LF. The program's manifest reader
// takes it back as these links (when they are canonical links) under the label TOPIC.
// `topic` is the caller's name for the list, in the user's language; a line break in it
// becomes a space.
std::string tiktokListFileText(std::string_view topic, const std::vector<std::string>& links);

}  // namespace tw
