/*
 * Turns the counts of a running pass or of a yt-dlp fetch into status-bar text and a taskbar
 * state, keeping nothing between calls; a null pointer means the counts are not known yet.
 */
#include "desktop/progress_view.h"

#include <algorithm>

#include "common/texts.h"

namespace tw {

std::string progressPartText(bool running, const PassProgress* progress) {
    if (!running || !progress) return {};
    return uiText(TextId::kProgressLinks, {std::to_string(progress->done), std::to_string(progress->total)});
}

TaskbarProgress taskbarProgressFor(bool running, const PassProgress* progress) {
    if (!running) return {};
    // A total of 0 gives the bar no scale, so it becomes 0 of 1.
    if (!progress || progress->total <= 0) return {TaskbarProgress::kNormal, 0, 1};
    return {progress->failed > 0 ? TaskbarProgress::kError : TaskbarProgress::kNormal,
            static_cast<uint64_t>(progress->done), static_cast<uint64_t>(progress->total)};
}

std::string fetchPartText(const FetchProgress* progress) {
    if (!progress) return {};
    constexpr uint64_t kMB = uint64_t{1} << 20;
    // Half a megabyte added before the integer division rounds to nearest: 1,572,864 bytes gives
    // 2, one byte less gives 1.
    auto megabytes = [](uint64_t bytes) { return std::to_string((bytes + kMB / 2) / kMB); };
    if (progress->total == 0) return uiText(TextId::kFetchProgressSoFar, {megabytes(progress->received)});
    return uiText(TextId::kFetchProgress, {megabytes(progress->received), megabytes(progress->total)});
}

TaskbarProgress taskbarFetchProgress(const FetchProgress* progress) {
    if (!progress || progress->total == 0) return {TaskbarProgress::kNormal, 0, 1};
    // The cap keeps done within total if more arrives than was announced.
    return {TaskbarProgress::kNormal, std::min(progress->received, progress->total), progress->total};
}

}  // namespace tw
