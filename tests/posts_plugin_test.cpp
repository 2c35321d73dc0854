// Tarrowind's yt-dlp extractors for TikTok's photo posts and Xiaohongshu's image notes
// (tarrowind_posts.py), run by Debian's current yt-dlp with the program's own arguments
// against pages in the sites' shapes served on 127.0.0.1. yt-dlp reaches the server as its
// proxy, so the links stay the sites' own. They are https links, and yt-dlp's TikTok
// extractor asks for https://www.tiktok.com/... whatever link it is given, so this proxy
// also opens the tunnels yt-dlp asks for (CONNECT) and speaks TLS in them with a
// certificate made at the start (yt-dlp runs with --no-check-certificates).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include "engine/links.h"
#include "engine/ytdlp_args.h"
#include "tests/support/debian_ytdlp.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

template <auto Free>
struct OpenSslFree {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslFree<SSL_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslFree<X509_free>>;

// A TLS server context with a self-signed certificate for any host; null when OpenSSL
// could not make one.
SslCtxPtr selfSignedServerContext() {
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!key || !cert || !ctx) return nullptr;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("stand-in"), -1, -1, 0);
    if (X509_set_pubkey(cert.get(), key.get()) != 1 || X509_set_issuer_name(cert.get(), name) != 1 ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0 || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1) {
        return nullptr;
    }
    return ctx;
}

// An HTTP proxy on a free port of 127.0.0.1 that answers every request itself, one
// connection at a time, from a table of absolute URLs (a type and a body each; 404 for the
// rest), in plain HTTP or inside a CONNECT tunnel over TLS ("https://HOST/PATH"). It
// records each URL asked for and whether the request carried a Cookie header.
class SiteProxy {
  public:
    using Answers = std::map<std::string, std::pair<std::string, std::string>>;
    struct Request {
        std::string url;
        bool withCookie = false;
    };

    explicit SiteProxy(Answers answers) : answers_(std::move(answers)), tls_(selfSignedServerContext()) {
        ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-reply must not end the test
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (!tls_ || fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "no TLS proxy on 127.0.0.1";
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SiteProxy() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    SiteProxy(const SiteProxy&) = delete;
    SiteProxy& operator=(const SiteProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Request> requested() {
        std::lock_guard lock(mutex_);
        return requested_;
    }
    std::vector<std::string> requestedUrls() {
        std::vector<std::string> urls;
        for (const auto& r : requested()) urls.push_back(r.url);
        return urls;
    }

  private:
    void serve() {
        for (;;) {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) break;
            reply(client);
            ::close(client);
        }
    }

    // The request head read by `read` (a recv or an SSL_read), up to its blank line.
    template <typename Read>
    static std::string readHead(Read read) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            int n = read(buf, static_cast<int>(sizeof buf));
            if (n <= 0) return {};
            head.append(buf, static_cast<size_t>(n));
        }
        return head.substr(0, head.find("\r\n\r\n") + 2);
    }

    void reply(int client) {
        std::string head = readHead([&](char* buf, int size) { return ::recv(client, buf, size, 0); });
        std::istringstream line(head.substr(0, head.find("\r\n")));
        std::string method, target;
        line >> method >> target;
        if (method != "CONNECT") {
            sendAll(answer(head, method, target),
                    [&](const char* data, int size) { return ::send(client, data, size, MSG_NOSIGNAL); });
            return;
        }
        const std::string host = target.substr(0, target.find(':'));
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (::send(client, established.data(), established.size(), MSG_NOSIGNAL) <= 0) return;
        SslPtr ssl(SSL_new(tls_.get()));
        if (!ssl || SSL_set_fd(ssl.get(), client) != 1 || SSL_accept(ssl.get()) != 1) return;
        head = readHead([&](char* buf, int size) { return SSL_read(ssl.get(), buf, size); });
        std::istringstream inner(head.substr(0, head.find("\r\n")));
        std::string path;
        inner >> method >> path;
        sendAll(answer(head, method, "https://" + host + path),
                [&](const char* data, int size) { return SSL_write(ssl.get(), data, size); });
        SSL_shutdown(ssl.get());
    }

