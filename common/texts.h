/*
 * Expands one X-macro list of keys and English texts into the TextId enum here and into the
 * English table and key names in texts.cpp, so all three share one order. A lookup turns the key
 * into an index and reads the row of the language held in one process-wide atomic. The rows are
 * built once, on the first lookup, with English laid down first and the language's own table
 * written over it. Counted texts first choose between two keys, then pass the number as {1}
 * wherever the pattern puts it: "{2}: {1} link to download" still takes the count first and the
 * service second.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/language.h"

// Every text a person reads, by key, in the languages the program speaks. English is
// the list below; each other language is a table of its own (texts_*.cpp) that has
// every key once, with the same placeholders {1}..{9} as the English text.
//
// Not here, on purpose: what the program stores (config.json, downloads.json and the
// error kept with a link's record), yt-dlp's own words, links, paths and file names,
// and the command-line modes' output.
namespace tw {

// clang-format off
#define TW_TEXTS(X) \
    /* The window */ \
    X(kTitleLabel, "LOCAL RIGHTS-SAFE VIDEO DOWNLOADER") \
    X(kDescriptionLabel, "Select TXT files containing authorized individual video links. Videos stay on this computer.") \
    X(kStateReady, "READY") \
    X(kStateDownloading, "DOWNLOADING") \
    X(kStateUpdating, "UPDATING YT-DLP") \
    X(kStateScheduled, "SCHEDULED") \
    X(kCompletedCount, "Completed: {1}") \
    X(kFailedCount, "Failed: {1}") \
    X(kFoldersHeading, "LOCAL FOLDERS") \
    X(kInboxLabel, "TXT inbox folder") \
    X(kChooseButton, "Choose\u2026") \
    X(kVideoLabel, "Video save folder") \
    X(kAutomationHeading, "AUTOMATION AND RIGHTS") \
    X(kScheduleCheck, "Run automatically and start with Windows") \
    X(kEveryLabel, "Check every") \
    X(kMinutesLabel, "minutes (1\u20131440)") \
    X(kDeleteCheck, "Delete each TXT after every link succeeds") \
    X(kOwnedRadio, "I own these videos") \
    X(kPermissionRadio, "I have written reuse permission") \
    X(kSaveButton, "Save settings") \
    X(kAddTXTButton, "Add TXT files\u2026") \
    X(kDownloadButton, "Download now") \
    X(kOpenInboxButton, "Open TXT inbox") \
    X(kOpenVideosButton, "Open videos") \
    X(kUpdateButton, "Update yt-dlp") \
    X(kNoActivity, "No activity yet.") \
    X(kStatusReady, "Ready") \
    X(kReadyStatus, "Ready. Add TXT files or choose Download now.") \
    X(kStatusVersion, "Version {1}") \
    X(kProgressLinks, "{1} of {2} links") \
    /* Pickers */ \
    X(kPickInboxTitle, "Choose the TXT inbox folder") \
    X(kPickVideoTitle, "Choose the video save folder") \
    X(kPickTXTTitle, "Add TXT link files") \
    X(kTextFilesFilter, "Text files") \
    /* Task dialogs: titles and bodies */ \
    X(kChooseInboxTitle, "Choose a TXT inbox") \
    X(kChooseVideoTitle, "Choose a video folder") \
    X(kInboxNotOpened, "TXT inbox could not be opened") \
    X(kVideoNotOpened, "Video folder could not be opened") \
    X(kInvalidLocalFolder, "invalid local folder") \
    X(kSettingsNotSaved, "Settings were not saved") \
    X(kSettingsSavedTitle, "Settings saved") \
    X(kSettingsSavedNoStartupTitle, "Settings saved, but Tarrowind will not start with Windows") \
    X(kFolderNotSelected, "Folder could not be selected") \
    X(kSelectValidFolder, "Select a valid local folder first.") \
    X(kSaveFirstTitle, "Save settings first") \
    X(kSaveBeforeAdding, "The TXT inbox was changed. Choose Save settings before adding TXT files.") \
    X(kSaveBeforeDownloading, "A local folder was changed. Choose Save settings before downloading.") \
    X(kImportIncomplete, "TXT import was incomplete") \
    X(kImportedSoFarOne, "Imported {1} file. {2}") \
    X(kImportedSoFarMany, "Imported {1} files. {2}") \
    X(kTXTNotSelected, "TXT files could not be selected") \
    X(kDownloadNotStarted, "Download could not start") \
    X(kDownloadRunningTitle, "Download already running") \
    X(kWaitForBatch, "Wait for the current batch to finish.") \
    X(kUpdateRefused, "yt-dlp cannot be updated") \
    X(kUpdateRefusedNow, "yt-dlp cannot be updated now") \
    X(kWaitForBatchOrSave, "Wait for the current download batch or settings save to finish.") \
    /* Status and activity lines of the window and its controller */ \
    X(kErrorLine, "Error: {1}") \
    X(kErrorWhatLine, "Error: {1}: {2}") \
    X(kSettingsErrorLine, "Settings error: {1}") \
    X(kSavingSettings, "Saving settings\u2026") \
    X(kSaveSettingsFailed, "save settings: {1}") \
    X(kSchedulerCannotRun, "scheduled downloads cannot run") \
    X(kVersionCannotBeChecked, "yt-dlp's version cannot be checked") \
    X(kCloserCannotRun, "a termination request cannot close the window") \
    X(kBackgroundTaskFailed, "start a background task: {1}") \
    X(kCheckingAndDownloading, "Checking TXT files and downloading\u2026") \
    X(kBatchStopped, "download batch stopped: {1}") \
    X(kPassSummary, "Completed: {1} downloaded, {2} skipped, {3} failed, {4} TXT processed.") \
    X(kUpdatingStatus, "Updating yt-dlp\u2026") \
    X(kUpdatingLine, "Updating yt-dlp (yt-dlp.exe -U)\u2026") \
    X(kDownloaderSaid, "yt-dlp: {1}") \
    X(kSchedulerStopped, "scheduled downloads stopped: {1}") \
    X(kStartupNotConfigured, "settings saved, but Windows startup could not be configured") \
    X(kScheduleOnOne, "Downloads run every {1} minute while Tarrowind is open, and Tarrowind starts when you sign in to Windows.") \
    X(kScheduleOnMany, "Downloads run every {1} minutes while Tarrowind is open, and Tarrowind starts when you sign in to Windows.") \
    X(kScheduleOffMessage, "Scheduled downloads are off; choose Download now to start a batch.") \
    X(kSettingsSavedLine, "Settings saved. {1}") \
    X(kChooseOneTXT, "choose at least one TXT file") \
    X(kWaitForBatchError, "wait for the current download batch to finish") \
    X(kWaitForUpdateError, "wait for the yt-dlp update to finish") \
    X(kImportUnavailable, "TXT import is not available right now") \
    X(kAddedTXTOne, "Added {1} TXT file to the local inbox.") \
    X(kAddedTXTMany, "Added {1} TXT files to the local inbox.") \
    X(kOnlyTXTAccepted, "only TXT files are accepted") \
    X(kTXTNotRegular, "TXT selection must be a regular file") \
    X(kTXTTooLarge, "each TXT file must be 10 MB or smaller") \
    /* Settings rules */ \
    X(kConfirmRights, "confirm ownership or written permission") \
    X(kScheduleRange, "schedule must be between 1 and 1440 minutes") \
    X(kFullFolderPaths, "choose full local folder paths") \
    X(kDifferentFolders, "TXT inbox and video output must be different folders") \
    X(kScheduleNotNumber, "enter a valid schedule in minutes") \
    X(kCreateTXTFolder, "create TXT folder") \
    X(kCreateVideoFolder, "create video folder") \
    X(kSaveConfiguration, "save configuration") \
    X(kReadConfiguration, "read saved configuration") \
    X(kReadHistory, "read download history") \
    X(kCreateDataFolder, "create application data folder") \
    /* The pass's lines */ \
    X(kCouldNotRead, "Could not read {1}: {2}") \
    X(kNotEnoughMemory, "read {1}: not enough memory") \
    X(kNoLinksIn, "No supported individual video links in {1}") \
    X(kNoContentFolder, "Could not create the topic's folder for {1}: {2}") \
    X(kDownloadsTo, "{1} downloads to {2}") \
    X(kDownloadsToLeftOut, "{1} downloads to {2}; {3} left out (Tarrowind downloads single videos and photo posts only)") \
    X(kLeftOutPhotoPostsOne, "{1} photo post") \
    X(kLeftOutPhotoPostsMany, "{1} photo posts") \
    X(kLeftOutProfilesOne, "{1} profile") \
    X(kLeftOutProfilesMany, "{1} profiles") \
    X(kLeftOutOtherOne, "{1} other link") \
    X(kLeftOutOtherMany, "{1} other links") \
    X(kListSeparator, ", ") \
    X(kListLastSeparator, " and ") \
    X(kFailedLine, "Failed: {1} \u2014 {2}") \
    X(kFailedSharedLine, "Failed: {1} (shared as {2}) \u2014 {3}") \
    X(kShareNotResolved, "Failed: {1} \u2014 the share link did not lead to a single video: {2}") \
    X(kShareNotSaved, "Could not save where {1} leads: {2}") \
    X(kFailedHistoryNotSaved, "Could not save failed-download history: {1}") \
    X(kHistoryNotSaved, "Video downloaded, but history could not be saved; TXT kept for safety: {1}") \
    X(kDownloadedLine, "Downloaded: {1}") \
    X(kDownloadedSharedLine, "Downloaded: {1} (shared as {2})") \
    X(kChangedDuringPass, "{1} changed during the pass; kept for the next pass") \
    X(kCouldNotDelete, "Could not delete processed TXT: {1}") \
    X(kCouldNotArchive, "Could not archive processed TXT: {1}") \
    X(kLinkBothStay, "{1} is a symbolic link that this system cannot remove or move without the file it points at; both stay") \
    X(kXiaohongshuTokenHint, "Xiaohongshu opens a note only with the token of a shared link: copy the link again from Xiaohongshu's share menu into a TXT file.") \
    X(kCancelled, "cancelled") \
    X(kDeadlineExceeded, "deadline exceeded") \
    X(kWaitingOne, "{1} failed link waits for its next try (at {2}); Download now tries it at once") \
    X(kWaitingMany, "{1} failed links wait for their next try (the first at {2}); Download now tries them at once") \
    /* Why a share link did not lead to a video */ \
    X(kLeadsElsewhere, "it leads to {1}, not to a single video: deleted, private, or the site asks for a login or a captcha") \
    X(kNotWebLink, "it is not an http or https link") \
    X(kTooManyRedirects, "too many redirects") \
    X(kSlowDown, "HTTP 429: the site asks to slow down") \
    X(kHttpStatus, "HTTP {1}") \
    X(kHttpNoLocation, "HTTP {1} without a Location") \
    X(kCouldNotReach, "could not reach {1}: {2}") \
    X(kNoAnswerOne, "the site did not answer within {1} second") \
    X(kNoAnswerMany, "the site did not answer within {1} seconds") \
    X(kHttpInvalidURL, "The URL is invalid.") \
    X(kHttpUnknownScheme, "The URL does not use a recognized protocol.") \
    X(kHttpNameNotResolved, "The server name or address could not be resolved.") \
    X(kHttpCannotConnect, "A connection with the server could not be established.") \
    X(kHttpConnectionReset, "The connection with the server was reset or terminated.") \
    X(kHttpInvalidResponse, "The server returned an invalid or unrecognized response.") \
    X(kHttpSecureFailure, "A security error occurred: the server's certificate was not accepted.") \
    X(kHttpCertName, "The server's certificate is for another name.") \
    X(kHttpCertDate, "The server's certificate has expired or is not yet valid.") \
    X(kHttpCertAuthority, "The server's certificate is not issued by a trusted authority.") \
    X(kHttpCertRevoked, "The server's certificate has been revoked.") \
    X(kHttpCertInvalid, "The server's certificate is invalid.") \
    /* yt-dlp: its version and its update */ \
    X(kUpdatedFromTo, "yt-dlp updated from {1} to {2}") \
    X(kUnknownVersion, "an unknown version") \
    X(kAlreadyNewest, "yt-dlp {1} is already the newest") \
    X(kCannotWriteFolder, "yt-dlp cannot replace itself in {1}: Windows does not let this account write there. Move the Tarrowind folder somewhere you can write, such as Documents, or put a newer yt-dlp.exe there by hand.") \
    X(kFolderBuild, "This yt-dlp is the folder build, which cannot update itself: download the new release and put its files in {1}") \
    X(kNothingToUpdate, "yt-dlp.exe is not beside tarrowind.exe in {1}, so there is nothing to update: put yt-dlp.exe there") \
    X(kUpdateStopped, "yt-dlp update stopped") \
    X(kUpdateFailed, "yt-dlp could not update itself: {1}") \
    X(kUpdateFailedStatus, "yt-dlp could not update itself (exit status {1})") \
    X(kUpdateFailedStatusLine, "yt-dlp could not update itself (exit status {1}): {2}") \
    X(kSiteChangedOne, "yt-dlp could not read {1} link the way the site now works; update yt-dlp") \
    X(kSiteChangedMany, "yt-dlp could not read {1} links the way the site now works; update yt-dlp") \
    X(kOutdatedHint, "yt-dlp {1} is {2} days old; sites change often: update it (yt-dlp.exe -U) or put a newer yt-dlp.exe beside tarrowind.exe") \
    X(kDownloaderVersion, "yt-dlp {1}") \
    X(kDownloaderNotFound, "yt-dlp not found") \
    X(kDownloaderNoAnswer, "yt-dlp did not answer") \
    X(kDownloaderMissing, "yt-dlp.exe is missing; choose Get yt-dlp") \
    /* The notification area */ \
    X(kTipDownloading, "Tarrowind: downloading") \
    X(kTipDownloadingLinks, "Tarrowind: downloading {1} of {2} links") \
    X(kTipUpdating, "Tarrowind: updating yt-dlp") \
    X(kTipSaving, "Tarrowind: saving settings") \
    X(kTipReady, "Tarrowind: ready") \
    X(kTipReadyNext, "Tarrowind: ready, next check at {1}") \
    X(kMenuOpen, "Open Tarrowind") \
    X(kMenuExit, "Exit") \
    X(kHiddenNoticeOne, "Tarrowind keeps checking every {1} minute. Right-click its icon and choose Exit to quit.") \
    X(kHiddenNoticeMany, "Tarrowind keeps checking every {1} minutes. Right-click its icon and choose Exit to quit.") \
    X(kNoticeDownloadedOne, "{1} video downloaded") \
    X(kNoticeDownloadedMany, "{1} videos downloaded") \
    X(kNoticeFailedOne, "{1} link failed") \
    X(kNoticeFailedMany, "{1} links failed") \
    X(kNoticeBoth, "{1}, {2}") \
    /* What the real yt-dlp did */ \
    X(kReasonVideoGone, "the video is no longer available (deleted, private or removed); a scheduled check tries it again in 7 days") \
    X(kReasonNoteWithoutVideo, "this note shows neither a video nor pictures; a scheduled check tries it again in 7 days") \
    X(kReasonPostNoPictures, "this photo post shows no pictures (it may have been removed); a scheduled check tries it again in 7 days") \
    X(kReasonKwaiNoVideo, "this Kwai page shows no video for this link (it may have been removed); a scheduled check tries it again in 7 days") \
    X(kReasonNoteNeedsToken, "Xiaohongshu did not show the note without the token of a shared link") \
    X(kReasonVideoFileRefused, "the site refused the video file (HTTP 403); it often works again later, or once you are signed in") \
    X(kExplainedFailure, "{1} (yt-dlp: {2})") \
    X(kDownloadedWatermarkedLine, "Downloaded: {1} (with the site's watermark: no clean copy was offered)") \
    X(kDownloadedWatermarkedSharedLine, "Downloaded: {1} (shared as {2}; with the site's watermark: no clean copy was offered)") \
    X(kDownloadedCleanH265Line, "Downloaded: {1} (as H.265: the only H.264 copy carried the site's watermark, so the clean H.265 copy was taken)") \
    X(kDownloadedCleanH265SharedLine, "Downloaded: {1} (shared as {2}; as H.265: the only H.264 copy carried the site's watermark, so the clean H.265 copy was taken)") \
    /* The services' queues of a pass */ \
    X(kServiceQueuedOne, "{2}: {1} link to download") \
    X(kServiceQueuedMany, "{2}: {1} links to download, one at a time, alongside the other sites") \
    X(kServicePausedOne, "{2} is paused for the rest of this pass: {3}. Its {1} remaining link waits for the next pass.") \
    X(kServicePausedMany, "{2} is paused for the rest of this pass: {3}. Its {1} remaining links wait for the next pass.") \
    X(kPauseRateLimit, "it asked to slow down (HTTP 429)") \
    X(kPauseBlocked, "it blocked this computer's address") \
    X(kPauseCaptcha, "it asked for a captcha or another check") \
    X(kPauseRepeated, "three links in a row failed the same way") \
    X(kHevcSavedOne, "{1} video was saved as H.265 (HEVC). Windows' own players need the HEVC Video Extensions to open it; VLC and video editors open it as it is. Choose \"Plays on every Windows PC\" under Video format to get H.264.") \
    X(kHevcSavedMany, "{1} videos were saved as H.265 (HEVC). Windows' own players need the HEVC Video Extensions to open them; VLC and video editors open them as they are. Choose \"Plays on every Windows PC\" under Video format to get H.264.") \
    X(kFolderTooDeep, "Videos cannot be saved in {1}: its path is too long for Windows' limit of 259 characters. Choose a video save folder with a shorter path.") \
    X(kVideoFormatLabel, "Video format") \
    X(kVideoFormatBest, "Best quality") \
    X(kVideoFormatCompatible, "Plays on every Windows PC (H.264)") \
    /* Getting yt-dlp from its official release */ \
    X(kGetButton, "Get yt-dlp") \
    X(kStateFetching, "GETTING YT-DLP") \
    X(kFetchingStatus, "Getting yt-dlp\u2026") \
    X(kFetchingLine, "Getting yt-dlp from {1}\u2026") \
    X(kFetchProgress, "{1} of {2} MB") \
    X(kFetchProgressSoFar, "{1} MB") \
    X(kTipFetching, "Tarrowind: getting yt-dlp") \
    X(kGetRefused, "yt-dlp cannot be fetched") \
    X(kGetRefusedNow, "yt-dlp cannot be fetched now") \
    X(kWaitForFetchError, "wait until yt-dlp has been fetched") \
    X(kFetched, "yt-dlp {1} fetched from its official release and checked (SHA-256)") \
    X(kFetchedNoVersion, "yt-dlp fetched from its official release and checked (SHA-256), but it did not tell its version") \
    X(kFetchAlreadyThere, "yt-dlp.exe is already in {1}; nothing was fetched") \
    X(kFetchAppeared, "A yt-dlp.exe appeared in {1} while yt-dlp was being fetched; it was left as it is, and the fetched copy was deleted") \
    X(kFetchCannotWrite, "yt-dlp.exe cannot be put in {1}: Windows does not let this account write there. Move the Tarrowind folder somewhere you can write, such as Documents, or put yt-dlp.exe there by hand.") \
    X(kFetchFailed, "yt-dlp was not fetched: {1}. Nothing was kept; try again later, or download {2} yourself and put it in {3}") \
    X(kFetchStopped, "Getting yt-dlp stopped; nothing was kept") \
    X(kReleaseHttpStatus, "{1} answered HTTP {2}") \
    X(kReleaseRedirectRefused, "the release was sent on to {1}, which is not GitHub") \
    X(kReleaseNoSum, "the release's SHA2-256SUMS lists no SHA-256 for yt-dlp.exe, so it could not be checked") \
    X(kReleaseMismatch, "the yt-dlp.exe received does not have the SHA-256 that the release's SHA2-256SUMS lists for it") \
    X(kReleaseShort, "the download ended after {1} of {2} bytes") \
    X(kReleaseTooLarge, "{1} sent a file of more than {2} MB, far larger than yt-dlp.exe") \
    /* Why a share link did not lead to a video: a redirect off the services' hosts */ \
    X(kLeadsOffSite, "it leads to {1}, which is not TikTok, Xiaohongshu or Kwai") \
    /* The Downloads view */ \
    X(kTabActivity, "Activity") \
    X(kTabDownloads, "Downloads") \
    X(kColumnState, "State") \
    X(kColumnTopic, "Topic") \
    X(kColumnTitle, "Title or file") \
    X(kColumnService, "Service") \
    X(kColumnLink, "Link") \
    X(kColumnLastAttempt, "Last attempt") \
    X(kColumnReason, "What happened") \
    X(kRowCompleted, "Completed") \
    X(kRowFailed, "Failed") \
    X(kRowWaiting, "Waiting until {1}") \
    X(kRowFileMissing, "File missing") \
    X(kServiceXiaohongshu, "Xiaohongshu") \
    X(kServiceOther, "Other") \
    X(kFilterAll, "All") \
    X(kFilterFailedAndWaiting, "Failed and waiting") \
    X(kFilterCompleted, "Completed") \
    X(kSearchLabel, "Search") \
    X(kSearchCue, "Link, title, topic or error (Ctrl+F)") \
    X(kShowLabel, "Show") \
    X(kShownOfTotalOne, "{1} of {2} download") \
    X(kShownOfTotalMany, "{1} of {2} downloads") \
    X(kReadingHistory, "Reading the history\u2026") \
    X(kItemOpen, "Open") \
    X(kItemShowInFolder, "Show in folder") \
    X(kItemCopyLinkOne, "Copy link") \
    X(kItemCopyLinkMany, "Copy links") \
    X(kItemForget, "Forget\u2026") \
    X(kItemRetryFailed, "Retry failed downloads") \
    X(kItemExport, "Export to CSV\u2026") \
    X(kForgetTitleOne, "Forget {1} download?") \
    X(kForgetTitleMany, "Forget {1} downloads?") \
    X(kForgetContent, "Tarrowind removes the selected downloads from its history. The video files stay on disk; a link found again in a TXT file is downloaded again.") \
    X(kForgetButton, "Forget") \
    X(kForgetFailed, "The history could not be saved") \
    X(kForgottenLineOne, "Forgot {1} download") \
    X(kForgottenLineMany, "Forgot {1} downloads") \
    X(kNothingToOpen, "Nothing was saved for this link") \
    X(kVideoNotOpenedTitle, "Video could not be opened") \
    X(kFileMissingContent, "The file is no longer at {1}.") \
    X(kRetryNothing, "No failed or waiting download to retry.") \
    X(kExportTitle, "Export downloads") \
    X(kExportFileType, "CSV file (comma-separated)") \
    X(kExportFileName, "Tarrowind downloads.csv") \
    X(kExportFailed, "Downloads could not be exported") \
    X(kExportedLineOne, "Exported {1} download to {2}") \
    X(kExportedLineMany, "Exported {1} downloads to {2}") \
    X(kCsvWaiting, "Waiting") \
    X(kCsvState, "State") \
    X(kCsvTopic, "Topic") \
    X(kCsvTitle, "Title or file") \
    X(kCsvService, "Service") \
    X(kCsvLink, "Link") \
    X(kCsvLastAttempt, "Last attempt (UTC)") \
    X(kCsvNextTry, "Next try (UTC)") \
    X(kCsvReason, "What happened") \
    X(kCsvMessage, "yt-dlp's message") \
    X(kCsvFile, "File") \
    /* Sign-in: the user's cookies for each service */ \
    X(kSignInButton, "Sign-in\u2026") \
    X(kSignInTitle, "Sign-in") \
    X(kSignInIntro, "yt-dlp can download your own private, friends-only or age-restricted videos when you are signed in. Export your cookies as a cookies.txt with a browser extension (Chrome and Edge lock theirs away from other programs), or let yt-dlp read Firefox's. The cookies are kept encrypted for your Windows account and given to yt-dlp only for the service they belong to.") \
    X(kSignInNone, "Not signed in") \
    X(kSignInFromFile, "Cookies from a file\u2026") \
    X(kSignInFromFirefox, "Cookies from Firefox") \
    X(kSignInFirefoxProfile, "Firefox profile:") \
    X(kSignOutButton, "Sign out") \
    X(kSignInClose, "Close") \
    X(kSignedInOne, "Signed in with {1} cookie for {2} (it expires on {3})") \
    X(kSignedInMany, "Signed in with {1} cookies for {2} (the earliest expires on {3})") \
    X(kSignedInSessionOne, "Signed in with {1} cookie for {2} (a session cookie)") \
    X(kSignedInSessionMany, "Signed in with {1} cookies for {2} (session cookies)") \
    X(kSignedInFirefox, "Signed in with Firefox's cookies (yt-dlp reads them at each download)") \
    X(kSignedInFirefoxProfile, "Signed in with the cookies of Firefox's profile {1} (yt-dlp reads them at each download)") \
    X(kCookiesExpired, "the cookies for {1} expired on {2}: export them again") \
    X(kCookiesUnreadable, "the saved cookies for {1} cannot be read ({2}): choose the file again") \
    X(kPickCookiesTitle, "Choose the cookies.txt for {1}") \
    X(kCookiesFilesFilter, "Cookie files (cookies.txt)") \
    X(kCookiesNotTaken, "Could not use this cookie file") \
    X(kSignInNotSaved, "Could not save the sign-in") \
    X(kFirefoxNoProfile, "No Firefox profile was found for this Windows account.") \
    X(kCookiesTooLarge, "the file is larger than {1} MB, far more than a cookies.txt holds") \
    X(kCookiesNotText, "line {1} is not text: this is not a cookies.txt file") \
    X(kCookiesJSON, "line {1} is JSON: export the cookies in the Netscape format (cookies.txt) instead") \
    X(kCookiesBadLine, "line {1} is not a cookie of the Netscape format (seven fields separated by tabs: domain, subdomains, path, secure, expiry, name, value)") \
    X(kCookiesEmpty, "the file holds no cookies") \
    X(kCookiesNoneForService, "the file holds no cookies for {1}: export them from a browser signed in to {1}") \
    X(kReasonTikTokLoginWall, "TikTok asks to sign in to show this video: add your cookies under Sign-in") \
    X(kReasonTikTokSignInRefused, "TikTok did not accept the sign-in: export your cookies again") \
    X(kReasonXiaohongshuLoginWall, "Xiaohongshu asks to sign in to show this note: add your cookies under Sign-in") \
    X(kReasonXiaohongshuSignInRefused, "Xiaohongshu did not accept the sign-in: export your cookies again") \
    X(kReasonKwaiLoginWall, "Kwai asks to sign in to show this video: add your cookies under Sign-in") \
    X(kReasonKwaiSignInRefused, "Kwai did not accept the sign-in: export your cookies again") \
    X(kReasonAddressBlocked, "the site blocks your IP address from this post (the video may well still be there): try again later or from another network") \
    /* A run of yt-dlp: its sign-in, a link it cannot take, a service-wide login wall */ \
    X(kSignInNotGiven, "{1}: the saved sign-in could not be given to yt-dlp ({2}); these links run without it") \
    X(kReasonLinkTooLong, "the link is too long to give to yt-dlp; a scheduled check tries it again in 7 days") \
    X(kPauseLoginWall, "it asks to sign in for every video") \
    /* A photo post's or an image note's pictures saved */ \
    X(kDownloadedPostOne, "Downloaded: {2} ({1} picture)") \
    X(kDownloadedPostMany, "Downloaded: {2} ({1} pictures)") \
    X(kDownloadedPostSharedOne, "Downloaded: {2} ({1} picture; shared as {3})") \
    X(kDownloadedPostSharedMany, "Downloaded: {2} ({1} pictures; shared as {3})") \
    /* Links added without a TXT file of one's own: pasted or dropped text, TikTok's data export */ \
    X(kPasteButton, "Paste links\u2026") \
    X(kPasteTitle, "Paste links") \
    X(kPasteFound, "Links in this text, counted as a download run reads them:") \
    X(kPasteLinks, "Links") \
    X(kPasteShareLinks, "Share links") \
    X(kPasteLeftOut, "Left out: {1} (Tarrowind downloads single videos and photo posts only)") \
    X(kPasteNoLinks, "This text holds no links to download.") \
    X(kPasteTopicLabel, "Topic (the videos' folder):") \
    X(kPasteTopicHint, "Leave it empty to save the videos in the default folder.") \
    X(kPasteAddButton, "Add to inbox") \
    X(kPasteCancelButton, "Cancel") \
    X(kPasteNoText, "The clipboard holds no text. Copy the links first, then choose Paste links again.") \
    X(kPasteNotAdded, "The links were not added") \
    X(kPasteTooLarge, "the text must be 10 MB or smaller") \
    X(kWaitForSaveError, "wait until the settings are saved") \
    X(kPasteAddedLine, "Pasted links added to the inbox as {1}") \
    X(kPasteAddedForNextLine, "Pasted links added to the inbox as {1}; the next download run takes them") \
    X(kTikTokLikesTopic, "TikTok likes") \
    X(kTikTokFavouritesTopic, "TikTok favourites") \
    X(kExportFilesFilter, "TikTok data export (TXT or JSON)") \
    X(kExportAddedOne, "{2}: {1} video added to the inbox under the topic \"{3}\"") \
    X(kExportAddedMany, "{2}: {1} videos added to the inbox under the topic \"{3}\"") \
    X(kExportListEmpty, "{1}: the list for \"{2}\" is empty; nothing added") \
    X(kExportUnreadableOne, "{2}: {1} entry for \"{3}\" has no TikTok video link and was not read") \
    X(kExportUnreadableMany, "{2}: {1} entries for \"{3}\" have no TikTok video link and were not read") \
    X(kExportNotExport, "{1} was not read: it is not a file of TikTok's data export ({2})") \
    X(kExportNotRead, "{1} was not read: {2}") \
    X(kExportTooLarge, "it is larger than {1} MB") \
    X(kExportZipped, "{1} was not read: unzip it first (in Explorer, right-click it and choose Extract All), then add the unzipped folder or its files") \
    /* Network: each service's proxy */ \
    X(kNetworkButton, "Network\u2026") \
    X(kNetworkTitle, "Network") \
    X(kNetworkIntro, "How yt-dlp and Tarrowind reach each site. TikTok refuses its videos to some countries, and Xiaohongshu shows notes only to connections from mainland China: a proxy somewhere else can help. A proxy's password is kept encrypted for your Windows account.") \
    X(kProxySystem, "Windows' proxy settings") \
    X(kProxyNone, "No proxy") \
    X(kProxyManual, "This proxy:") \
    X(kProxyUserLabel, "User name:") \
    X(kProxyPasswordLabel, "Password:") \
    X(kProxySaveButton, "Save") \
    X(kProxyTestButton, "Test") \
    X(kProxyInUseSystem, "In use: Windows' proxy settings") \
    X(kProxyInUseNone, "In use: no proxy (a direct connection)") \
    X(kProxyInUse, "In use: {1}") \
    X(kProxyInUseWithPassword, "In use: {1}, with its saved password") \
    X(kProxyNotForShareLinks, "This proxy carries yt-dlp's requests; share links go through Windows' proxy settings, since Windows cannot send them through a SOCKS or https:// proxy.") \
    X(kProxyUnsaved, "Not saved yet: choose Save to use this proxy.") \
    X(kProxyNotSaved, "Could not save the network choice") \
    X(kProxyRefusedTitle, "This proxy cannot be used") \
    X(kProxyPasswordUnreadable, "the saved password of this proxy cannot be read ({1}): enter it again") \
    X(kProxyPasswordNotGiven, "{1}: the saved proxy password could not be read ({2}); these links go to the proxy without it") \
    /* What a proxy's address may be */ \
    X(kProxyNoAddress, "enter the proxy's address, such as http://127.0.0.1:8080") \
    X(kProxyBadScheme, "the address must start with http://, https://, socks5:// or socks5h://") \
    X(kProxyNoHost, "the address names no host: write it as {1}://HOST:PORT") \
    X(kProxyBadHost, "{1} is not a host name or an IP address") \
    X(kProxyNoPort, "the address needs the proxy's port after the host, such as :8080") \
    X(kProxyBadPort, "the port must be a number from 1 to 65535") \
    X(kProxyHasPath, "a proxy's address ends with its port: no path, query or fragment") \
    X(kProxyUserInAddress, "write the user name and password in their own boxes, not in the address") \
    X(kProxyPasswordWithoutUser, "a password needs a user name") \
    X(kProxyControlCharacter, "the user name and password cannot hold line breaks or other control characters") \
    /* The Test button */ \
    X(kProxyTesting, "Asking {1}\u2026") \
    X(kProxyTestAnswered, "{1} answered (HTTP {2}) through this proxy: yt-dlp can reach it this way.") \
    X(kProxyTestAnsweredDirect, "{1} answered (HTTP {2}) over a direct connection.") \
    X(kProxyTestAnsweredSystem, "{1} answered (HTTP {2}) through Windows' proxy settings.") \
    X(kProxyTestStatus, "The answer was HTTP {2}: the proxy or {1} refused the request.") \
    X(kProxyTestTunnel, "The proxy {1} opened a connection to {2}: yt-dlp can reach {3} this way.") \
    X(kProxyTestRefused, "The proxy {1} would not connect to {2} (SOCKS reply {3}).") \
    X(kProxyTestNotSocks, "The proxy {1} does not answer as a SOCKS5 proxy.") \
    X(kProxyTestConnectedOnly, "The proxy {1} takes connections. An https:// proxy cannot be tested further here; yt-dlp speaks to it itself.") \
    X(kProxyTestTunnelRefused, "The proxy {1} did not open a connection to {2}: it refused, or it wants a user name and password it was not given.") \
    X(kHttpSecureChannel, "A secure connection with the server could not be set up.") \
    /* A proxy's failures in a pass, and the hints of a blocked address */ \
    X(kReasonTikTokProxyUnreachable, "the proxy for TikTok did not answer: check Network\u2026") \
    X(kReasonTikTokProxyRefused, "the proxy for TikTok refused the connection: check its address, user name and password under Network\u2026") \
    X(kReasonTikTokProxyPassword, "the proxy for TikTok asks for a user name and password, or did not accept them: check Network\u2026") \
    X(kReasonXiaohongshuProxyUnreachable, "the proxy for Xiaohongshu did not answer: check Network\u2026") \
    X(kReasonXiaohongshuProxyRefused, "the proxy for Xiaohongshu refused the connection: check its address, user name and password under Network\u2026") \
    X(kReasonXiaohongshuProxyPassword, "the proxy for Xiaohongshu asks for a user name and password, or did not accept them: check Network\u2026") \
    X(kReasonKwaiProxyUnreachable, "the proxy for Kwai did not answer: check Network\u2026") \
    X(kReasonKwaiProxyRefused, "the proxy for Kwai refused the connection: check its address, user name and password under Network\u2026") \
    X(kReasonKwaiProxyPassword, "the proxy for Kwai asks for a user name and password, or did not accept them: check Network\u2026") \
    X(kPauseProxy, "its proxy let nothing through") \
    X(kReasonTikTokAddressBlocked, "TikTok blocks your IP address from this post (the video may well still be there): a proxy in another country, under Network\u2026, may help; or try again later") \
    X(kReasonXiaohongshuCaptcha, "Xiaohongshu asked for a captcha or another check, as it does for connections from outside mainland China: a connection from mainland China (a proxy there, under Network\u2026) may help") \
    X(kPauseBlockedTikTok, "it blocked this computer's address (TikTok does so in some countries: a proxy under Network\u2026 may help)") \
    X(kPauseCaptchaXiaohongshu, "it asked for a captcha or another check (Xiaohongshu does so for connections from outside mainland China: a proxy there, under Network\u2026, may help)") \
    /* A share link's hop through a proxy */ \
    X(kCouldNotReachProxy, "could not reach the proxy {1}: {2}") \
    X(kProxyWantsPassword, "the proxy {1} asks for a user name and password, or did not accept them") \
    /* The Files dialog: how files are named and dated, what is saved beside each video */ \
    X(kFilesButton, "Files\u2026") \
    X(kFilesTitle, "Files") \
    X(kFileNamesLabel, "File names:") \
    X(kFileNamesUploaderTitle, "Uploader, id and title") \
    X(kFileNamesDateUploaderTitle, "Date, uploader, id and title") \
    X(kFileNamesDateTitle, "Date, id and title") \
    X(kFileNamesUploaderDateTitle, "Uploader, date, id and title") \
    X(kFileNamesCustom, "Custom\u2026") \
    X(kFileNameTemplateLabel, "Template:") \
    X(kFileNameFields, "Fields: {date} {time} {uploader} {title} {id} {service}. Dates and times are UTC; a field the site leaves empty is left out with its separator.") \
    X(kFileNameExample, "Example: {1}") \
    X(kFileNameSampleUploader, "cook") \
    X(kFileNameSampleTitle, "Dumplings") \
    X(kFileTimeLabel, "File time:") \
    X(kFileTimeDownload, "Download time") \
    X(kFileTimePublish, "Publish time") \
    X(kSaveCaptionCheck, "Save the caption, link and publish date beside each video (.txt)") \
    X(kSaveCoverCheck, "Save the cover beside each video") \
    X(kSaveSubtitlesCheck, "Save the subtitles beside each video (.vtt)") \
    X(kPhotoPostSoundCheck, "Also save a photo post's sound") \
    X(kFilesOKButton, "OK") \
    X(kFilesCancelButton, "Cancel") \
    X(kFilesNotSaved, "Could not save the file settings") \
    X(kFileNameNeedsId, "the name must hold {id}, or two videos would get the same name") \
    X(kFileNameSeparator, "a name cannot hold \\ or /: each video stays in its topic's folder") \
    X(kFileNameForbidden, "a file name cannot hold : * ? \" < > | or control characters") \
    X(kFileNameUnknownField, "{1} is not a field: the fields are {date}, {time}, {uploader}, {title}, {id} and {service}") \
    X(kFileNameTooLong, "the template is too long: at most {1} characters") \
    X(kFileNamesRefused, "the file names set under Files\u2026 cannot be used: {1}") \
    /* The Downloads view: a post's publish date, a photo post's pictures */ \
    X(kColumnPosted, "Posted") \
    X(kCsvPosted, "Posted (UTC)") \
    X(kRowPictures, "pictures") \
    X(kRowPicturesOne, "{1} picture") \
    X(kRowPicturesMany, "{1} pictures")
