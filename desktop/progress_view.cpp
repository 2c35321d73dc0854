#include "desktop/progress_view.h"

#include "common/texts.h"

namespace tw {

std::string progressPartText(bool running, const PassProgress* progress) {
    if (!running || !progress) return {};
    return uiText(TextId::kProgressLinks, {std::to_string(progress->done), std::to_string(progress->total)});
}

TaskbarProgress taskbarProgressFor(bool running, const PassProgress* progress) {
    if (!running) return {};
    if (!progress || progress->total <= 0) return {TaskbarProgress::kNormal, 0, 1};
    return {progress->failed > 0 ? TaskbarProgress::kError : TaskbarProgress::kNormal,
            static_cast<uint64_t>(progress->done), static_cast<uint64_t>(progress->total)};
}

}  // namespace tw
