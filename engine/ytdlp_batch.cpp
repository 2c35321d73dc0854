#include "engine/ytdlp_batch.h"

#include <cstdint>
#include <random>
#include <utility>

namespace tw {

namespace {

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

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `text` names `link` whole: not as the start of a longer link (".../video/1" in
// an error about ".../video/12"). A full stop after it ends a sentence unless more of a
// link follows it.
bool namesLink(std::string_view text, std::string_view link) {
    for (size_t at = text.find(link); at != std::string_view::npos; at = text.find(link, at + 1)) {
        const size_t end = at + link.size();
        if (end == text.size()) return true;
        const char next = text[end];
        if (next == '.') {
            if (end + 1 == text.size() || !isAsciiAlnum(text[end + 1])) return true;
            continue;
        }
        if (isAsciiAlnum(next) || std::string_view("-_~/%?#&=").find(next) != std::string_view::npos) continue;
        return true;
    }
    return false;
}

}  // namespace

std::string programLinePrefix(std::string_view tag) {
    if (tag.empty()) return "[tarrowind] ";
    return "[tarrowind " + std::string(tag) + "] ";
}

std::string newRunTag() {
    std::random_device random;  // the system's own source (rand_s under MinGW, /dev/urandom here)
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tag;
    for (int part = 0; part < 2; ++part) {
        uint32_t bits = random();
        for (int i = 0; i < 8; ++i, bits >>= 4) tag.push_back(kHex[bits & 0xF]);
    }
    return tag;
}

BatchReader::BatchReader(std::vector<std::string> links, std::string_view tag)
    : links_(std::move(links)), prefix_(programLinePrefix(tag)), done_(links_.size(), false) {}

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
        if (namesLink(error, links_[i])) return i;
        if (!id.empty() && id == idOf(links_[i])) return i;
    }
    return std::nullopt;
}

BatchOutcome BatchReader::finish(size_t index) {
    done_[index] = true;
    if (open_ == index) {
        open_.reset();
        openIsPost_ = false;
    }
    BatchOutcome outcome;
    outcome.index = index;
    return outcome;
}

std::optional<BatchOutcome> BatchReader::finishPost() {
    if (!open_ || !openIsPost_ || openPaths_.empty()) return std::nullopt;
    BatchOutcome outcome = finish(*open_);
    outcome.saved = true;
    outcome.post = true;
    outcome.paths = std::exchange(openPaths_, {});
    outcome.path = outcome.paths.front();
    outcome.formatNote = std::exchange(formatNote_, std::string());
    outcome.postedAt = std::exchange(openPostedAt_, 0);
    return outcome;
}

std::optional<BatchOutcome> BatchReader::take(std::string_view line) {
    while (line.ends_with("\r")) line.remove_suffix(1);
    // The program's own lines, by the run's tag; any other line is yt-dlp's.
    std::string_view own;
    if (line.starts_with(prefix_)) own = line.substr(prefix_.size());
    if (own.starts_with(kStartWord)) {
        std::optional<size_t> index = find(own.substr(kStartWord.size()));
        if (!index) return std::nullopt;
        // The next link, while a post that saved pictures had no end line: the post is done.
        if (std::optional<BatchOutcome> post = finishPost()) {
            open_ = *index;
            next_ = *index + 1;
            return post;
        }
        // A link started while another had no outcome: yt-dlp went on without a word of
        // it, so that one is left for another run rather than guessed at.
        open_ = *index;
        next_ = *index + 1;
        formatNote_.clear();
        openIsPost_ = false;
        openPaths_.clear();
        openPostedAt_ = 0;
        return std::nullopt;
    }
    if (own.starts_with(kPartWord)) {
        // Videos have no part ("NA"); a picture of a post has its number.
        if (open_ && own.substr(kPartWord.size()) != "NA" && !own.substr(kPartWord.size()).empty()) {
            openIsPost_ = true;
        }
        return std::nullopt;
    }
    if (own.starts_with(kPostedWord)) {
        // yt-dlp prints a timestamp as a whole number (or "NA" when the site gives none).
        std::string_view digits = own.substr(kPostedWord.size());
        int64_t seconds = 0;
        bool number = !digits.empty() && digits.size() <= 12;
        for (char c : digits) {
            if (c < '0' || c > '9') number = false;
            if (number) seconds = seconds * 10 + (c - '0');
        }
        if (open_ && number && openPostedAt_ == 0) openPostedAt_ = seconds;
        return std::nullopt;
    }
    if (own.starts_with(kPostWord)) {
        if (!open_ || links_[*open_] != own.substr(kPostWord.size())) return std::nullopt;
        if (std::optional<BatchOutcome> post = finishPost()) return post;
        // A post that saved nothing and said no error.
        openIsPost_ = false;
        return std::nullopt;
    }
    if (own.starts_with(kFormatWord)) {
        if (!open_) return std::nullopt;
        std::string_view rest = own.substr(kFormatWord.size());
        size_t space = rest.find(' ');
        formatNote_ = space == std::string_view::npos ? std::string() : std::string(rest.substr(space + 1));
        return std::nullopt;
    }
    if (own.starts_with(kSavedWord)) {
        if (!open_) return std::nullopt;
        if (openIsPost_) {
            openPaths_.emplace_back(own.substr(kSavedWord.size()));
            return std::nullopt;
        }
        BatchOutcome outcome = finish(*open_);
        outcome.saved = true;
        outcome.path = std::string(own.substr(kSavedWord.size()));
        outcome.paths = {outcome.path};
        outcome.postedAt = std::exchange(openPostedAt_, 0);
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
        // A picture of a post that could not be had fails the post: it is tried again whole,
        // its saved pictures kept on disk and not fetched again.
        if (open_ == index) openPaths_.clear();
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