// clang-format on

enum class TextId : uint16_t {
// TW_TEXTS calls its argument with a key and its English text, so this macro has to accept both
// even though it drops the second. The comma belongs to the expansion: it separates the
// enumerators and, after the last key, lets kCount follow without the list needing a special last
// entry. texts.cpp passes two other macros over the same list, one making {TextId::id, english}
// pairs and one making #id strings. A change to the shape of a list entry therefore has to be made
// in all three macros together.
#define TW_TEXT_ID(id, english) id,
    // No key is given a value, so they count up from 0 in list order: kTitleLabel is 0,
    // kDescriptionLabel 1, kStateReady 2. textName depends on this, since it uses the value as a
    // position in an array expanded from the same list. A key inserted in the middle shifts every
    // later value, so a number is only meaningful within one build; anything that must outlast it
    // needs the name instead. A key listed twice does not compile, because an enumerator cannot be
    // defined again.
    TW_TEXTS(TW_TEXT_ID)
#undef TW_TEXT_ID
        kCount
};

// kCount follows the last key, so its value is the number of keys: with keys 0 to n-1 it is n, and
// it grows by itself when the list does. It sizes each language's row in texts.cpp and is the
// bound checked before a key is used as an index. kCount is not a text: uiText(TextId::kCount)
// fails that check and gives an empty view, as does any larger value cast to TextId. Keep it last
// in the enum, or the keys after it would be treated as out of range.
inline constexpr size_t kTextCount = static_cast<size_t>(TextId::kCount);

