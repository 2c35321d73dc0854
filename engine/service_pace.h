#pragma once

#include <string_view>

#include "common/texts.h"
#include "engine/ytdlp_failure.h"

// The three services a pass downloads from, each with a queue of its own, and when one of
// them is to be paused for the rest of a pass. Pure text rules, any thread.
namespace tw {

enum class VideoService { kTikTok, kXiaohongshu, kKwai, kOther };
inline constexpr VideoService kVideoServices[] = {VideoService::kTikTok, VideoService::kXiaohongshu,
                                                  VideoService::kKwai, VideoService::kOther};

// The service of a canonical link (validVideoURL's form), by its host.
VideoService videoServiceOf(std::string_view link);

// The service's name as the log shows it.
std::string_view videoServiceName(VideoService service);

// Follows one service's outcomes through a pass and says when the service is to be paused:
// at once when it answered with a rate limit (HTTP 429), a block of this computer's
// address or a captcha or another check, and after three failures in a row of the same
// kind that is not the video's own (neither a gone video, nor a note without its token, nor
// a login wall of that video alone; a stalled download and a login wall in front of the
// whole site count). The reason is a text of its own (kPause...), kCount while it goes on.
// A proxy that let nothing through pauses the service at once too; the pace of `service`
// alone, whose own hints a block or a captcha then gives.
class ServicePace {
  public:
    explicit ServicePace(VideoService service = VideoService::kOther) : service_(service) {}

    // One link's outcome: `failed` with its class and yt-dlp's error, or saved.
    TextId note(bool failed, const FailureClass& failure, std::string_view error);

  private:
    VideoService service_;
    FailureKind lastKind_ = FailureKind::kStopped;
    int inARow_ = 0;
};

}  // namespace tw
