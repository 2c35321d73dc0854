#pragma once

#include <string>

#include "common/cancel.h"
#include "engine/ytdlp_fetch.h"

namespace tw {

// Gets yt-dlp.exe from `release` and puts it at `target` (yt-dlp.exe in a folder that
// exists), never replacing a file that is there by then. The requests go through
// asynchronous WinHTTP as the share links' do: the system's proxy settings and certificate
// checks, no cookies, credentials or automatic logon, each redirect seen and followed only
// as releaseStep allows. In order: a temporary file beside `target` (none can be made:
// kReadOnlyFolder when Windows refuses the write, before any request); SHA2-256SUMS, for
// yt-dlp.exe's line; yt-dlp.exe itself, streamed into the temporary file and hashed as it
// comes, `progress` told once its size is known and after every piece; the digests
// compared; the file flushed and renamed to `target`. Every other way out deletes the
// temporary file. Returns kFetched, kAppeared, kReadOnlyFolder, kFailed with its reason or
// kCancelled, with `folder` and `source` filled and `version` empty; when `token` ends it
// returns kCancelled at once, whatever a request is doing. Blocks; any thread.
FetchReport fetchReleasedDownloader(const CancelToken& token, const DownloaderRelease& release,
                                    const std::string& target, const FetchProgressFn& progress);

}  // namespace tw
