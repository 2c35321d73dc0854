#include "engine/service_pace.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Each service has a pace of its own: a proxy that let nothing through pauses its service
// at the first link, and a block or a captcha says what may help where that is known.
TEST(ServicePace, AProxyFailurePausesItsServiceAtOnceAndBlocksGiveTheServicesHint) {
    const FailureClass proxy{FailureKind::kProxy, TextId::kReasonTikTokProxyUnreachable};
    const FailureClass other{FailureKind::kOther};
    const std::string blocked = "ERROR: [TikTok] 1: Your IP address is blocked from accessing this post";
    const std::string captcha = "ERROR: [XiaoHongShu] 66c3: HTTP Error 461: Captcha required";
    struct Case {
        VideoService service;
        FailureClass failure;
        std::string error;
        TextId want;
    };
    const std::vector<Case> cases = {
        {VideoService::kTikTok, proxy, "ERROR: ('Unable to connect to proxy', ...)", TextId::kPauseProxy},
        {VideoService::kKwai, {FailureKind::kProxy, TextId::kReasonKwaiProxyPassword}, "", TextId::kPauseProxy},
        {VideoService::kTikTok, other, blocked, TextId::kPauseBlockedTikTok},
        {VideoService::kOther, other, blocked, TextId::kPauseBlocked},
        {VideoService::kXiaohongshu, other, captcha, TextId::kPauseCaptchaXiaohongshu},
        {VideoService::kTikTok, other, captcha, TextId::kPauseCaptcha},
        {VideoService::kTikTok, other, "ERROR: HTTP Error 404", TextId::kCount},
    };
    for (const auto& c : cases) {
        ServicePace pace(c.service);
        EXPECT_EQ(pace.note(true, c.failure, c.error), c.want) << c.error;
    }
    // The other services' paces go on as before.
    ServicePace tiktok(VideoService::kTikTok), kwai(VideoService::kKwai);
    EXPECT_EQ(tiktok.note(true, proxy, ""), TextId::kPauseProxy);
    EXPECT_EQ(kwai.note(false, {}, ""), TextId::kCount);
    EXPECT_EQ(kwai.note(true, other, "ERROR: HTTP Error 404"), TextId::kCount);
}

}  // namespace
}  // namespace tw