// One text of a language's table.
struct TextEntry {
    // Decides which slot the text fills when the lookup rows are built, so a translated table may
    // list its keys in any order. The row starts out full of English and each entry overwrites its
    // slot: a table without kMenuExit leaves "Exit" there, and of two entries with the same key
    // the later one wins, with no error. An entry whose id is kTextCount or more is skipped, which
    // keeps the write inside the row.
    TextId id;
    // Only a view: the characters are not owned here. The view is copied into the lookup rows,
    // which last as long as the process, and uiText(id) hands it on to callers, so it must point
    // at storage that is never freed, such as a string literal. The text should be UTF-8, because
    // the spacing step for Chinese patterns finds the last character by stepping back over
    // continuation bytes. An empty text still counts as present and replaces the English one; only
    // a missing key falls back.
    std::string_view text;
};

// The language every later text is read in; English until set. Set it once, at start-up,
// before any text is read and before any other thread starts.
void setTextLanguage(Language language);
// Reads the atomic with relaxed ordering: the read cannot tear or race with setTextLanguage, but
// it orders no other memory between threads. uiText uses the result directly as a row index with
// no range check, so a language added to the enum also needs kLanguageCount raised in texts.cpp,
// besides its own case in textTable. uiCountText reads the language twice, once to choose singular
// or plural and once to fetch the pattern. A change between the two could pair one language's
// counting rule with another's words: for 0, Portuguese picks `one` where English picks `many`.
Language textLanguage();