    template <typename Write>
    static void sendAll(const std::string& reply, Write write) {
        for (size_t sent = 0; sent < reply.size();) {
            int n = write(reply.data() + sent, static_cast<int>(reply.size() - sent));
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    std::string answer(const std::string& head, const std::string& method, const std::string& url) {
        {
            std::lock_guard lock(mutex_);
            requested_.push_back({url, head.find("\r\nCookie: ") != std::string::npos ||
                                           head.find("\r\ncookie: ") != std::string::npos});
        }
        auto it = answers_.find(url);
        if (it == answers_.end()) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        const std::string& body = it->second.second;
        return "HTTP/1.1 200 OK\r\nContent-Type: " + it->second.first +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
               (method == "HEAD" ? "" : body);
    }

    Answers answers_;
    SslCtxPtr tls_;
    std::mutex mutex_;
    std::vector<Request> requested_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct YtdlpRun {
    int status = -1;
    std::string out, err;
};

// `ytdlp` (a shell command prefix) with the program's own arguments for `link` (its pace
// kept by `pace`) and `extraArgs`, through `proxy`, saving into `folder`, with no user
// configuration. The file name template (the program's own) gives a picture its number
// before its extension.
YtdlpRun runYtdlp(const std::string& ytdlp, const std::string& link, const std::string& proxy, const fs::path& folder,
                  const std::vector<std::string>& extraArgs, PaceBy pace = PaceBy::kPlugin) {
    const OutputName name = outputNameFor(folder.string(), link);
    std::vector<std::string> args = downloadArguments(ytdlpLinkForm(link), name, kVideoFormatBest, {}, pace);
    std::vector<std::string> more = {"--proxy", proxy, "--no-check-certificates"};
    more.insert(more.end(), extraArgs.begin(), extraArgs.end());
    args.insert(args.end() - 1, more.begin(), more.end());
    std::string command = "cd " + test::shellQuoted(folder.string()) +
                          " && env -u YTDLP_NO_PLUGINS HOME=" + test::shellQuoted(folder.string()) +
                          " XDG_CONFIG_HOME=" + test::shellQuoted(folder.string()) + " " + ytdlp;
    for (const auto& a : args) command += " " + test::shellQuoted(a);
    const fs::path out = folder.parent_path() / "stdout.txt", err = folder.parent_path() / "stderr.txt";
    command += " >" + test::shellQuoted(out.string()) + " 2>" + test::shellQuoted(err.string()) + " </dev/null";
    YtdlpRun run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

// A folder of its own for each run, under one removed at exit.
class Scratch {
  public:
    Scratch() : root_(fs::temp_directory_path() / ("tw-posts-" + std::to_string(::getpid()))) {}
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path fresh(const std::string& name) {
        const fs::path folder = root_ / name / "saved";
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder);
        return folder;
    }

  private:
    fs::path root_;
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// The files the sites serve: the bytes of each as its type's signature starts them.
const std::string kJpegType = "image/jpeg", kHtml = "text/html; charset=utf-8";
std::string jpeg(const std::string& what) {
    return "\xFF\xD8\xFF\xE0\x00\x10JFIF" + what;
}
std::string webp(const std::string& what) {
    return std::string("RIFF\x20\x00\x00\x00WEBPVP8 ", 16) + what;
}
std::string mp4(const std::string& what) {
    return std::string(
               "\x00\x00\x00\x18"
               "ftypisom",
               12) +
           what;
}

// ---- TikTok

const std::string kPostId = "7400000000000000001", kOtherPostId = "7400000000000000009";
const std::string kCaption = "Tr\xC3\xAAs fotos da praia #ver\xC3\xA3o";  // "Três fotos da praia #verão"
const std::string kPhotoLink = "https://www.tiktok.com/@ana.praia/photo/" + kPostId;
const std::string kVideoLink = "https://www.tiktok.com/@ana.praia/video/" + kPostId;
// yt-dlp's TikTok extractor asks for a post's /video/ page whatever its link.
const std::string kTikTokPage = kVideoLink;
const std::string kTikTokCdn = "https://p16-sign-va.tiktokcdn.com/tos-maliva-i-photomode-us/";
// The first address of each of the post's pictures, a JPEG, a WebP and a JPEG.
const std::string kPicture1 = kTikTokCdn + "a1~tplv-photomode-image.jpeg?x-expires=1718100000&x-signature=s1";
const std::string kPicture2 = kTikTokCdn + "a2~tplv-photomode-image.webp?x-expires=1718100000&x-signature=s1";
const std::string kPicture3 = kTikTokCdn + "a3~tplv-photomode-image.jpeg?x-expires=1718100000&x-signature=s1";
const std::string kSound = "https://sf16-ies-music-va.tiktokcdn.com/obj/ies-music-ttp-dup-us/7400";

// A picture's page data: its address and a mirror, which is not asked for.
json tiktokImage(const std::string& file) {
    return {{"imageURL",
             {{"urlList",
               {kTikTokCdn + file + "?x-expires=1718100000&x-signature=s1",
                "https://p19-sign-va.tiktokcdn.com/mirror/" + file}}}},
            {"imageWidth", 1080},
            {"imageHeight", 1440}};
}

// The post `id` as TikTok's page describes it, with `fields` (imagePost or video) added.
json tiktokItem(const std::string& id, json fields) {
    json item = {{"id", id},
                 {"desc", kCaption},
                 {"createTime", "1718000000"},
                 {"author", {{"uniqueId", "ana.praia"}, {"nickname", "Ana"}, {"id", "6800000000000000001"}}},
                 {"music", {{"playUrl", kSound}, {"title", "som original"}, {"duration", 12}}},
                 {"stats", {{"playCount", 10}}}};
    item.update(fields);
    return item;
}

json photoPost(const std::string& id) {
    return tiktokItem(id, {{"imagePost",
                            {{"images",
                              {tiktokImage("a1~tplv-photomode-image.jpeg"), tiktokImage("a2~tplv-photomode-image.webp"),
                               tiktokImage("a3~tplv-photomode-image.jpeg")}}}},
                           {"video", {{"duration", 0}}}});
}

std::string tiktokPage(const json& item) {
    json data = {{"__DEFAULT_SCOPE__",
                  {{"webapp.app-context", {{"language", "pt-BR"}}},
                   {"webapp.video-detail", {{"itemInfo", {{"itemStruct", item}}}, {"statusCode", 0}}}}}};
    return "<!DOCTYPE html><html><head><title>TikTok</title></head><body><script "
           "id=\"__UNIVERSAL_DATA_FOR_REHYDRATION__\" type=\"application/json\">" +
           data.dump() + "</script></body></html>";
}

// ---- Xiaohongshu

const std::string kNoteId = "6650000000000000000aaaa1", kOtherNoteId = "6650000000000000000bbbb2";
const std::string kNoteTitle = "Caf\xC3\xA9s de Lisboa";  // "Cafés de Lisboa"
const std::string kNoteLink = "https://www.xiaohongshu.com/explore/" + kNoteId + "?xsec_token=ABtok3n=";
// The copies the page shows: a time and a signature, then the picture's token and a style.
const std::string kCopies = "http://sns-webpic-qc.xhscdn.com/202606101200/0123456789abcdef0123456789abcdef/";
const std::string kOriginals = "https://sns-img-bd.xhscdn.com/";
const std::string kClip = "https://sns-video-bd.xhscdn.com/stream/110/258/01e6live3_258.mp4";
const std::string kNoteVideo = "https://sns-video-bd.xhscdn.com/stream/note.mp4";

json scene(const std::string& name, const std::string& url) {
    return {{"imageScene", name}, {"url", url}};
}

json noteImageList() {
    // 1: the page's copies name the token. 2: copies from another path, no token: the full
    // copy without the mark, not the preview or the marked card. 3: a live photo.
    return json::array({{{"urlDefault", kCopies + "1040g2sg31tok1!nd_dft_wlteh_webp_3"},
                         {"urlPre", kCopies + "1040g2sg31tok1!nd_prv_wlteh_webp_3"},
                         {"infoList",
                          {scene("WB_PRV", kCopies + "1040g2sg31tok1!nd_prv_wlteh_webp_3"),
                           scene("WB_DFT", kCopies + "1040g2sg31tok1!nd_dft_wlteh_webp_3")}},
                         {"width", 1080},
                         {"height", 1440},
                         {"livePhoto", false}},
                        {{"urlDefault", ""},
                         {"infoList",
                          {scene("WB_PRV", "https://sns-na-i1.xhscdn.com/notes_pre_post/two!nd_prv_wlteh_webp_3"),
                           scene("CRD_WM_WEBP", "https://sns-na-i1.xhscdn.com/notes_pre_post/two!nd_wm_wlteh_webp_3"),
                           scene("WB_DFT", "https://sns-na-i1.xhscdn.com/notes_pre_post/two!nd_dft_wlteh_webp_3")}},
                         {"width", 1080},
                         {"height", 1080}},
                        {{"urlDefault", kCopies + "spectrum/1040g0k0live3!nd_dft_wlteh_webp_3"},
                         {"urlPre", kCopies + "spectrum/1040g0k0live3!nd_prv_wlteh_webp_3"},
                         {"livePhoto", true},
                         {"stream",
                          {{"h265", {{{"masterUrl", "https://sns-video-bd.xhscdn.com/stream/live3-h265.mp4"}}}},
                           {"h264", {{{"masterUrl", kClip}}}}}}}});
}

// The note `id` as its page's state describes it, with `fields` (imageList or video) added.
json note(const std::string& id, json fields) {
    json n = {{"noteId", id},
              {"title", kNoteTitle},
              {"desc", "Tr\xC3\xAAs caf\xC3\xA9s e um pastel #lisboa"},
              {"time", 1718000000123LL},
              {"user", {{"userId", "5c31698d0000000007018a31"}, {"nickname", "Lia"}}},
              {"tagList", {{{"name", "lisboa"}}}}};
    n.update(fields);
    return n;
}

// The page whose state holds `notes` (id, note) in its noteDetailMap, as JavaScript.
std::string notePage(const std::vector<std::pair<std::string, json>>& notes) {
    json map = json::object();
    for (const auto& [id, n] : notes) map[id] = {{"note", n}};
    std::string state = json{{"note", {{"noteDetailMap", map}}}}.dump();
    state.insert(state.size() - 1, ",\"login\":undefined");
    return "<html><head><meta property=\"og:title\" content=\"" + kNoteTitle +
           " - \xE5\xB0\x8F\xE7\xBA\xA2\xE4\xB9\xA6\"></head><body><script>window.__INITIAL_STATE__=" + state +
           "</script></body></html>";
}

// Every file the stand-in sites serve, by address.
SiteProxy::Answers servedFiles() {
    return {
        {kPicture1, {kJpegType, jpeg("a1")}},
        {kPicture2, {"image/webp", webp("a2")}},
        {kPicture3, {kJpegType, jpeg("a3")}},
        {kSound, {"audio/mp4", mp4("sound")}},
        {"https://v16-webapp.tiktok.test/video/" + kPostId + ".mp4", {"video/mp4", mp4("tiktok video")}},
        {kOriginals + "1040g2sg31tok1", {kJpegType, jpeg("original 1")}},
        {"https://sns-na-i1.xhscdn.com/notes_pre_post/two!nd_dft_wlteh_webp_3", {"image/webp", webp("copy 2")}},
        {kOriginals + "spectrum/1040g0k0live3", {kJpegType, jpeg("original 3")}},
        {kClip, {"video/mp4", mp4("live 3")}},
        {kNoteVideo, {"video/mp4", mp4("note video")}},
    };
}

// The names the program's template gives: the post's file name, then `end` (a picture's
// "-NN.EXT", or the video's ".EXT").
std::string tiktokName(const std::string& end) {
    return "ana.praia-" + kPostId + "-" + kCaption + end;
}
std::string noteName(const std::string& end) {
    return "Lia-" + kNoteId + "-" + kNoteTitle + end;
}

// A link, the page the proxy serves for it, and what the program's yt-dlp run should save
// (each file's name and the address its bytes come from, in the order saved) or how the
// ERROR line it should end with starts.
struct PostCase {
    const char* what;
    std::string link;
    std::string pageUrl;  // where yt-dlp asks for the page
    std::string page;
    std::vector<std::string> extraArgs;
    std::vector<std::pair<std::string, std::string>> wantSaved;
    std::string wantError;
};

void expectRun(const PostCase& t, bool withCookies = false) {
    SCOPED_TRACE(t.what);
    SiteProxy::Answers answers = servedFiles();
    answers[t.pageUrl] = {kHtml, t.page};
    SiteProxy server(answers);
    const fs::path folder = scratch().fresh("run");
    std::vector<std::string> extra = t.extraArgs;
    if (withCookies) {
        const fs::path cookies = folder.parent_path() / "cookies.txt";
        std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                                  ".tiktok.com\tTRUE\t/\tTRUE\t2147483647\tsessionid\ts1\n"
                                  ".tiktokcdn.com\tTRUE\t/\tTRUE\t2147483647\tsessionid\ts1\n"
                                  ".xiaohongshu.com\tTRUE\t/\tTRUE\t2147483647\tweb_session\ts1\n"
                                  ".xhscdn.com\tTRUE\t/\tTRUE\t2147483647\tweb_session\ts1\n";
        extra.insert(extra.end(), {"--cookies", cookies.string()});
    }
    YtdlpRun run = runYtdlp(test::currentYtdlpWithPluginsCommand(), t.link, server.url(), folder, extra);

    std::vector<std::string> wantRequests = {t.pageUrl};
    if (t.wantSaved.empty()) {
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(linesStartingWith(run.err, t.wantError).size(), 1u) << run.err;
        EXPECT_TRUE(fs::is_empty(folder));
    } else {
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> wantPaths;
        for (const auto& [name, url] : t.wantSaved) {
            wantPaths.push_back((folder / name).string());
            wantRequests.push_back(url);
            EXPECT_EQ(readFile(folder / name), answers[url].second) << name;
        }
        // What the program reads back: each file's start line names the link it was given.
        EXPECT_EQ(linesStartingWith(run.out, "[tarrowind] saved "), wantPaths) << run.out;
        EXPECT_EQ(linesStartingWith(run.out, "[tarrowind] start "),
                  std::vector<std::string>(wantPaths.size(), ytdlpLinkForm(t.link)))
            << run.out;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                  static_cast<long>(wantPaths.size()));
    }
    EXPECT_EQ(server.requestedUrls(), wantRequests) << "the page and the files saved, nothing else\n" << run.err;
    if (withCookies) {
        for (const auto& r : server.requested()) EXPECT_TRUE(r.withCookie) << r.url << " was asked without cookies";
    }
}

TEST(PostsPlugin, SavesAPhotoPostsAndAnImageNotesPicturesInPostOrderEachNamedAfterItsPost) {
    TW_NEEDS_DEBIAN_YTDLP();
    const std::vector<PostCase> cases = {
        {"a TikTok photo post by its /photo/ link, without its sound",
         kPhotoLink,
         kTikTokPage,
         tiktokPage(photoPost(kPostId)),
         {},
         {{tiktokName("-01.jpg"), kPicture1}, {tiktokName("-02.webp"), kPicture2}, {tiktokName("-03.jpg"), kPicture3}},
         ""},
        {"a Xiaohongshu image note: originals by token, a clean full copy, a live photo's clip beside its still",
         kNoteLink,
         kNoteLink,
         notePage({{kNoteId, note(kNoteId, {{"type", "normal"}, {"imageList", noteImageList()}})}}),
         {},
         {{noteName("-01.jpg"), kOriginals + "1040g2sg31tok1"},
          {noteName("-02.webp"), "https://sns-na-i1.xhscdn.com/notes_pre_post/two!nd_dft_wlteh_webp_3"},
          {noteName("-03.jpg"), kOriginals + "spectrum/1040g0k0live3"},
          {noteName("-03.mp4"), kClip}},
         ""},
    };
    for (const auto& t : cases) expectRun(t, true);
}

TEST(PostsPlugin, AVideoLinkToAPhotoPostSavesItsPicturesAndItsSoundWhenAskedFor) {
    TW_NEEDS_DEBIAN_YTDLP();
    expectRun({"a TikTok photo post by a /video/ link, with its sound",
               kVideoLink,
               kTikTokPage,
               tiktokPage(photoPost(kPostId)),
               {"--extractor-args", "tiktok:tarrowind_sound=1"},
               {{tiktokName("-01.jpg"), kPicture1},
                {tiktokName("-02.webp"), kPicture2},
                {tiktokName("-03.jpg"), kPicture3},
                {tiktokName("-audio.m4a"), kSound}},
               ""});
}

TEST(PostsPlugin, APageWithoutThePostsPicturesOrNamingAnotherPostSavesNothingAndSaysWhy) {
    TW_NEEDS_DEBIAN_YTDLP();
    const std::string noPictures = "ERROR: [TikTok] " + kPostId + ": this photo post shows no pictures";
    const std::string changed = "ERROR: [XiaoHongShu] " + kNoteId + ": Xiaohongshu changed its page";
    const std::vector<PostCase> cases = {
        {"a TikTok photo post without pictures",
         kPhotoLink,
         kTikTokPage,
         tiktokPage(tiktokItem(kPostId, {{"imagePost", {{"images", json::array()}}}})),
         {},
         {},
         noPictures},
        {"a TikTok /photo/ page with no post data",
         kPhotoLink,
         kTikTokPage,
         tiktokPage(json::object()),
         {},
         {},
         noPictures},
        {"a TikTok /photo/ page naming another post",
         kPhotoLink,
         kTikTokPage,
         tiktokPage(photoPost(kOtherPostId)),
         {},
         {},
         noPictures},
        {"a TikTok /video/ page whose data is another photo post",
         kVideoLink,
         kTikTokPage,
         tiktokPage(photoPost(kOtherPostId)),
         {},
         {},
         noPictures},
        {"a Xiaohongshu state with no note", kNoteLink, kNoteLink, notePage({}), {}, {}, changed},
        {"a Xiaohongshu state naming another note only",
         kNoteLink,
         kNoteLink,
         notePage({{kOtherNoteId, note(kOtherNoteId, {{"type", "normal"}, {"imageList", noteImageList()}})}}),
         {},
         {},
         changed},
        // As yt-dlp's own extractor says, which the program already reads.
        {"a Xiaohongshu note with neither pictures nor a video",
         kNoteLink,
         kNoteLink,
         notePage({{kNoteId, note(kNoteId, {{"type", "normal"}, {"imageList", json::array()}})}}),
         {},
         {},
         "ERROR: [XiaoHongShu] " + kNoteId + ": No video formats found!"},
        {"a Xiaohongshu page without a state",
         kNoteLink,
         kNoteLink,
         "<html><body>Xiaohongshu</body></html>",
         {},
         {},
         "ERROR: [XiaoHongShu] " + kNoteId + ": Unable to extract initial state"},
    };
    for (const auto& t : cases) expectRun(t);
}

// A video post run without the plugins and with them: the same file, the same format and
// the same lines, but for the uploader and time the plugin adds to a Xiaohongshu note. Both
// runs keep their pace as the program does without its plugin folder.
struct VideoCase {
    const char* what;
    std::string link, pageUrl, page, video;
    std::string wantName, wantNameBuiltIn;
    std::string wantByline, wantBylineBuiltIn;  // "UPLOADER at TIMESTAMP"
};

TEST(PostsPlugin, VideosGoToYtdlpsOwnExtractorsAndKeepTheirNames) {
    TW_NEEDS_DEBIAN_YTDLP();
    const json tiktokVideo = {{"playAddr", "https://v16-webapp.tiktok.test/video/" + kPostId + ".mp4"},
                              {"width", 720},
                              {"height", 1280},
                              {"duration", 9}};
    const json noteStream = {{"h264", {{{"masterUrl", kNoteVideo}, {"width", 720}, {"height", 1280}}}}};
    const std::vector<VideoCase> cases = {
        {"a TikTok video", kVideoLink, kTikTokPage, tiktokPage(tiktokItem(kPostId, {{"video", tiktokVideo}})),
         "https://v16-webapp.tiktok.test/video/" + kPostId + ".mp4", tiktokName(".mp4"), tiktokName(".mp4"),
         "ana.praia at 1718000000", "ana.praia at 1718000000"},
        {"a Xiaohongshu video note", kNoteLink, kNoteLink,
         notePage({{kNoteId, note(kNoteId, {{"type", "video"}, {"video", {{"media", {{"stream", noteStream}}}}}})}}),
         kNoteVideo, noteName(".mp4"), kNoteId + "-" + kNoteTitle + ".mp4", "Lia at 1718000000", "NA at NA"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        SiteProxy::Answers answers = servedFiles();
        answers[t.pageUrl] = {kHtml, t.page};
        std::vector<std::string> formats;
        for (bool plugins : {false, true}) {
            SCOPED_TRACE(plugins ? "with the plugins" : "without them");
            SiteProxy server(answers);
            const fs::path folder = scratch().fresh("video");
            YtdlpRun run = runYtdlp(plugins ? test::currentYtdlpWithPluginsCommand() : test::currentYtdlpCommand(),
                                    t.link, server.url(), folder,
                                    {"--print", "after_move:by %(uploader)s at %(timestamp)s"}, PaceBy::kSleepInterval);
            const std::string name = plugins ? t.wantName : t.wantNameBuiltIn;
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(linesStartingWith(run.out, "[tarrowind] saved "),
                      std::vector<std::string>{(folder / name).string()})
                << run.out;
            EXPECT_EQ(readFile(folder / name), answers[t.video].second);
            EXPECT_EQ(linesStartingWith(run.out, "by "),
                      std::vector<std::string>{plugins ? t.wantByline : t.wantBylineBuiltIn});
            EXPECT_EQ(server.requestedUrls(), (std::vector<std::string>{t.pageUrl, t.video}))
                << "the page once, then the video";
            for (const auto& line : linesStartingWith(run.out, "[tarrowind] format ")) formats.push_back(line);
        }
        ASSERT_EQ(formats.size(), 2u);
        EXPECT_EQ(formats[0], formats[1]) << "the same format with the plugins as without";
    }
}

}  // namespace
}  // namespace tw
