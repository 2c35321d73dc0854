#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/config.h"
#include "engine/ytdlp_failure.h"

// When a scheduled pass tries a failed link again. A deleted or private video fails on
// every try, and yt-dlp cannot tell it from a blocked one, so no link is ever given up:
// a scheduled pass only leaves a link alone for a while after it failed, while a pass the
// user starts tries every failed link at once. Pure functions, any thread.
namespace tw {

// Seconds since 1970-01-01 UTC of a time stamp as the history writes them
// ("2026-01-02T03:04:05Z"); nothing for any other text.
std::optional<int64_t> unixSecondsFromStamp(std::string_view stamp);

// When a scheduled pass may try `link` (canonical), whose record is `record`, again, if
// not at `now` (seconds since 1970): a "FAILED" record waits failureWaitSeconds of its
// failure's class after its last attempt (7 days for a video the site says is gone,
// 6 hours for the rest, a download stopped at its deadline included); `hadToken` tells
// whether a Xiaohongshu note now reaches yt-dlp with its token. A record of another
// status, a link stopped by closing (no fault of the link), a stamp that cannot be read, or one more than a minute in
// the future (the clock was wrong when it was written; the next attempt rewrites it) never waits; a stamp less than a
// minute ahead counts as `now`. A login wall waits 7 days too, unless the sign-in of the link's service changed after
// the one its run was given (the record tells it; an older record: after the failure): `signInChangedAt` is when it
// last did (SignIn::ChangedAt; 0 for never). A proxy's failure waits its 6 hours only while the network choice of the
// link's service is the one its run had (ProxySetting::ChangedAt `networkChangedAt`; an older record: unchanged since).
std::optional<int64_t> scheduledRetryAt(const std::string& link, const DownloadRecord& record, int64_t now,
                                        bool hadToken, int64_t signInChangedAt = 0, int64_t networkChangedAt = 0);

// What a failed record means, decided in this one place for the pass and the Downloads
// view, so that the line a pass logs and the row the view shows never disagree.
struct FailedRecordVerdict {
    FailureClass failure;            // its class and plain reason (classifyFailure)
    int64_t waitSeconds = 0;         // failureWaitSeconds of the class
    std::optional<int64_t> retryAt;  // scheduledRetryAt: when a scheduled pass tries it again, if not now
};

// The verdict on `record` (a "FAILED" record, its error as storedFailureError wrote it)
// of `link` (canonical) at `now` (seconds since 1970). `hadToken`: whether yt-dlp gets
// the note with its token whatever the record says (a share link's target always does);
// a record stored for a note given with its token says so itself. `signIn`: the sign-in of
// the link's service as it is now. A login wall was met signed in when its record says its
// run had a sign-in; a record that does not say is taken as met signed in when the sign-in
// now in place already was then (see signedInAt). For a record of another status, only
// retryAt is meaningful (nothing). `networkChangedAt`: the ChangedAt of the service's network choice now.
FailedRecordVerdict judgeFailedRecord(std::string_view link, const DownloadRecord& record, int64_t now, bool hadToken,
                                      const SignIn& signIn = {}, int64_t networkChangedAt = 0);

// The pass's one line about the links left waiting: "N failed links wait for their next
// try (the first at HH:MM); Download now tries them at once" (for one link, "1 failed
// link waits for its next try (at HH:MM); ..."), `firstAt` the earliest's local time of day.
std::string waitingLinksLine(int64_t waiting, const std::string& firstAt);

}  // namespace tw
