// The two readers of downloads.json on arbitrary bytes: whenever the fast reader of the
// history's own layout accepts an input, the general decoder accepts it too and gives the
// same maps, over an empty state and over one already filled; when it refuses, it has
// changed nothing.
#include <cstdint>
#include <string>

#include "engine/store_json.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

tw::PersistentState filled() {
    tw::PersistentState s;
    s.Downloads["https://www.tiktok.com/@a/video/1"] = {"COMPLETED", "C:\\V\\a.mp4", "", "2026-01-01T00:00:00Z"};
    s.Downloads["https://www.kwai.com/photo/2"] = {"FAILED", "", "cancelled", "2026-01-02T00:00:00Z"};
    s.ContentFolders["cats"] = "Cats";
    s.ShareLinks["https://vm.tiktok.com/ZMabc123/"] = "https://www.tiktok.com/@a/video/1";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = tw::fuzz::asText(data, size);
    for (const tw::PersistentState& before : {tw::PersistentState{}, filled()}) {
        tw::PersistentState fast = before;
        if (!tw::readHistoryLayout(text, fast)) {
            FUZZ_CHECK(fast.Downloads == before.Downloads && fast.ContentFolders == before.ContentFolders &&
                           fast.ShareLinks == before.ShareLinks,
                       "a refusal changed the state");
            continue;
        }
        tw::PersistentState general = before;
        tw::Error err = tw::decodeStateGeneral(text, general);
        FUZZ_CHECK(!err, err.message());
        FUZZ_CHECK(fast.Downloads == general.Downloads, tw::encodeState(fast) + " vs " + tw::encodeState(general));
        FUZZ_CHECK(fast.ContentFolders == general.ContentFolders,
                   tw::encodeState(fast) + " vs " + tw::encodeState(general));
        FUZZ_CHECK(fast.ShareLinks == general.ShareLinks, tw::encodeState(fast) + " vs " + tw::encodeState(general));
    }
    return 0;
}
