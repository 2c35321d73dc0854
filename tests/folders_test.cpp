// The lexical half of keeping content folders inside the chosen video folder.
#include "engine/folders.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Only the path text is compared, so none of these folders has to exist. Letter case is ignored,
// but the result keeps the target's spelling. Containment goes by whole elements: "..more" is an
// ordinary name, and "Videos2" is not inside "Videos" despite the shared prefix.
TEST(DescendantPath, OnlyStrictlyInsideTheRootPasses) {
    struct Case {
        const char* root;
        const char* target;
        const char* want;  // the cleaned target, or nullptr when outside
    } cases[] = {
        {"C:\\Videos", "C:\\Videos\\cats", "C:\\Videos\\cats"},
        {"C:\\videos", "C:\\Videos\\cats", "C:\\Videos\\cats"},
        {"c:\\Videos\\", "C:/Videos/cats/", "C:\\Videos\\cats"},
        {"C:\\Videos", "C:\\Videos\\cats\\sub\\a.mp4", "C:\\Videos\\cats\\sub\\a.mp4"},
        {"C:\\Videos", "C:\\Videos\\..more\\x", "C:\\Videos\\..more\\x"},
        {"C:\\Videos", "C:\\Videos\\cats\\..\\dogs", "C:\\Videos\\dogs"},
        {"C:\\Vid\u00e9os", "C:\\VID\u00c9OS\\x", "C:\\VID\u00c9OS\\x"},
        {"\\\\srv\\share\\v", "\\\\SRV\\Share\\v\\cats", "\\\\SRV\\Share\\v\\cats"},
        {"C:\\Videos", "C:\\Videos", nullptr},
        {"C:\\Videos", "C:\\videos\\", nullptr},
        {"C:\\Videos", "C:\\Videos\\.", nullptr},
        {"C:\\Videos", "C:\\Videos\\..", nullptr},
        {"C:\\Videos", "C:\\Videos\\..\\Other\\cats", nullptr},
        {"C:\\Videos", "C:\\Videos2\\cats", nullptr},
        {"C:\\Videos", "C:\\", nullptr},
        {"C:\\Videos", "D:\\Videos\\cats", nullptr},
        {"C:\\Videos", "Videos\\cats", nullptr},
        {"Videos", "C:\\Videos\\cats", nullptr},
        {"\\\\srv\\share\\v", "\\\\srv\\other\\v\\cats", nullptr},
    };
    for (const auto& c : cases) {
        // Dots are resolved before the comparison: "cats\..\dogs" passes as "C:\Videos\dogs",
        // while "..\Other\cats" has left the root by then. A relative path on either side is
        // refused.
        auto got = descendantPath(c.root, c.target);
        if (c.want) {
            EXPECT_TRUE(got.ok()) << c.root << " | " << c.target;
            EXPECT_EQ(got.value(), c.want) << c.root << " | " << c.target;
        } else {
            EXPECT_EQ(got.error().message(), "content folder must stay inside the selected video folder")
                << c.root << " | " << c.target;
            // A refusal carries an empty value, so a caller that reads it anyway does not get the
            // outside path.
            EXPECT_EQ(got.value(), "");
        }
    }
}

}  // namespace
}  // namespace tw
