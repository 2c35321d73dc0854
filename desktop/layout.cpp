#include "desktop/layout.h"

#include <algorithm>

namespace tw {

namespace {

// The least room kept between two boxes of a row and at the row's right end, where the
// plan gave them more.
constexpr int kMinGap = 8;

bool overlapVertically(const LayoutBox& a, const LayoutBox& b) {
    return a.y < b.y + b.height && b.y < a.y + a.height;
}

bool stretches(const LayoutBox& b) {
    return b.anchor == Anchor::kWidth || b.anchor == Anchor::kBoth;
}

int right(const LayoutBox& b) {
    return b.x + b.width;
}

}  // namespace

FittedLayout fitLayoutToText(std::vector<LayoutBox> boxes, int clientWidth, int minClientWidth) {
    const std::vector<LayoutBox> planned = boxes;

    // Rows: boxes that share height, each row in its planned order from left to right.
    std::vector<std::vector<size_t>> rows;
    for (size_t i = 0; i < boxes.size(); ++i) {
        auto row = std::find_if(rows.begin(), rows.end(), [&](const std::vector<size_t>& r) {
            return std::any_of(r.begin(), r.end(), [&](size_t j) { return overlapVertically(planned[i], planned[j]); });
        });
        if (row == rows.end()) {
            rows.push_back({i});
        } else {
            row->push_back(i);
        }
    }
    for (auto& row : rows) {
        std::sort(row.begin(), row.end(), [&](size_t a, size_t b) { return planned[a].x < planned[b].x; });
    }

    int extra = 0;
    for (const auto& row : rows) {
        // Left to right: a grown fixed box pushes the rest; a stretching box takes it up.
        int shift = 0;
        for (size_t i : row) {
            LayoutBox& b = boxes[i];
            if (b.anchor == Anchor::kRight) continue;
            b.x += shift;
            if (stretches(b)) {
                b.width -= shift;
                shift = 0;
            } else if (b.needed > b.width) {
                shift += b.needed - b.width;
                b.width = b.needed;
            }
        }
        // Right to left: a grown right-anchored box grows to its left, pushing the
        // right-anchored boxes before it, until a stretching box takes it up.
        int pull = 0;
        for (size_t k = row.size(); k-- > 0;) {
            LayoutBox& b = boxes[row[k]];
            if (b.anchor == Anchor::kRight) {
                b.x -= pull;
                if (b.needed > b.width) {
                    pull += b.needed - b.width;
                    b.x -= b.needed - b.width;
                    b.width = b.needed;
                }
            } else if (stretches(b)) {
                b.width -= pull;
                pull = 0;
            } else {
                // A fixed box does not give way: what still overlaps widens the window below.
                pull = 0;
            }
        }
        // What the row still lacks: room between neighbours, a stretching box below its
        // text or half its plan, and room at the right edge.
        int lack = 0;
        for (size_t k = 0; k < row.size(); ++k) {
            const LayoutBox& b = boxes[row[k]];
            const LayoutBox& p = planned[row[k]];
            if (stretches(b)) lack = std::max(lack, std::max(b.needed, p.width / 2) - b.width);
            if (k + 1 < row.size()) {
                const int plannedGap = planned[row[k + 1]].x - right(p);
                lack = std::max(lack, std::min(plannedGap, kMinGap) - (boxes[row[k + 1]].x - right(b)));
            } else if (b.anchor == Anchor::kFixed) {
                const int plannedMargin = clientWidth - right(p);
                lack = std::max(lack, right(b) + std::min(plannedMargin, kMinGap) - clientWidth);
            }
        }
        extra = std::max(extra, lack);
    }

    FittedLayout out;
    out.extraWidth = extra;
    for (LayoutBox& b : boxes) {
        if (b.anchor == Anchor::kRight) b.x += extra;
        if (stretches(b)) b.width += extra;
    }

    // The narrowest window: shrinking it by d moves right-anchored boxes and narrows
    // stretching ones by d, while fixed boxes stay. There a stretching box keeps its text's
    // width, a fixed box's text (or the box, when it has none) stays inside the window,
    // and a right-anchored box stays as far from the fixed box before it as boxes keep
    // apart: no two boxes ever overlap and every text can be read.
    const int width = clientWidth + extra;
    int least = minClientWidth;
    for (const auto& row : rows) {
        for (size_t k = 0; k < row.size(); ++k) {
            const LayoutBox& b = boxes[row[k]];
            const LayoutBox& p = planned[row[k]];
            if (stretches(b) && b.needed > 0) least = std::max(least, width - (b.width - b.needed));
            if (b.anchor != Anchor::kFixed) continue;
            const int margin = std::clamp(clientWidth - right(p), 0, kMinGap);
            least = std::max(least, b.x + (b.needed > 0 ? b.needed : b.width) + margin);
            if (k + 1 == row.size() || boxes[row[k + 1]].anchor != Anchor::kRight) continue;
            const int gap = std::clamp(planned[row[k + 1]].x - right(p), 0, kMinGap);
            least = std::max(least, width - (boxes[row[k + 1]].x - right(b) - gap));
        }
    }
    out.minClientWidth = std::min(least, width);
    out.boxes = std::move(boxes);
    return out;
}

}  // namespace tw
