#include "desktop/progress_view.h"

namespace tw {

std::string progressPartText(bool running, const PassProgress* progress) {
    if (!running || !progress) return {};
    return std::to_string(progress->done) + " of " + std::to_string(progress->total) + " links";
}

TaskbarProgress taskbarProgressFor(bool running, const PassProgress* progress) {
    if (!running) return {};
    if (!progress || progress->total <= 0) return {TaskbarProgress::kNormal, 0, 1};
    return {progress->failed > 0 ? TaskbarProgress::kError : TaskbarProgress::kNormal,
            static_cast<uint64_t>(progress->done), static_cast<uint64_t>(progress->total)};
}

}  // namespace tw