// The text `id` in the chosen language (English where a table lacks it); static storage.
std::string_view uiText(TextId id);

// The text `id` with its placeholders filled by position.
std::string uiText(TextId id, std::initializer_list<std::string_view> args);

// Whether the number `n` takes the singular form in `language`: Portuguese counts 0 and 1
// as singular; English, Spanish and Chinese only 1. Chinese words do not change with the
// count, but a few of its texts do ("the earliest expires on" has no sense for one item).
bool takesSingular(Language language, int64_t n);

// The text for a count: `one` when `n` takes the singular in the chosen language, `many`
// otherwise, with {1} the number and {2}.. the further arguments.
std::string uiCountText(int64_t n, TextId one, TextId many, std::initializer_list<std::string_view> more = {});

// `text` as a sentence shown on its own (a message box's text): its first letter in upper
// case. Errors are lower-case fragments so that they read right wrapped in another; shown
// alone they start like a sentence. A text that starts with "yt-dlp" (a name written in
// lower case) or with a link stays as it is.
std::string asSentence(std::string_view text);

// The text `id` in English whatever the chosen language, its placeholders filled: for
// what the program stores, which reads the same in every language.
std::string englishText(TextId id, std::initializer_list<std::string_view> args = {});

// For the tables' check: the key's name ("kSaveButton") and each language's table as
// written (English included, in key order).
std::string_view textName(TextId id);
// Gives the table without the English fallback, so a key missing from a translation can be noticed
// here, while uiText would already show the English text in its place. The span refers to static
// data and copies nothing. Find an entry by its id, not its position, since only the English table
// is generated in key order. The lookup rows are built from this function, one call per language;
// kEnglish, and any value outside the enum, gets the English table. A new language without a case
// here would therefore read as English throughout.
std::span<const TextEntry> textTable(Language language);

}  // namespace tw
