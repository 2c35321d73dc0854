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
        // A right-anchored box grows to its left, into the stretching box before it.
        for (size_t k = 0; k < row.size(); ++k) {
            LayoutBox& b = boxes[row[k]];
            if (b.anchor != Anchor::kRight || b.needed <= b.width) continue;
            const int grow = b.needed - b.width;
            b.x -= grow;
            b.width = b.needed;
            for (size_t j = k; j-- > 0;) {
                if (stretches(boxes[row[j]])) {
                    boxes[row[j]].width -= grow;
                    break;
                }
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
    // stretching ones by d, while fixed boxes stay. A stretching box keeps its text's
    // width; a fixed box keeps at least the room from the right-anchored one after it that
    // the plan left at its own least width (none, where the plan let them meet).
    const int width = clientWidth + extra;
    const int plannedShrink = clientWidth - minClientWidth;
    int least = minClientWidth;
    for (const auto& row : rows) {
        for (size_t k = 0; k < row.size(); ++k) {
            const LayoutBox& b = boxes[row[k]];
            if (stretches(b) && b.needed > 0) least = std::max(least, width - (b.width - b.needed));
            if (b.anchor != Anchor::kFixed || k + 1 == row.size() || boxes[row[k + 1]].anchor != Anchor::kRight)
                continue;
            const int plannedRoom = planned[row[k + 1]].x - right(planned[row[k]]) - kMinGap;
            const int room = boxes[row[k + 1]].x - right(b) - kMinGap;
            least = std::max(least, width - room + std::min(0, plannedRoom - plannedShrink));
        }
    }
    out.minClientWidth = std::min(least, width);
    out.boxes = std::move(boxes);
    return out;
}

}  // namespace tw
