#pragma once

#include <vector>

// The window's layout made to fit its texts: a control whose text is wider than the
// control in the chosen language grows, and what stands beside it moves. Pure
// arithmetic in 96-DPI units, any thread.
namespace tw {

// How a control follows the window's width: it stays, moves with the right edge, or
// stretches (kBoth stretches in height too).
enum class Anchor { kFixed, kRight, kWidth, kBoth };

struct LayoutBox {
    int x = 0, y = 0, width = 0, height = 0;
    Anchor anchor = Anchor::kFixed;
    int needed = 0;  // the width its text needs, padding included; 0 for a box without text
};

struct FittedLayout {
    std::vector<LayoutBox> boxes;  // in the order given
    int extraWidth = 0;            // how much wider the default window must be
    int minClientWidth = 0;        // the narrowest client width, raised by what grown texts take
};

// `boxes` laid out for `clientWidth` (the default client width they were placed for), and
// `minClientWidth` the narrowest the window allows. Boxes whose heights overlap form a row:
// a fixed box wider than planned pushes the boxes right of it; a stretching box gives up
// the room; a right-anchored box grows to its left. Where the row still does not fit, the
// whole window grows. Boxes whose texts fit stay exactly where they were. The least width
// is raised until, at every width from it up, no two boxes of a row overlap and every
// text is inside its box and the window.
FittedLayout fitLayoutToText(std::vector<LayoutBox> boxes, int clientWidth, int minClientWidth);

}  // namespace tw
