// Tarrowind's Kwai extractor for yt-dlp, run by Debian's current yt-dlp against Kwai pages
// served on 127.0.0.1. yt-dlp runs as a zipapp beside a copy of the plugin folder, the way
// the zip lays it out next to yt-dlp.exe: yt-dlp looks for a yt-dlp-plugins folder beside
// its executable, a zipapp being one. It reaches the server as its proxy, so the links stay
// www.kwai.com's and the plugin runs unchanged.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/links.h"
#include "engine/ytdlp_args.h"
#include "tests/support/debian_ytdlp.h"
#include "tests/support/loopback_proxy_posix.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// An HTTP proxy that answers every request itself from a table of absolute URLs (a type
// and a body each; 404 for the rest), and records what was asked.
class SiteServer {
  public:
    explicit SiteServer(std::map<std::string, std::pair<std::string, std::string>> answers)
        : answers_(std::move(answers)), proxy_([this](const std::string& head) { return answer(head); }) {}

    std::string proxy() const { return proxy_.url(); }
    std::vector<std::string> requested() {
        std::lock_guard lock(mutex_);
        return requested_;
    }

  private:
    std::string answer(const std::string& requestHead) {
        std::istringstream line(requestHead.substr(0, requestHead.find("\r\n")));
        std::string method, url;
        line >> method >> url;
        {
            std::lock_guard lock(mutex_);
            requested_.push_back(url);
        }
        auto it = answers_.find(url);
        std::string head, body;
        if (it == answers_.end()) {
            head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
        } else {
            body = it->second.second;
            head = "HTTP/1.1 200 OK\r\nContent-Type: " + it->second.first +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        return head + "Connection: close\r\n\r\n" + (method == "HEAD" ? "" : body);
    }

    std::map<std::string, std::pair<std::string, std::string>> answers_;
    std::mutex mutex_;
    std::vector<std::string> requested_;
    test::LoopbackProxy proxy_;  // last: it answers through the members above
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct YtdlpRun {
    int status = -1;
    std::string out, err;
};

// A program folder as the user's: yt-dlp (Debian's current one as a zipapp) beside a copy
// of the source tree's yt-dlp-plugins folder. "" when it could not be made.
fs::path makeProgramFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(TW_PLUGIN_DIRS, folder / "yt-dlp-plugins", fs::copy_options::recursive);
    const std::string zipapp = test::shellQuoted(TW_TEST_PYTHON) + " -m zipapp " +
                               test::shellQuoted(TW_YTDLP_CURRENT_DIR) + " -m yt_dlp:main -o " +
                               test::shellQuoted((folder / "yt-dlp").string());
    return std::system(zipapp.c_str()) == 0 ? folder / "yt-dlp" : fs::path();
}

// `ytdlp` with the program's own arguments for `link`, through `proxy`, in `folder`, with
// no plugins but those beside it: no user configuration folder, YTDLP_NO_PLUGINS unset.
// Killed after `limitSeconds` when that is not 0, so that a run that would take minutes
// ends the test instead.
YtdlpRun runYtdlp(const fs::path& ytdlp, const std::string& link, const std::string& proxy, const fs::path& folder,
                  int limitSeconds = 0) {
    std::vector<std::string> args = downloadArguments(link, outputNameFor(folder.string(), link), kVideoFormatBest);
    args.insert(args.end() - 1, {"--proxy", proxy});
    const std::string limit = limitSeconds ? "timeout -k 5 " + std::to_string(limitSeconds) + " " : "";
    std::string command = "cd " + test::shellQuoted(folder.string()) + " && " + limit +
                          "env -u YTDLP_NO_PLUGINS -u PYTHONPATH HOME=" + test::shellQuoted(folder.string()) +
                          " XDG_CONFIG_HOME=" + test::shellQuoted(folder.string()) + " " +
                          test::shellQuoted(TW_TEST_PYTHON) + " " + test::shellQuoted(ytdlp.string());
    for (const auto& a : args) command += " " + test::shellQuoted(a);
    const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    command += " >" + test::shellQuoted(out.string()) + " 2>" + test::shellQuoted(err.string()) + " </dev/null";
    YtdlpRun run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

const std::string kPao = "Receita de p\xC3\xA3o de queijo";  // "Receita de pão de queijo"
const std::string kHtml = "text/html; charset=utf-8";

// A schema.org VideoObject by `creator` at `videoUrl`, which says which video it is in
// `naming`: members such as "url" or "@id" as JSON text, each with its comma.
std::string videoObject(const std::string& naming, const std::string& videoUrl,
                        const std::string& creator = "Ana Cozinha",
                        const std::string& name = "Receita de p\\u00e3o de queijo") {
    return R"({"@type":"VideoObject",)" + naming + R"("name":")" + name + R"(","description":")" + name +
           R"( #mineiro","contentUrl":")" + videoUrl +
           R"(","thumbnailUrl":["http://cdn.kwai.test/cover.jpg"],"creator":{"@type":"Person","name":")" + creator +
           R"("}})";
}

