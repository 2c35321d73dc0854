#include "engine/ytdlp_batch.h"

#include <utility>

namespace tw {

namespace {

constexpr std::string_view kFormatLinePrefixText = "[tarrowind] format ";
constexpr std::string_view kErrorPrefix = "ERROR:";

// The id in an extractor's message: "ERROR: [TikTok] 7234567890123456789: ...".
std::string_view extractorId(std::string_view error) {
    error.remove_prefix(kErrorPrefix.size());
    while (error.starts_with(" ")) error.remove_prefix(1);
    if (!error.starts_with("[")) return {};
    size_t close = error.find("] ");
    if (close == std::string_view::npos) return {};
    error.remove_prefix(close + 2);
    size_t colon = error.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string_view id = error.substr(0, colon);
    return id.find(' ') == std::string_view::npos ? id : std::string_view();
}

}  // namespace

BatchReader::BatchReader(std::vector<std::string> links) : links_(std::move(links)), done_(links_.size(), false) {}

std::string_view BatchReader::idOf(std::string_view link) {
    link = link.substr(0, link.find_first_of("?#"));
    while (link.ends_with("/")) link.remove_suffix(1);
    size_t slash = link.rfind('/');
    return slash == std::string_view::npos ? link : link.substr(slash + 1);
}

std::optional<size_t> BatchReader::find(std::string_view link) const {
    for (size_t i = next_; i < links_.size(); ++i) {
        if (!done_[i] && links_[i] == link) return i;
    }
    return std::nullopt;
}

std::optional<size_t> BatchReader::namedIn(std::string_view error, bool finished) const {
    const std::string_view id = extractorId(error);
    for (size_t i = finished ? 0 : next_; i < links_.size(); ++i) {
        if (done_[i] != finished) continue;
        if (error.find(links_[i]) != std::string_view::npos) return i;
        if (!id.empty() && id == idOf(links_[i])) return i;
    }
    return std::nullopt;
}

BatchOutcome BatchReader::finish(size_t index) {
    done_[index] = true;
    if (open_ == index) open_.reset();
    BatchOutcome outcome;
    outcome.index = index;
    return outcome;
}

std::optional<BatchOutcome> BatchReader::take(std::string_view line) {
    while (line.ends_with("\r")) line.remove_suffix(1);
    if (line.starts_with(kStartLinePrefix)) {
        std::optional<size_t> index = find(line.substr(kStartLinePrefix.size()));
        if (!index) return std::nullopt;
        // A link started while another had no outcome: yt-dlp went on without a word of
        // it, so that one is left for another run rather than guessed at.
        open_ = *index;
        next_ = *index + 1;
        formatNote_.clear();
        return std::nullopt;
    }
    if (line.starts_with(kFormatLinePrefixText)) {
        if (!open_) return std::nullopt;
        std::string_view rest = line.substr(kFormatLinePrefixText.size());
        size_t space = rest.find(' ');
        formatNote_ = space == std::string_view::npos ? std::string() : std::string(rest.substr(space + 1));
        return std::nullopt;
    }
    if (line.starts_with(kSavedLinePrefix)) {
        if (!open_) return std::nullopt;
        BatchOutcome outcome = finish(*open_);
        outcome.saved = true;
        outcome.path = std::string(line.substr(kSavedLinePrefix.size()));
        outcome.formatNote = std::exchange(formatNote_, std::string());
        return outcome;
    }
    if (line.starts_with(kErrorPrefix)) {
        std::optional<size_t> index = open_;
        // Before any start line: the page of the next link could not be read, unless the
        // message names a later one (yt-dlp passed over those before it without a word).
        if (!index) index = namedIn(line, false);
        // A further word on a link that already has its outcome changes nothing.
        if (!index && namedIn(line, true)) return std::nullopt;
        if (!index && next_ < links_.size()) index = next_;
        if (!index) return std::nullopt;
        if (!open_) next_ = *index + 1;
        BatchOutcome outcome = finish(*index);
        outcome.error = std::string(line);
        return outcome;
    }
    return std::nullopt;
}

std::optional<size_t> BatchReader::atWork() const {
    if (open_) return open_;
    for (size_t i = next_; i < links_.size(); ++i) {
        if (!done_[i]) return i;
    }
    return std::nullopt;
}

std::vector<size_t> BatchReader::unfinished() const {
    std::vector<size_t> left;
    for (size_t i = 0; i < links_.size(); ++i) {
        if (!done_[i]) left.push_back(i);
    }
    return left;
}

}  // namespace tw
