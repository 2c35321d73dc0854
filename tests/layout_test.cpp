/*
 * Checks fitLayoutToText, which widens boxes whose text needs more room and shifts or narrows
 * their neighbours, in a window planned 940 wide that may shrink to 764. A box is written as x, y,
 * width, height, anchor and the width its text needs, 0 for none. Fixed boxes hold their place
 * from the left, kRight ones their distance from the right edge, and kWidth ones stretch. Results
 * come back in input order, which is how they are paired with expectations.
 */
#include "desktop/layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

std::string describe(const LayoutBox& b) {
    return "{" + std::to_string(b.x) + ", " + std::to_string(b.width) + "}";
}

// One row of a 940-wide window: boxes in, each box's x and width out, and the window's
// extra width and least client width.
TEST(FitLayoutToText, GrowsControlsForTheirTextAndMovesOrWidensWhatIsBeside) {
    struct Want {
        int x, width;
    };
    struct Case {
        const char* what;
        std::vector<LayoutBox> boxes;
        std::vector<Want> want;
        // Added to the planned 940 when the row cannot absorb the growth.
        int extraWidth;
        int minClientWidth;
    };
    // Planned gaps survive: a label of 300 ends at 324, plus its gap of 11 gives 335, and the
    // folder box still ends at 772, leaving 437. A button grown to 150 keeps its right edge at
    // 898, so x is 748. In the fixed row the third button ends at 782; the least gap of 8 puts the
    // last at 790 instead of 730, hence 60 extra. Least widths use the same gap: the button at 698
    // can move 20 left before it is 8 from the label's end at 670, hence 920.
    const Case cases[] = {
        {"texts that fit leave the plan as it was",
         {{24, 200, 245, 22, Anchor::kFixed, 120},
          {280, 196, 492, 23, Anchor::kWidth, 0},
          {786, 194, 112, 26, Anchor::kRight, 60}},
         {{24, 245}, {280, 492}, {786, 112}},
         0,
         764},
        {"a longer label pushes the folder box, which gives up the room",
         {{24, 200, 245, 22, Anchor::kFixed, 300},
          {280, 196, 492, 23, Anchor::kWidth, 0},
          {786, 194, 112, 26, Anchor::kRight, 60}},
         {{24, 300}, {335, 437}, {786, 112}},
         0,
         764},
        {"a right-anchored button grows to its left, into the folder box",
         {{24, 200, 245, 22, Anchor::kFixed, 120},
          {280, 196, 492, 23, Anchor::kWidth, 0},
          {786, 194, 112, 26, Anchor::kRight, 150}},
         {{24, 245}, {280, 454}, {748, 150}},
         0,
         764},
        {"a row of fixed buttons pushed past the edge widens the window",
         {{24, 408, 170, 26, Anchor::kFixed, 170},
          {208, 408, 160, 26, Anchor::kFixed, 400},
          {382, 408, 160, 26, Anchor::kFixed, 100},
          {730, 408, 168, 26, Anchor::kRight, 100}},
         {{24, 170}, {208, 400}, {622, 160}, {790, 168}},
         60,
         1000},
        {"a stretching label keeps its text's width at the least window width",
         {{24, 46, 760, 22, Anchor::kWidth, 700}},
         {{24, 760}},
         0,
         880},
        {"a right-anchored button grown towards a fixed label keeps clear of it at the least width",
         {{480, 82, 190, 24, Anchor::kFixed, 100}, {730, 80, 168, 26, Anchor::kRight, 200}},
         {{480, 190}, {698, 200}},
         0,
         920},
        {"a right-anchored button never comes nearer the fixed label before it than the least gap",
         {{480, 82, 190, 24, Anchor::kFixed, 100}, {730, 80, 168, 26, Anchor::kRight, 100}},
         {{480, 190}, {730, 168}},
         0,
         888},
        {"the plan's own narrower gap is kept, not widened",
         {{556, 408, 160, 26, Anchor::kFixed, 100}, {720, 408, 178, 26, Anchor::kRight, 100}},
         {{556, 160}, {720, 178}},
         0,
         940},
        {"a fixed box's text stays inside the narrowest window",
         {{580, 358, 280, 24, Anchor::kFixed, 250}},
         {{580, 280}},
         0,
         838},
        {"a fixed box without text stays inside the narrowest window whole",
         {{700, 322, 62, 23, Anchor::kFixed, 0}},
         {{700, 62}},
         0,
         770},
        {"a grown right-anchored button pushes the right-anchored one before it",
         {{24, 408, 100, 26, Anchor::kFixed, 0},
          {600, 408, 140, 26, Anchor::kRight, 100},
          {750, 408, 148, 26, Anchor::kRight, 200}},
         {{24, 100}, {548, 140}, {698, 200}},
         0,
         764},
    };
    for (const auto& c : cases) {
        FittedLayout f = fitLayoutToText(c.boxes, 940, 764);
        // Fatal on a mismatch, because the loop below indexes f.boxes by the size of want.
        ASSERT_EQ(f.boxes.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(f.boxes[i].x, c.want[i].x) << c.what << ": box " << i << " " << describe(f.boxes[i]);
            EXPECT_EQ(f.boxes[i].width, c.want[i].width) << c.what << ": box " << i << " " << describe(f.boxes[i]);
        }
        EXPECT_EQ(f.extraWidth, c.extraWidth) << c.what;
        EXPECT_EQ(f.minClientWidth, c.minClientWidth) << c.what;
    }
}

// Rows are told apart by height: a box on another row is never moved by this one.
TEST(FitLayoutToText, OnlyBoxesOfTheSameRowMove) {
    // The first two boxes start 2 apart but overlap in height, so they form a row; the third
    // starts at 358, below the first one's bottom at 348. The first now ends at 424, and the
    // planned gap of 20 puts the second at 444.
    std::vector<LayoutBox> boxes = {{24, 324, 340, 24, Anchor::kFixed, 400},
                                    {384, 326, 90, 22, Anchor::kFixed, 80},
                                    {384, 358, 180, 24, Anchor::kFixed, 100}};
    FittedLayout f = fitLayoutToText(boxes, 940, 764);
    EXPECT_EQ(f.boxes[0].width, 400);
    EXPECT_EQ(f.boxes[1].x, 444);
    EXPECT_EQ(f.boxes[2].x, 384) << "the box below keeps its place";
}

}  // namespace
}  // namespace tw