// The JSON-LD script of a page that shows `objects`, in that order, after its WebPage.
std::string jsonLdScript(const std::vector<std::string>& objects) {
    std::string graph = R"({"@type":"WebPage","name":"Kwai"})";
    for (const auto& o : objects) graph += "," + o;
    return R"(<script type="application/ld+json">{"@context":"https://schema.org","@graph":[)" + graph + "]}</script>";
}

// A page with `objects` in its JSON-LD and `body` as its body.
std::string videoObjectsPage(const std::vector<std::string>& objects, const std::string& body = "") {
    return "<!DOCTYPE html><html><head><title>Kwai</title>" + jsonLdScript(objects) +
           R"(</head><body><div id="app"></div>)" + body + "</body></html>";
}

// The page that shows Kwai video `id` in one of the shapes the extractor reads.
std::string jsonLdPage(const std::string& id, const std::string& videoUrl) {
    return videoObjectsPage({videoObject(R"("@id":"https://www.kwai.com/video/)" + id + R"(",)", videoUrl)});
}

// A state object as the page's script assigns it: unquoted keys, single and double quotes,
// \u and \" escapes, undefined, a recommended video before this one, and code around it.
std::string statePage(const std::string& id, const std::string& otherId, bool withVideo) {
    std::string photo =
        "photo_id_str:\"" + id + "\",caption:\"Receita de p\\u00e3o de queijo\",user_name:'Ana\\u0020Cozinha'," +
        "cover_thumbnail_urls:[{url:\"http:\\u002F\\u002Fcdn.kwai.test\\u002Fcover.jpg\"}],extra:undefined";
    if (withVideo) {
        photo += ",main_mv_urls:[{cdn:\"a\",url:\"http:\\u002F\\u002Fcdn.kwai.test\\u002F" + id +
                 ".mp4\"},{cdn:\"b\",url:\"http://cdn2.kwai.test/" + id + ".mp4\"}]";
    }
    return "<html><head><script>var seen = 1; if (seen == 1) { seen = 2; }</script><script>"
           "window.__APOLLO_STATE__ = {defaultClient:{\"VisionVideoDetailPhoto:" +
           otherId + "\":{photo_id_str:\"" + otherId +
           "\",caption:\"Outra receita \\\"boa\\\"\",user_name:\"Bia\","
           "main_mv_urls:[{cdn:\"a\",url:\"http://cdn.kwai.test/" +
           otherId + ".mp4\"}]},\"VisionVideoDetailPhoto:" + id + "\":{" + photo +
           "}}};(function(){var s=document.currentScript;s.parentNode.removeChild(s);}());"
           "</script></head><body></body></html>";
}

std::string videoTagPage(const std::string& videoUrl) {
    return "<html><head><meta property=\"og:title\" content=\"" + kPao + "\"></head><body><video controls src=\"" +
           videoUrl + "\"></video></body></html>";
}

std::string repeated(const std::string& s, size_t totalBytes) {
    std::string out;
    out.reserve(totalBytes + s.size());
    while (out.size() < totalBytes) out += s;
    return out;
}

// yt-dlp in a program folder made once for the tests here, removed at exit.
class ProgramFolder {
  public:
    ProgramFolder()
        : folder_(fs::temp_directory_path() / ("tw-kwai-program-" + std::to_string(::getpid()))),
          ytdlp_(makeProgramFolder(folder_)) {}
    ~ProgramFolder() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const fs::path& folder() const { return folder_; }
    const fs::path& ytdlp() const { return ytdlp_; }

  private:
    fs::path folder_, ytdlp_;
};

const ProgramFolder& programFolder() {
    static const ProgramFolder folder;
    return folder;
}

// A link, the page the proxy serves for it, and what the program's yt-dlp run should give.
struct PageCase {
    const char* what;
    std::string link;  // http: the proxy serves plain HTTP, the plugin takes both schemes
    std::string page;
    std::string wantFile;   // "" when the run fails
    std::string wantVideo;  // the video address it downloads
    std::string wantError;
};

// Runs the program's yt-dlp on `t.link` with the page and `videos` (address, body) served,
// and checks what it saved or the error it gave. With `limitSeconds`, the run must end
// sooner. The seconds it took.
double expectRun(const PageCase& t, const std::map<std::string, std::string>& videos, int limitSeconds = 0) {
    SCOPED_TRACE(t.what);
    std::map<std::string, std::pair<std::string, std::string>> answers = {{t.link, {kHtml, t.page}}};
    for (const auto& [url, body] : videos) answers[url] = {"video/mp4", body};
    SiteServer server(answers);
    const fs::path folder = fs::temp_directory_path() / ("tw-kwai-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);

    const auto start = std::chrono::steady_clock::now();
    YtdlpRun run = runYtdlp(programFolder().ytdlp(), ytdlpLinkForm(t.link), server.proxy(), folder, limitSeconds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (limitSeconds) {
        EXPECT_LT(seconds, limitSeconds) << "yt-dlp was killed after " << limitSeconds << " s";
    }
    EXPECT_FALSE(server.requested().empty()) << run.err;
    if (!server.requested().empty()) {
        EXPECT_EQ(server.requested().front(), t.link);
    }
    EXPECT_EQ(run.err.find("generic"), std::string::npos) << run.err;
    if (t.wantFile.empty()) {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(t.wantError + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(server.requested().size(), 1u) << "only the page is asked for";
        EXPECT_TRUE(fs::is_empty(folder));
    } else {
        EXPECT_EQ(run.status, 0) << run.err;
        // The saved path ends a line of what the program asks yt-dlp to print.
        EXPECT_NE(run.out.find((folder / t.wantFile).string() + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "the video only";
        EXPECT_EQ(readFile(folder / t.wantFile), answers[t.wantVideo].second);
        EXPECT_EQ(server.requested(), (std::vector<std::string>{t.link, t.wantVideo}))
            << "the page and the video, nothing else";
    }
    fs::remove_all(folder);
    return seconds;
}

const std::string kOther = "5299999999999999999";

TEST(KwaiPlugin, ReadsEachPageShapeAndNamesTheFileCreatorIdCaptionOrSaysWhyThereIsNone) {
    TW_NEEDS_DEBIAN_YTDLP();
    ASSERT_FALSE(programFolder().ytdlp().empty()) << "no yt-dlp zipapp in " << programFolder().folder();
    const std::string a = "5212345678901234561", b = "5212345678901234562", c = "5212345678901234563",
                      d = "5212345678901234564", e = "5212345678901234565", f = "5212345678901234566",
                      z = "5212345678901234560", other = kOther;
    const std::vector<PageCase> cases = {
        {"the VideoObject", "http://www.kwai.com/@chef_ana/video/" + a, jsonLdPage(a, "http://cdn.kwai.test/a.mp4"),
         "Ana Cozinha-" + a + "-" + kPao + ".mp4", "http://cdn.kwai.test/a.mp4", ""},
        {"the state object's entry for the id, not the one before it", "http://www.kwai.com/@chef_ana/video/" + b,
         statePage(b, other, true), "Ana Cozinha-" + b + "-" + kPao + ".mp4", "http://cdn.kwai.test/" + b + ".mp4", ""},
        {"the page's <video src>, named by the link's handle", "http://www.kwai.com/@chef_ana/video/" + c,
         videoTagPage("http://cdn.kwai.test/c.mp4"), "chef_ana-" + c + "-" + kPao + ".mp4",
         "http://cdn.kwai.test/c.mp4", ""},
        {"a search link's <video src>, no handle", "http://www.kwai.com/search/street%20food/video/" + d,
         videoTagPage("http://cdn.kwai.test/d.mp4"), d + "-" + kPao + ".mp4", "http://cdn.kwai.test/d.mp4", ""},
        {"a page with no video", "http://www.kwai.com/photo/" + e, "<html><body><p>Kwai</p></body></html>", "", "",
         "ERROR: [kwai] " + e + ": this Kwai page has no video"},
        {"a state naming only another video", "http://www.kwai.com/@chef_ana/video/" + e,
         "<html><script>window.__APOLLO_STATE__={a:{photo_id_str:\"" + other +
             "\",main_mv_urls:[{url:\"http://cdn.kwai.test/" + other + ".mp4\"}]}};</script></html>",
         "", "", "ERROR: [kwai] " + e + ": this Kwai page has no video"},
        {"the state object assigned after another object in its script", "http://www.kwai.com/@chef_ana/video/" + z,
         "<html><script>var config = {lang:'pt'}; window.__APOLLO_STATE__={a:{photo_id_str:\"" + z +
             "\",user_name:\"Ana Cozinha\",caption:\"" + kPao + "\",main_mv_urls:[{url:\"http://cdn.kwai.test/" + z +
             ".mp4\"}]}};</script></html>",
         "Ana Cozinha-" + z + "-" + kPao + ".mp4", "http://cdn.kwai.test/" + z + ".mp4", ""},
        {"the video's entry without its addresses", "http://www.kwai.com/@chef_ana/video/" + f,
         statePage(f, other, false), "", "", "ERROR: [kwai] " + f + ": Kwai changed its page"},
    };
    std::map<std::string, std::string> videos;
    for (const std::string& id : {a, b, c, d, z, other}) videos["http://cdn.kwai.test/" + id + ".mp4"] = "video " + id;
    for (const std::string name : {"a", "c", "d"}) {
        videos["http://cdn.kwai.test/" + name + ".mp4"] = "video file " + name;
    }
    for (const auto& t : cases) expectRun(t, videos);
}

TEST(KwaiPlugin, SavesTheLinksOwnVideoNeverAnotherOneThePageAlsoNames) {
    TW_NEEDS_DEBIAN_YTDLP();
    ASSERT_FALSE(programFolder().ytdlp().empty()) << "no yt-dlp zipapp in " << programFolder().folder();
    const std::string g = "5212345678901234567", h = "5212345678901234568", i = "5212345678901234569",
                      j = "5212345678901234570", other = kOther;
    const std::string link = "http://www.kwai.com/@chef_ana/video/";
    // A recommended video, named by its page and its address, as Kwai lists it first.
    const std::string recommended = videoObject(R"("@id":"https://www.kwai.com/video/)" + other +
                                                    R"(","url":"https://www.kwai.com/@bia/video/)" + other + R"(",)",
                                                "http://cdn.kwai.test/" + other + ".mp4", "Bia", "Outra receita");
    // The link's own video from a CDN address that does not hold its id.
    const std::string own = "http://cdn.kwai.test/upic/own.mp4";
    const std::string noVideo = ": this Kwai page has no video";
    auto withInHead = [](std::string page, const std::string& text) {
        return page.insert(page.find("<head>") + 6, text);
    };
    const std::vector<PageCase> cases = {
        {"the VideoObject naming the id in its url, after a recommended one", link + g,
         videoObjectsPage(
             {recommended, videoObject(R"("url":"https://www.kwai.com/@chef_ana/video/)" + g + R"(",)", own)}),
         "Ana Cozinha-" + g + "-" + kPao + ".mp4", own, ""},
        {"the VideoObject naming the id in its embedUrl, after a recommended one", link + g,
         videoObjectsPage({recommended, videoObject(R"("embedUrl":"https://www.kwai.com/embed/)" + g + R"(",)", own)}),
         "Ana Cozinha-" + g + "-" + kPao + ".mp4", own, ""},
        {"the state object's entry for the id, not a VideoObject of another video", link + h,
         withInHead(statePage(h, other, true), jsonLdScript({recommended})), "Ana Cozinha-" + h + "-" + kPao + ".mp4",
         "http://cdn.kwai.test/" + h + ".mp4", ""},
        {"a VideoObject of another video only, played by the page's <video src>", link + i,
         videoObjectsPage({recommended}, "<video src=\"http://cdn.kwai.test/" + other + ".mp4\"></video>"), "", "",
         "ERROR: [kwai] " + i + noVideo},
        {"a VideoObject of another video whose id holds the link's", link + j,
         videoObjectsPage({videoObject(R"("@id":"https://www.kwai.com/video/1)" + j + R"(",)",
                                       "http://cdn.kwai.test/" + other + ".mp4", "Bia", "Outra receita")}),
         "", "", "ERROR: [kwai] " + j + noVideo},
    };
    const std::map<std::string, std::string> videos = {
        {own, "video own"},
        {"http://cdn.kwai.test/" + h + ".mp4", "video " + h},
        {"http://cdn.kwai.test/" + other + ".mp4", "video " + other},
    };
    for (const auto& t : cases) expectRun(t, videos);
}

TEST(KwaiPlugin, ReadsOnlyAPagesFirst4MBAndScansItInSeconds) {
    TW_NEEDS_DEBIAN_YTDLP();
    ASSERT_FALSE(programFolder().ytdlp().empty()) << "no yt-dlp zipapp in " << programFolder().folder();
    const std::string k = "5212345678901234571";
    const std::string link = "http://www.kwai.com/@chef_ana/video/" + k;
    const std::string noVideo = "ERROR: [kwai] " + k + ": this Kwai page has no video";
    const size_t mb = 1 << 20;
    const std::vector<PageCase> cases = {
        {"a megabyte of <script> tags never closed", link, "<html><head>" + repeated("<script>", mb), "", "", noVideo},
        {"a megabyte of JSON-LD <script> tags never closed", link,
         "<html><head>" + repeated("<script type=\"application/ld+json\">{", mb), "", "", noVideo},
        {"a state script of a megabyte of assignments, none of them readable", link,
         "<html><head><script>" + repeated("x={", mb) + "photo_id_str</script></head></html>", "", "",
         "ERROR: [kwai] " + k + ": Kwai changed its page"},
        {"a page whose video comes after its first 4 MB", link,
         "<html><head>" + repeated("<meta name=\"x\" content=\"y\">", 5 * mb) +
             jsonLdScript({videoObject(R"("@id":"https://www.kwai.com/video/)" + k + R"(",)",
                                       "http://cdn.kwai.test/" + k + ".mp4")}) +
             "</head></html>",
         "", "", noVideo},
    };
    for (const auto& t : cases) {
        const double seconds = expectRun(t, {{"http://cdn.kwai.test/" + k + ".mp4", "video " + k}}, 20);
        std::printf("%s: %.1f s\n", t.what, seconds);
    }
}

}  // namespace
}  // namespace tw
