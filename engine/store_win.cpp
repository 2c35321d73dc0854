// The Engine's store: loading and writing config.json and downloads.json.
#include <windows.h>

#include "common/fileio.h"
#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/module_win.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/cookie_store_win.h"
#include "engine/engine.h"
#include "engine/folder_names.h"
#include "engine/journal.h"
#include "engine/proxy.h"
#include "engine/proxy_store_win.h"
#include "engine/links.h"
#include "engine/settings.h"
#include "engine/store_json.h"

namespace tw {

namespace {

// Adds `delta` (1 or -1) to the count that `record`'s status falls under, if any.
void count(RecordCounts& counts, const DownloadRecord& record, int delta) {
    if (record.Status == kStatusCompleted) {
        counts.completed += delta;
    } else if (record.Status == kStatusFailed) {
        counts.failed += delta;
    }
}

std::string homeFolder() {
    return win::narrow(win::environmentVariable(L"USERPROFILE"));
}

}  // namespace

Config Engine::defaultConfig() {
    std::string home = homeFolder();
    Config c;
    c.WatchFolder = joinPath(home, "Downloads", "Tarrowind TXT");
    c.VideoFolder = joinPath(home, "Videos", "Tarrowind Videos");
    c.PollMinutes = 5;
    c.DeleteProcessedTXT = true;
    c.RightsAcknowledged = kRightsOwned;
    c.ScheduleEnabled = false;
    return c;
}

Result<std::unique_ptr<Engine>> newEngine(const std::string& dataFolder, const std::string& exeFolder) {
    if (auto err = win::createDirectories(dataFolder)) return wrapError(uiText(TextId::kCreateDataFolder), err);
    std::unique_ptr<Engine> e(new Engine());
    e->configPath = joinPath(dataFolder, "config.json");
    e->statePath = joinPath(dataFolder, "downloads.json");
    e->journalPath = joinPath(dataFolder, "downloads.journal");
    e->ytdlpPath = joinPath(exeFolder, "yt-dlp.exe");
    {
        std::lock_guard published(e->publishedMu);
        e->config = Engine::defaultConfig();
    }
    if (auto err = e->load()) return err;
    return e;
}

void Engine::removeTempLeftovers() {
    // A process killed while it rewrote a file leaves the temporary file behind.
    (void)win::removeTempLeftovers(configPath);
    (void)win::removeTempLeftovers(statePath);
    // And a fetch of yt-dlp.exe, its partial download.
    (void)win::removeTempLeftovers(ytdlpPath);
    // And a run's plain copy of the user's cookies.
    removeCookieLeftovers(parentDir(configPath));
    removeProxyLeftovers(parentDir(configPath));
}

Error Engine::load() {
    std::lock_guard lock(mu);
    auto configData = readFile(configPath);
    if (configData.ok()) {
        Config loaded = configCopy();
        if (auto err = decodeConfig(configData.value(), loaded))
            return wrapError(uiText(TextId::kReadConfiguration), err);
        std::lock_guard published(publishedMu);
        config = std::move(loaded);
    } else if (!isNotExist(configData.error())) {
        return wrapError(uiText(TextId::kReadConfiguration), configData.error());
    }
    auto stateData = readFile(statePath);
    if (stateData.ok()) {
        if (auto err = decodeState(stateData.value(), state)) return wrapError(uiText(TextId::kReadHistory), err);
        counts = RecordCounts{};
        for (const auto& [link, record] : state.Downloads) count(counts, record, 1);
        publishCounts();
        // The next rewrite reuses this memory, already in place, for the history's bytes.
        stateBytes = std::move(stateData).value();
        stateBytes.reserve(stateBytes.size() + stateBytes.size() / 16 + 4096);
    } else if (!isNotExist(stateData.error())) {
        return wrapError(uiText(TextId::kReadHistory), stateData.error());
    }
    // What was recorded since downloads.json was last written whole: a process that ended
    // without folding it (a crash, a power cut) left it. Nothing is written here; the next
    // append cuts off a torn last line.
    auto journalData = readFile(journalPath);
    const std::string base = stateIdentity();
    if (journalData.ok() && !journalBase(journalData.value()).empty() && journalBase(journalData.value()) != base) {
        // It follows an older downloads.json (a fold could not delete it): that file's
        // successor in place holds all it said and maybe newer records. The next append
        // starts the journal afresh.
        journalBytes = 0;
    } else if (journalData.ok()) {
        JournalRead read = applyJournal(journalData.value(), state);
        journalBytes = read.complete;
        counts = RecordCounts{};
        for (const auto& [link, record] : state.Downloads) count(counts, record, 1);
        publishCounts();
    } else if (!isNotExist(journalData.error())) {
        return wrapError(uiText(TextId::kReadHistory), journalData.error());
    }
    return Error();
}

Engine::~Engine() {
    std::lock_guard lock(mu);
    if (journalBytes > 0) (void)writeState();
}

Error Engine::flushHistory() {
    std::lock_guard lock(mu);
    if (journalBytes == 0) return Error();
    return writeState();
}

Error writeJSON(const std::string& path, const Config& value) {
    return win::writeFileAtomic(path, encodeConfig(value));
}

Error Engine::writeState() {
    encodeStateInto(state, stateBytes);
    if (Error err = win::writeFileAtomic(statePath, stateBytes)) return err;
    // downloads.json now holds everything the journal did. Should the journal stay (held
    // open by someone), it names the downloads.json before this one and is not read again;
    // the next append starts it afresh.
    if (journalBytes > 0) (void)::DeleteFileW(win::widen(journalPath).c_str());
    journalBytes = 0;
    return Error();
}

std::string Engine::stateIdentity() const {
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!::GetFileAttributesExW(win::widen(statePath).c_str(), GetFileExInfoStandard, &facts)) return "none";
    const uint64_t size = (static_cast<uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    const uint64_t time =
        (static_cast<uint64_t>(facts.ftLastWriteTime.dwHighDateTime) << 32) | facts.ftLastWriteTime.dwLowDateTime;
    return std::to_string(size) + ":" + std::to_string(time);
}

Error Engine::appendJournal(std::string_view changes) {
    // A journal started afresh names the downloads.json it follows.
    std::string started;
    if (journalBytes == 0) started = journalBaseLine(stateIdentity()) + std::string(changes);
    const std::string_view lines = journalBytes == 0 ? std::string_view(started) : changes;
    // Opened for each append and closed after it, so nothing holds the file between
    // records; a write is whole lines at the end of the last whole line.
    win::FileHandle file(::CreateFileW(win::widen(journalPath).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return win::fileError("open", journalPath, ::GetLastError());
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(journalBytes);
    // Back to the end of the last whole line: a write cut short (a full disk, a crash) is
    // cut off, whether it was this process's or a crashed one's.
    auto cutBack = [&] {
        return ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
    };
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return win::fileError("stat", journalPath, ::GetLastError());
    if (size.QuadPart < end.QuadPart) {
        // Shorter than what was written to it: cut by someone else. downloads.json takes the
        // whole history, this change included, and the journal starts again after it.
        file.reset();
        return writeState();
    }
    if (size.QuadPart > end.QuadPart && !cutBack()) return win::fileError("truncate", journalPath, ::GetLastError());
    if (!::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN)) {
        return win::fileError("seek", journalPath, ::GetLastError());
    }
    DWORD written = 0;
    if (!::WriteFile(file.get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) ||
        written != lines.size() || !::FlushFileBuffers(file.get())) {
        DWORD code = ::GetLastError();
        if (code == ERROR_SUCCESS) code = ERROR_DISK_FULL;
        (void)cutBack();
        return win::fileError("write", journalPath, code);
    }
    journalBytes += lines.size();
    file.reset();
    // Folded once it has grown: reading it at the next start stays quick, and a later
    // fold on close stays small. A failed fold leaves the journal as it is, complete.
    if (journalBytes > journalFoldBytes) (void)writeState();
    return Error();
}

Config Engine::configCopy() const {
    std::lock_guard lock(publishedMu);
    return config;
}

std::pair<DownloadMap, ContentFolderMap> Engine::stateCopy() const {
    std::lock_guard lock(mu);
    return {state.Downloads, state.ContentFolders};
}

std::optional<DownloadRecord> Engine::recordOf(const std::string& link) const {
    std::lock_guard lock(mu);
    auto it = state.Downloads.find(link);
    if (it == state.Downloads.end()) return std::nullopt;
    return it->second;
}

Error Engine::saveConfig(Config c) {
    c.WatchFolder = cleanPath(c.WatchFolder);
    c.VideoFolder = cleanPath(c.VideoFolder);
    if (auto err = validateConfig(c)) return err;
    if (auto err = win::createDirectories(c.WatchFolder)) return wrapError(uiText(TextId::kCreateTXTFolder), err);
    if (auto err = win::createDirectories(c.VideoFolder)) return wrapError(uiText(TextId::kCreateVideoFolder), err);
    std::lock_guard lock(mu);
    // The sign-ins are the Sign-in dialog's to change (setSignIn), never the settings form's.
    for (SignInService service : kSignInServices) signInOf(c, service) = signInOf(config, service);
    for (SignInService service : kSignInServices) proxyOf(c, service) = proxyOf(config, service);
    c.Files = config.Files;  // the Files dialog's (setFileSettings)
    if (auto err = writeJSON(configPath, c)) return wrapError(uiText(TextId::kSaveConfiguration), err);
    std::lock_guard published(publishedMu);
    config = std::move(c);
    return Error();
}

std::string Engine::recordedLinkOf(const std::string& link) const {
    std::lock_guard lock(mu);
    if (state.Downloads.count(link)) return link;
    const std::string key = videoKeyOf(link);
    if (key.empty()) return {};
    if (!linkByVideoKeyBuilt) {
        linkByVideoKey.reserve(state.Downloads.size());
        for (const auto& [recorded, record] : state.Downloads) {
            if (std::string k = videoKeyOf(recorded); !k.empty()) linkByVideoKey.emplace(std::move(k), recorded);
        }
        linkByVideoKeyBuilt = true;
    }
    auto it = linkByVideoKey.find(key);
    return it == linkByVideoKey.end() ? std::string() : it->second;
}

Error Engine::setFileSettings(const FileSettings& files) {
    if (auto err = validateFileSettings(files)) return err;
    std::lock_guard lock(mu);
    Config c = configCopy();
    c.Files = files;
    c.Files.Names = knownFileNames(files.Names);
    c.Files.Time = knownFileTime(files.Time);
    if (auto err = writeJSON(configPath, c)) return wrapError(uiText(TextId::kSaveConfiguration), err);
    std::lock_guard published(publishedMu);
    config = std::move(c);
    return Error();
}

bool Engine::isCompleted(const std::string& link) const {
    std::lock_guard lock(mu);
    auto it = state.Downloads.find(link);
    return it != state.Downloads.end() && it->second.Status == kStatusCompleted;
}

RecordCounts Engine::recordCounts() const {
    std::lock_guard lock(publishedMu);
    return published;
}

void Engine::publishCounts() {
    std::lock_guard lock(publishedMu);
    published = counts;
}

void Engine::publishChanges(std::span<const std::string> links, const std::string* shareTarget) {
    std::vector<HistoryChange> made;
    made.reserve(links.size() + (shareTarget ? 1 : 0));
    for (const auto& link : links) {
        auto it = state.Downloads.find(link);
        made.push_back({link, it == state.Downloads.end() ? std::nullopt : std::optional(it->second)});
    }
    if (shareTarget) made.push_back({*shareTarget, std::nullopt, true});
    std::lock_guard lock(publishedMu);
    published = counts;
    for (auto& change : made) changes.push_back(std::move(change));
    while (changes.size() > kKeptChanges) changes.pop_front();
    historyVersion_.fetch_add(made.size(), std::memory_order_release);
}

void Engine::readHistory(
    const std::function<void(const DownloadMap&, const ShareLinkMap&, const HistoryMark&)>& read) const {
    std::lock_guard lock(mu);
    // Changes are published while mu is held, so neither the version nor the counts can
    // move meanwhile.
    read(state.Downloads, state.ShareLinks, HistoryMark{historyVersion(), counts});
}

std::optional<std::vector<HistoryChange>> Engine::changesSince(uint64_t version, HistoryMark* reached) const {
    std::lock_guard lock(publishedMu);
    const uint64_t now = historyVersion_.load(std::memory_order_relaxed);
    *reached = HistoryMark{now, published};
    if (version > now || now - version > changes.size()) return std::nullopt;
    return std::vector<HistoryChange>(changes.end() - static_cast<ptrdiff_t>(now - version), changes.end());
}

std::optional<DownloadRecord> Engine::replaceRecord(const std::string& link, std::optional<DownloadRecord> record) {
    std::optional<DownloadRecord> previous;
    auto it = state.Downloads.find(link);
    if (it != state.Downloads.end()) {
        count(counts, it->second, -1);
        previous = std::move(it->second);
        if (!record) {
            state.Downloads.erase(it);
            if (linkByVideoKeyBuilt) {
                auto keyed = linkByVideoKey.find(videoKeyOf(link));
                if (keyed != linkByVideoKey.end() && keyed->second == link) linkByVideoKey.erase(keyed);
            }
            return previous;
        }
        it->second = std::move(*record);
    } else {
        if (!record) return previous;
        it = state.Downloads.emplace(link, std::move(*record)).first;
        if (linkByVideoKeyBuilt) {
            if (std::string key = videoKeyOf(link); !key.empty()) linkByVideoKey.emplace(std::move(key), link);
        }
    }
    count(counts, it->second, 1);
    return previous;
}

Error Engine::setRecord(const std::string& link, const std::string& status, const std::string& filePath,
                        const std::string& errorText, const std::string& timeStamp, const std::string& postedAt) {
    return setRecords({RecordUpdate{link, DownloadRecord{status, filePath, errorText, timeStamp, postedAt}}});
}

Error Engine::setRecords(const std::vector<RecordUpdate>& updates) {
    if (updates.empty()) return Error();
    std::lock_guard lock(mu);
    std::vector<std::optional<DownloadRecord>> previous;
    previous.reserve(updates.size());
    std::string lines;
    for (const auto& u : updates) {
        previous.push_back(replaceRecord(u.link, u.record));
        lines += journalSetLine(u.link, u.record);
    }
    Error err = appendJournal(lines);
    if (err) {
        // Undone in reverse, so a link updated twice gets its first previous record back.
        for (size_t i = updates.size(); i-- > 0;) (void)replaceRecord(updates[i].link, std::move(previous[i]));
    }
    std::vector<std::string> links;
    links.reserve(updates.size());
    for (const auto& u : updates) links.push_back(u.link);
    publishChanges(links);
    return err;
}

Error Engine::forgetRecords(const std::vector<std::string>& links) {
    std::lock_guard lock(mu);
    std::vector<RecordUpdate> removed;
    std::string lines;
    for (const auto& link : links) {
        if (std::optional<DownloadRecord> record = replaceRecord(link, std::nullopt)) {
            removed.push_back({link, std::move(*record)});
            lines += journalForgetLine(link);
        }
    }
    if (removed.empty()) return Error();
    Error err = appendJournal(lines);
    if (err) {
        for (auto& r : removed) (void)replaceRecord(r.link, std::move(r.record));
    }
    std::vector<std::string> changed;
    changed.reserve(removed.size());
    for (const auto& r : removed) changed.push_back(r.link);
    publishChanges(changed);
    return err;
}

Error Engine::reserveContentFolderNames(std::vector<txtManifest>& manifests) {
    std::lock_guard lock(mu);
    ContentFolderMap assigned = assignContentFolderNames(manifests, &state.ContentFolders);
    if (assigned == state.ContentFolders) return Error();
    const std::string lines = journalFolderLines(state.ContentFolders, assigned);
    ContentFolderMap previous = std::exchange(state.ContentFolders, std::move(assigned));
    if (auto err = appendJournal(lines)) {
        state.ContentFolders = std::move(previous);
        return wrapError("save content-folder history", err);
    }
    return Error();
}

std::string Engine::shareLinkTarget(const std::string& shareLink) const {
    std::lock_guard lock(mu);
    auto it = state.ShareLinks.find(shareLink);
    return it == state.ShareLinks.end() ? std::string() : it->second;
}

Error Engine::setShareLinkTarget(const std::string& shareLink, const std::string& link) {
    std::lock_guard lock(mu);
    auto [it, added] = state.ShareLinks.try_emplace(shareLink, link);
    const bool hadFailure = state.Downloads.count(shareLink) != 0;
    if (!added && it->second == link && !hadFailure) return Error();
    std::string previous = added ? std::string() : std::exchange(it->second, link);
    // The share link's own failure, from a time it led nowhere, is over.
    std::optional<DownloadRecord> failure = replaceRecord(shareLink, std::nullopt);
    std::string lines = journalShareLine(shareLink, link);
    if (failure) lines += journalForgetLine(shareLink);
    if (auto err = appendJournal(lines)) {
        if (added) {
            state.ShareLinks.erase(it);
        } else {
            it->second = std::move(previous);
        }
        replaceRecord(shareLink, std::move(failure));
        publishCounts();
        return err;
    }
    if (hadFailure) {
        publishChanges(std::span(&shareLink, 1), &link);
    } else {
        publishChanges({}, &link);
    }
    return Error();
}

}  // namespace tw
