#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading one yt-dlp run for several links into each link's outcome, as the lines come.
// yt-dlp takes its links in the order given and goes on after a failed one. With the
// prints downloadArguments asks for, standard output and standard error merged into one
// stream (so their order is kept), a link's story is one of:
//   [tarrowind TAG] start LINK          once the page is read (yt-dlp's pre_process stage)
//   ... WARNING lines, progress lines ([tarrowind TAG] progress ...)
//   [tarrowind TAG] part NA             once the file is in place
//   [tarrowind TAG] posted SECONDS      the publish time (seconds since 1970), "NA" unknown
//   [tarrowind TAG] format ID NOTE
//   [tarrowind TAG] saved PATH
// A photo post or an image note (Tarrowind's extractors make one a playlist of its
// pictures) tells each picture so, in post order, and its end:
//   [tarrowind TAG] start LINK, ..., [tarrowind TAG] part 01, format ..., saved PATH   each picture
//   [tarrowind TAG] post LINK                                                  once all are done
// or "ERROR: ..." where reading its page failed (before any start line; the message names
// the video's id or the link), or "ERROR: ..." after its start line where getting the
// file failed (the message may name nothing). TAG is the run's own random tag (see
// newRunTag): what a page puts into a field yt-dlp prints (a format's note, a title) can
// break a line, but cannot know the tag, so it cannot pass for one of these lines. Pure
// text, any thread, one reader a run.
namespace tw {

// The start of every line the program asks yt-dlp to print in a run with `tag`:
// "[tarrowind TAG] ", or "[tarrowind] " without one.
std::string programLinePrefix(std::string_view tag);
inline constexpr std::string_view kStartWord = "start ";
inline constexpr std::string_view kSavedWord = "saved ";
inline constexpr std::string_view kFormatWord = "format ";
inline constexpr std::string_view kProgressWord = "progress ";
inline constexpr std::string_view kPartWord = "part ";
inline constexpr std::string_view kPostWord = "post ";
inline constexpr std::string_view kPostedWord = "posted ";

// A tag no page can guess: 16 hex digits from the system's random numbers.
std::string newRunTag();

// One link's outcome in a run.
struct BatchOutcome {
    size_t index = 0;        // of the link in the run's list
    bool saved = false;      // a "saved" line came; otherwise an error did
    std::string path;        // what yt-dlp printed as the saved path, when saved (a post's first)
    std::vector<std::string> paths;  // every saved path, in order: one for a video, a post's each
    bool post = false;               // a photo post's or an image note's pictures
    int64_t postedAt = 0;            // the publish time yt-dlp gave, seconds since 1970; 0 unknown
    std::string formatNote;  // the chosen format's note, when saved
    std::string error;       // yt-dlp's ERROR line, when not saved
};

class BatchReader {
  public:
    // `links` as yt-dlp got them, in that order; `tag` the run's (downloadArguments').
    BatchReader(std::vector<std::string> links, std::string_view tag);

    // Takes one line of the merged output (without its line end); the outcome it
    // completes, if any.
    std::optional<BatchOutcome> take(std::string_view line);

    // The link yt-dlp works on: the one it printed the start line of and has not finished,
    // or else the next one it has not reached. None once every link has its outcome.
    std::optional<size_t> atWork() const;
    // Whether yt-dlp has printed the start line of the link at work (its page was read).
    bool started() const { return open_.has_value(); }
    // Whether a line was one of the progress lines asked for (a sign of life and nothing more).
    bool isProgress(std::string_view line) const {
        return line.starts_with(prefix_) && line.substr(prefix_.size()).starts_with(kProgressWord);
    }
    // The links that got no outcome, in order: a run that ended early leaves them for the next.
    std::vector<size_t> unfinished() const;
    // The post at work when yt-dlp ended of itself, as saved with the pictures it saved
    // (a yt-dlp that does not tell a post's end); none when no post is at work or none of
    // its pictures was saved.
    std::optional<BatchOutcome> finishPost();

    // The id yt-dlp names the video of `link` by: its last path element, query left out.
    static std::string_view idOf(std::string_view link);

  private:
    std::optional<size_t> find(std::string_view link) const;
    // The link an error message names, by its id or itself, among those with no outcome
    // (`finished` false) or those with one (true).
    std::optional<size_t> namedIn(std::string_view error, bool finished) const;
    BatchOutcome finish(size_t index);

    std::vector<std::string> links_;
    std::string prefix_;  // programLinePrefix of the run's tag
    std::vector<bool> done_;
    size_t next_ = 0;             // the first link yt-dlp has not reached
    std::optional<size_t> open_;  // started and not finished
    std::string formatNote_;      // of the open link
    bool openIsPost_ = false;     // the open link is a post: its saved lines are its pictures
    int64_t openPostedAt_ = 0;    // of the open link
    std::vector<std::string> openPaths_;  // what the open post saved so far
};

}  // namespace tw
