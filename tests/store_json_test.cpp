// The byte-exact file format of config.json and downloads.json, and how files are read.
#include "engine/store_json.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(JSONString, EveryEscape) {
    struct Case {
        // A std::string rather than a pointer, because one input begins with a zero byte and has
        // to carry its length of 5. A plain C string would end before its first character.
        std::string in;
        const char* want;
    } cases[] = {
        {"plain", R"("plain")"},
        {"C:\\Users\\Kim", R"("C:\\Users\\Kim")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
        {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
        {"\x7f", "\"\x7f\""},
        {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
        {"caf\u00e9 \u732b \U0001F600", "\"caf\u00e9 \u732b \U0001F600\""},
        {"bad\xff\xfe!", "\"bad\uFFFD\uFFFD!\""},
        {"cut\xe7\x8c", "\"cut\uFFFD\uFFFD\""},
        {"", R"("")"},
        // Escapes between long plain runs, which are copied in one piece.
        {"0123456789abcdef\"0123456789abcdef", R"("0123456789abcdef\"0123456789abcdef")"},
        {"01234567\x01"
         "89abcdefghijklmn>",
         R"("01234567\u000189abcdefghijklmn\u003e")"},
        {"abcdefg&hijklmnopqrstuvw\\xyz", R"("abcdefg\u0026hijklmnopqrstuvw\\xyz")"},
        {"C:\\Videos\\a long folder name\\caf\u00e9\x7f.mp4",
         "\"C:\\\\Videos\\\\a long folder name\\\\caf\u00e9\x7f.mp4\""},
    };
    for (const auto& c : cases) {
        // The function appends to its argument, so each case needs a new empty string; a shared
        // one would still hold the text of the cases before it.
        std::string out;
        appendJSONString(out, c.in);
        EXPECT_EQ(out, c.want) << c.in;
    }
}

TEST(EncodeConfig, FieldsInOrderIndentedWithoutFinalLineBreak) {
    Config c{"C:\\Users\\Kim\\Downloads\\Tarrowind TXT", "D:\\Videos & more", 5, true, "owned", false};
    EXPECT_EQ(encodeConfig(c),
              "{\n"
              "  \"watch_folder\": \"C:\\\\Users\\\\Kim\\\\Downloads\\\\Tarrowind TXT\",\n"
              "  \"video_folder\": \"D:\\\\Videos \\u0026 more\",\n"
              "  \"poll_minutes\": 5,\n"
              "  \"delete_processed_txt\": true,\n"
              "  \"rights_acknowledgment\": \"owned\",\n"
              "  \"schedule_enabled\": false,\n"
              "  \"video_format\": \"best\",\n"
              "  \"file_names\": \"uploader_title\",\n"
              "  \"file_name_template\": \"\",\n"
              "  \"file_time\": \"download\",\n"
              "  \"save_caption\": false,\n"
              "  \"save_cover\": false,\n"
              "  \"save_subtitles\": false,\n"
              "  \"photo_post_sound\": false,\n"
              "  \"tiktok_sign_in\": \"none\",\n"
              "  \"tiktok_firefox_profile\": \"\",\n"
              "  \"tiktok_sign_in_changed\": 0,\n"
              "  \"xiaohongshu_sign_in\": \"none\",\n"
              "  \"xiaohongshu_firefox_profile\": \"\",\n"
              "  \"xiaohongshu_sign_in_changed\": 0,\n"
              "  \"kwai_sign_in\": \"none\",\n"
              "  \"kwai_firefox_profile\": \"\",\n"
              "  \"kwai_sign_in_changed\": 0,\n"
              "  \"tiktok_proxy\": \"system\",\n"
              "  \"tiktok_proxy_address\": \"\",\n"
              "  \"tiktok_proxy_changed\": 0,\n"
              "  \"xiaohongshu_proxy\": \"system\",\n"
              "  \"xiaohongshu_proxy_address\": \"\",\n"
              "  \"xiaohongshu_proxy_changed\": 0,\n"
              "  \"kwai_proxy\": \"system\",\n"
              "  \"kwai_proxy_address\": \"\",\n"
              "  \"kwai_proxy_changed\": 0\n"
              "}");
    // The lowest 64-bit value. It is written as a subtraction because 9223372036854775808 by
    // itself does not fit a signed 64-bit literal. It has no positive counterpart either, so
    // number formatting that first negates the value would overflow here.
    c.PollMinutes = -9223372036854775807 - 1;
    EXPECT_NE(encodeConfig(c).find("\"poll_minutes\": -9223372036854775808,"), std::string::npos);
}

// The two maps differ when empty: "downloads" is still written as {}, while "content_folders"
// disappears together with the comma before it.
TEST(EncodeState, MapsSortedByKeyAndEmptyFolderMapLeftOut) {
    PersistentState s;
    EXPECT_EQ(encodeState(s), "{\n  \"downloads\": {}\n}");

    // The entries go in against their sorted order, the tiktok link before the kwai one and "ff"
    // before "0a". The expected text has them sorted by key, so the output depends on the contents
    // and not on the order in which records were added. The values of a record are status, file
    // path, error and update time.
    s.Downloads["https://www.tiktok.com/@b/video/2"] = {"FAILED", "", "exit status 1", "2026-01-02T03:04:05Z"};
    s.Downloads["https://www.kwai.com/photo/1"] = {"COMPLETED", "C:\\V\\Cats\\a.mp4", "", "2026-01-02T03:04:06Z"};
    s.ContentFolders["ff"] = "Dogs";
    s.ContentFolders["0a"] = "Cats";
    EXPECT_EQ(encodeState(s),
              "{\n"
              "  \"downloads\": {\n"
              "    \"https://www.kwai.com/photo/1\": {\n"
              "      \"status\": \"COMPLETED\",\n"
              "      \"file_path\": \"C:\\\\V\\\\Cats\\\\a.mp4\",\n"
              "      \"error\": \"\",\n"
              "      \"updated_at\": \"2026-01-02T03:04:06Z\"\n"
              "    },\n"
              "    \"https://www.tiktok.com/@b/video/2\": {\n"
              "      \"status\": \"FAILED\",\n"
              "      \"file_path\": \"\",\n"
              "      \"error\": \"exit status 1\",\n"
              "      \"updated_at\": \"2026-01-02T03:04:05Z\"\n"
              "    }\n"
              "  },\n"
              "  \"content_folders\": {\n"
              "    \"0a\": \"Cats\",\n"
              "    \"ff\": \"Dogs\"\n"
              "  }\n"
              "}");
}

TEST(EncodeState, ShareLinksComeLastInTheSameLayoutAndOnlyWhenThereAreAny) {
    PersistentState s;
    // Added before the vm.tiktok.com link but expected after it, as keys are sorted here too. The
    // <&> at the end of the target shows that link values are escaped like other strings.
    s.ShareLinks["https://xhslink.com/a/Erp"] = "https://www.xiaohongshu.com/explore/64a1?<&>";
    s.ShareLinks["https://vm.tiktok.com/ZMabc123/"] = "https://www.tiktok.com/@a/video/1";
    // The section as it must appear wherever it is present. It closes without a comma because it
    // is the last one, and the two checks below differ just in what stands before it.
    const std::string shared =
        "  \"share_links\": {\n"
        "    \"https://vm.tiktok.com/ZMabc123/\": \"https://www.tiktok.com/@a/video/1\",\n"
        "    \"https://xhslink.com/a/Erp\": \"https://www.xiaohongshu.com/explore/64a1?\\u003c\\u0026\\u003e\"\n"
        "  }\n";
    EXPECT_EQ(encodeState(s), "{\n  \"downloads\": {},\n" + shared + "}");
    // With folders present the order is downloads, content_folders, share_links, and the comma
    // after the folders' closing brace is there because another section follows.
    s.ContentFolders["0a"] = "Cats";
    EXPECT_EQ(encodeState(s),
              "{\n  \"downloads\": {},\n  \"content_folders\": {\n    \"0a\": \"Cats\"\n  },\n" + shared + "}");
    // With the links gone, content_folders is last again and must lose its trailing comma; a comma
    // left there would make the file invalid JSON.
    s.ShareLinks.clear();
    EXPECT_EQ(encodeState(s), "{\n  \"downloads\": {},\n  \"content_folders\": {\n    \"0a\": \"Cats\"\n  }\n}");
}

// A post's publish time follows "updated_at" in its record, and only where it is known:
// a history without any is byte for byte what older versions write.
TEST(EncodeState, APublishTimeComesLastInItsRecordAndOnlyWhereKnown) {
    PersistentState s;
    // The fifth value is the publish time. The next record gives four and so leaves it empty,
    // which is how an unknown time is represented. Its "updated_at" line must then end without a
    // comma, while in this record a comma leads on to "posted_at".
    s.Downloads["https://www.tiktok.com/@a/photo/1"] = {"COMPLETED", "C:\\V\\a-01.jpg", "", "2026-03-15T10:00:00Z",
                                                        "2026-03-14T08:30:00Z"};
    s.Downloads["https://www.tiktok.com/@a/video/2"] = {"FAILED", "", "exit status 1", "2026-03-15T10:00:01Z"};
    EXPECT_EQ(encodeState(s),
              "{\n"
              "  \"downloads\": {\n"
              "    \"https://www.tiktok.com/@a/photo/1\": {\n"
              "      \"status\": \"COMPLETED\",\n"
              "      \"file_path\": \"C:\\\\V\\\\a-01.jpg\",\n"
              "      \"error\": \"\",\n"
              "      \"updated_at\": \"2026-03-15T10:00:00Z\",\n"
              "      \"posted_at\": \"2026-03-14T08:30:00Z\"\n"
              "    },\n"
              "    \"https://www.tiktok.com/@a/video/2\": {\n"
              "      \"status\": \"FAILED\",\n"
              "      \"file_path\": \"\",\n"
              "      \"error\": \"exit status 1\",\n"
              "      \"updated_at\": \"2026-03-15T10:00:01Z\"\n"
              "    }\n"
              "  }\n"
              "}");
    // The first entry is the photo record, as "photo" sorts before "video", and it is the one
    // record with a publish time. Once that is cleared the key must be gone from the whole text,
    // not written with an empty value.
    s.Downloads.begin()->second.PostedAt.clear();
    EXPECT_EQ(encodeState(s).find("posted_at"), std::string::npos);
}

TEST(Decode, WrittenFilesReadBackUnchanged) {
    // Chosen for characters that need escaping: < and > in the first folder, and the doubled
    // backslash that starts a network path in the second. The seventh value is the video format,
    // set to something other than the default "best".
    Config c{"C:\\In <1>", "\\\\srv\\share\\V", 1440, false, "written_permission", true, "compatible"};
    Config back;
    // The decoders return an error that tests true on failure, hence the FALSE checks for success.
    // ASSERT ends the test here, since comparing a half-read result would tell nothing more.
    ASSERT_FALSE(decodeConfig(encodeConfig(c), back));
    EXPECT_EQ(back, c);

    PersistentState s;
    // The error text holds a line break, an & and U+2028, which are all escaped on the way out and
    // must come back as the original characters. The update time "t" is no date: times are stored
    // and read as plain strings.
    s.Downloads["https://www.kwai.com/photo/1"] = {"FAILED", "", "line\nbreak & \u2028", "t"};
    s.ContentFolders[std::string(64, 'a')] = "Cats";
    PersistentState sb;
    ASSERT_FALSE(decodeState(encodeState(s), sb));
    EXPECT_EQ(sb.Downloads, s.Downloads);
    EXPECT_EQ(sb.ContentFolders, s.ContentFolders);
}

// Records with and without a publish time read back as written by either reader, and a
// file an older version wrote reads as records whose publish time is unknown, and is
// written again byte for byte.
TEST(DecodeState, PublishTimesRoundTripAndAnOlderFileReadsWithoutThem) {
    PersistentState s;
    // The three records cover a finished download with a publish time, one without, and a failed
    // one with a time, so the time does not depend on the status.
    s.Downloads["https://www.tiktok.com/@a/photo/1"] = {"COMPLETED", "C:\\V\\a-01.jpg", "", "2026-03-15T10:00:00Z",
                                                        "2026-03-14T08:30:00Z"};
    s.Downloads["https://www.tiktok.com/@a/video/2"] = {"COMPLETED", "C:\\V\\b.mp4", "", "2026-03-15T10:00:01Z"};
    s.Downloads["https://www.tiktok.com/@a/video/3"] = {"FAILED", "", "exit status 1", "2026-03-15T10:00:02Z",
                                                        "2025-12-31T23:59:59Z"};
    // Spelled out by hand rather than encoded, so that it stays fixed if the encoder changes.
    // Otherwise the encoder and the readers could drift together and still agree with each other.
    const std::string older =
        "{\n"
        "  \"downloads\": {\n"
        "    \"https://www.kwai.com/@k/video/1\": {\n"
        "      \"status\": \"COMPLETED\",\n"
        "      \"file_path\": \"C:\\\\V\\\\k.mp4\",\n"
        "      \"error\": \"\",\n"
        "      \"updated_at\": \"2026-01-02T03:04:05Z\"\n"
        "    }\n"
        "  }\n"
        "}";
    PersistentState old;
    old.Downloads["https://www.kwai.com/@k/video/1"] = {"COMPLETED", "C:\\V\\k.mp4", "", "2026-01-02T03:04:05Z", ""};
    // Both pairs deduce to the same type, a string and a state, which the braced list needs. Each
    // text goes through decodeState, which must report that the fast reader took it, and
    // separately through the general decoder. Encoding the result again must give the same bytes.
    for (const auto& [json, want] : {std::pair{encodeState(s), s}, std::pair{older, old}}) {
        PersistentState fast, general;
        // Starts as the answer the test does not want, so the check below passes only if
        // decodeState really sets it.
        bool readFast = false;
        ASSERT_FALSE(decodeState(json, fast, &readFast)) << json;
        EXPECT_TRUE(readFast) << json;
        ASSERT_FALSE(decodeStateGeneral(json, general)) << json;
        EXPECT_EQ(fast.Downloads, want.Downloads) << json;
        EXPECT_EQ(general.Downloads, want.Downloads) << json;
        EXPECT_EQ(encodeState(fast), json);
    }
}

TEST(DecodeConfig, KeysCaseInsensitiveMissingKeepsNullKeepsUnknownIgnored) {
    // Decoding writes over an existing Config, so this is the state each case starts from. The
    // folders and "owned" are recognisable values: a missing or null key must leave them, and a
    // decoder that reset the fields first would lose them.
    Config defaults{"C:\\In", "C:\\Out", 5, true, "owned", false};
    struct Case {
        const char* json;
        Config want;
    } cases[] = {
        {R"({"poll_minutes": 10})", {"C:\\In", "C:\\Out", 10, true, "owned", false}},
        {R"({"POLL_MINUTES": 7, "Schedule_Enabled": true})", {"C:\\In", "C:\\Out", 7, true, "owned", true}},
        // U+212A KELVIN SIGN folds to k, as in any case-insensitive key match.
        {"{\"rights_ac\u212Anowledgment\": \"x\"}", {"C:\\In", "C:\\Out", 5, true, "x", false}},
        {R"({"watch_folder": null, "poll_minutes": null, "delete_processed_txt": null})", defaults},
        {R"({"extra": {"deep": [1, {"a": null}]}, "rights_acknowledgement": 3})", defaults},
        {R"({"poll_minutes": 0, "video_folder": "rel"})", {"C:\\In", "rel", 0, true, "owned", false}},
        {R"({"poll_minutes": -5000})", {"C:\\In", "C:\\Out", -5000, true, "owned", false}},
        {"null", defaults},
        {" {} \n", defaults},
        // The video format: older files have none, and a value this version does not know
        // reads as the default.
        {R"({"video_format": "compatible"})", {"C:\\In", "C:\\Out", 5, true, "owned", false, "compatible"}},
        {R"({"video_format": "av1-only"})", defaults},
        {R"({"video_format": null})", defaults},
    };
    // Decoding checks types, not ranges: 0 and -5000 minutes and the relative folder "rel" are
    // taken as they stand. The key "rights_acknowledgement", with one e more than the real one, is
    // unknown, so its number 3 is skipped instead of being reported as a wrong type. A whole
    // document of null changes nothing and is no error.
    for (const auto& c : cases) {
        Config got = defaults;
        auto err = decodeConfig(c.json, got);
        EXPECT_FALSE(err) << c.json << ": " << err.message();
        EXPECT_EQ(got, c.want) << c.json;
    }
}

// config.json keeps only which kind of sign-in each service has; a file from before
// sign-ins existed reads as signed in nowhere.
TEST(DecodeConfig, SignInKeysRoundTripAndOlderFilesAndUnknownKindsReadAsNotSignedIn) {
    Config c{"C:\\In", "C:\\Out", 5, true, "owned", false};
    // The three values are the kind, the Firefox profile and the changed number. One service gets
    // a kind without a profile, the next a kind with one, and Kwai is left alone, so a mix-up
    // between the services' keys would show in the comparison below.
    c.TikTokSignIn = {"file", "", 1797366907};
    c.XiaohongshuSignIn = {"firefox", "abcd1234.default-release", 1797366000};
    const std::string text = encodeConfig(c);
    Config back{"C:\\In", "C:\\Out", 5, true, "owned", false};
    ASSERT_FALSE(decodeConfig(text, back));
    EXPECT_EQ(back, c);
    EXPECT_EQ(signInOf(back, SignInService::kXiaohongshu).FirefoxProfile, "abcd1234.default-release");
    // An untouched service is written as "none", an empty profile and 0, and must read back equal
    // to a default SignIn.
    EXPECT_EQ(signInOf(back, SignInService::kKwai), SignIn{});

    // Each case is decoded into a default Config, so {} stands for "none", no profile and 0. With
    // a null kind the changed number 12 is still read, as each key is handled by itself. The last
    // case has keys one character too long, "tiktoks_sign_in" and "tiktok_sign_in_", which must
    // count as unknown; matching on just the start of a key would accept them.
    struct Case {
        const char* json;
        SignIn tiktok;
    } cases[] = {
        {R"({"poll_minutes": 5, "video_format": "best"})", {}},
        {R"({"tiktok_sign_in": "chrome"})", {}},
        {R"({"TikTok_Sign_In": "firefox", "tiktok_firefox_profile": "x.default"})", {"firefox", "x.default", 0}},
        {R"({"tiktok_sign_in": null, "tiktok_sign_in_changed": 12})", {"none", "", 12}},
        {R"({"tiktoks_sign_in": "file", "tiktok_sign_in_": "file"})", {}},
    };
    for (const auto& k : cases) {
        Config got;
        EXPECT_FALSE(decodeConfig(k.json, got)) << k.json;
        EXPECT_EQ(got.TikTokSignIn, k.tiktok) << k.json;
    }
    // One wrong type for each of a service's three keys. Unlike an unknown kind such as "chrome",
    // which quietly reads as "none", a value of the wrong JSON type fails the whole decode.
    for (const char* bad :
         {R"({"kwai_sign_in": 1})", R"({"kwai_sign_in_changed": "1"})", R"({"kwai_firefox_profile": false})"}) {
        Config got;
        EXPECT_TRUE(decodeConfig(bad, got)) << bad;
    }
}

// The Files dialog's settings: a file from before them (or with a value this version does
// not know) names and dates files as before and saves nothing beside them.
TEST(DecodeConfig, FileSettingsRoundTripAndOlderFilesKeepTodaysNamesAndSaveNothingBeside) {
    Config c{"C:\\In", "C:\\Out", 5, true, "owned", false};
    // In order: naming choice, template, which time to use, then caption, cover, subtitles and
    // photo post sound. The template's braces, brackets and percent sign must survive unchanged,
    // so storing it neither expands nor checks it.
    c.Files = {"custom", "{date} {title} [{id}] 100%", "publish", true, true, true, true};
    Config back{"C:\\In", "C:\\Out", 5, true, "owned", false};
    ASSERT_FALSE(decodeConfig(encodeConfig(c), back));
    EXPECT_EQ(back, c);

    // An unknown word affects its own field alone: with "title_first" and "modified" both falling
    // back to their defaults, the template "{id}" beside them is still read. The template is also
    // kept when the naming choice is not "custom".
    struct Case {
        const char* json;
        FileSettings want;
    } cases[] = {
        {R"({"poll_minutes": 5, "video_format": "best"})", {}},
        {R"({"file_names": "date_title", "file_time": "publish"})", {"date_title", "", "publish"}},
        {R"({"File_Names": "title_first", "FILE_TIME": "modified", "file_name_template": "{id}"})",
         {"uploader_title", "{id}", "download"}},
        {R"({"save_caption": true, "save_cover": false, "Save_Subtitles": true, "photo_post_sound": true})",
         {"uploader_title", "", "download", true, false, true, true}},
        {R"({"file_names": null, "save_cover": null, "file_name_template": null})", {}},
    };
    for (const auto& k : cases) {
        Config got;
        EXPECT_FALSE(decodeConfig(k.json, got)) << k.json;
        EXPECT_EQ(got.Files, k.want) << k.json;
    }
    // Words where a switch belongs, or numbers and lists where text belongs, are errors and are
    // not converted: neither "yes" nor 1 counts as true.
    for (const char* bad : {R"({"file_names": 1})", R"({"file_name_template": ["{id}"]})", R"({"save_cover": "yes"})",
                            R"({"photo_post_sound": 1})", R"({"file_time": false})"}) {
        Config got;
        EXPECT_TRUE(decodeConfig(bad, got)) << bad;
    }
}

// Each service's network choice: its kind, its address (never a password) and when it
// changed; a kind this version does not know, or a file from before, is Windows' settings.
TEST(DecodeConfig, ProxyKeysRoundTripAndOlderFilesAndUnknownKindsReadAsWindowsSettings) {
    Config c{"C:\\In", "C:\\Out", 5, true, "owned", false};
    // The address carries a user name, a scheme and a port, and must come back as the same text.
    // The two services get different kinds, and TikTok none, so that a value landing in the wrong
    // service's fields is noticed.
    c.XiaohongshuProxy = {"proxy", "socks5h://kim@127.0.0.1:1080", 1797366907};
    c.KwaiProxy = {"none", "", 1797366000};
    Config back{"C:\\In", "C:\\Out", 5, true, "owned", false};
    ASSERT_FALSE(decodeConfig(encodeConfig(c), back));
    EXPECT_EQ(back, c);
    EXPECT_EQ(back.TikTokProxy, ProxySetting{});

    // The default that {} stands for is "system" with an empty address and 0. The unknown kind
    // "pac" ends there too, and a null kind leaves "system" while the changed number 12 beside it
    // is still read.
    struct Case {
        const char* json;
        ProxySetting tiktok;
    } cases[] = {
        {R"({"poll_minutes": 5})", {}},
        {R"({"tiktok_proxy": "pac"})", {}},
        {R"({"TikTok_Proxy": "proxy", "tiktok_proxy_address": "http://127.0.0.1:8080"})",
         {"proxy", "http://127.0.0.1:8080", 0}},
        {R"({"tiktok_proxy": null, "tiktok_proxy_changed": 12})", {"system", "", 12}},
    };
    for (const auto& k : cases) {
        Config got;
        EXPECT_FALSE(decodeConfig(k.json, got)) << k.json;
        EXPECT_EQ(got.TikTokProxy, k.tiktok) << k.json;
    }
    for (const char* bad : {R"({"kwai_proxy": 1})", R"({"kwai_proxy_changed": "1"})", R"({"kwai_proxy_address": 2})"}) {
        Config got;
        EXPECT_TRUE(decodeConfig(bad, got)) << bad;
    }
}

// An empty or blank file is an error, although {} and null are accepted. The minutes must be
// written as a plain integer: 5.0 and 1e2 are refused even though their values are whole. The two
// long numbers lie one step outside the signed 64-bit range on either side, and must fail instead
// of wrapping around. Text after the closing brace fails too, even when it is a second valid
// object.
TEST(DecodeConfig, BrokenOrMistypedFilesAreErrors) {
    const char* cases[] = {
        "",
        "   ",
        "{",
        R"({"poll_minutes": 5} trailing)",
        R"({"poll_minutes": 5}{})",
        R"({"poll_minutes": "5"})",
        R"({"poll_minutes": 7.5})",
        R"({"poll_minutes": 5.0})",
        R"({"poll_minutes": 1e2})",
        R"({"poll_minutes": 9223372036854775808})",
        R"({"poll_minutes": -9223372036854775809})",
        R"({"watch_folder": 3})",
        R"({"delete_processed_txt": "true"})",
        R"({"schedule_enabled": 1})",
        R"({"video_format": true})",
        R"({"rights_acknowledgment": ["owned"]})",
        R"(["owned"])",
        R"("text")",
    };
    for (const char* json : cases) {
        Config c;
        EXPECT_TRUE(decodeConfig(json, c)) << json;
    }
}

TEST(DecodeState, NullClearsMapsEntriesStartFreshAndTypesAreChecked) {
    PersistentState s;
    // Something for the null to remove. In a config a null keeps the old value, but here a null
    // map empties the one already in the state.
    s.Downloads["old"] = {"COMPLETED", "p", "", "t"};
    ASSERT_FALSE(decodeState(R"({"downloads": null, "content_folders": null})", s));
    EXPECT_TRUE(s.Downloads.empty());
    EXPECT_TRUE(s.ContentFolders.empty());

    PersistentState t;
    // Keys match in any case here as well, and the unknown "x" is skipped together with the object
    // inside it. A null entry is not dropped: "b" becomes an empty record and "n" an empty folder
    // name, so both keys exist afterwards.
    ASSERT_FALSE(decodeState(R"({"Downloads": {"a": {"STATUS": "FAILED", "x": {"y": 1}}, "b": null},
                                 "content_folders": {"k": "Cats", "n": null}})",
                             t));
    EXPECT_EQ(t.Downloads.at("a"), (DownloadRecord{"FAILED", "", "", ""}));
    EXPECT_EQ(t.Downloads.at("b"), DownloadRecord{});
    EXPECT_EQ(t.ContentFolders.at("k"), "Cats");
    EXPECT_EQ(t.ContentFolders.at("n"), "");

    // The type is checked at each level: the map, the record in it and the field in the record.
    // The last one is a good object followed by stray text.
    const char* bad[] = {
        R"({"downloads": []})",
        R"({"downloads": {"a": "COMPLETED"}})",
        R"({"downloads": {"a": {"status": 1}}})",
        R"({"content_folders": {"k": 5}})",
        R"({"content_folders": "x"})",
        R"({"downloads": {}} x)",
    };
    for (const char* json : bad) {
        PersistentState u;
        EXPECT_TRUE(decodeState(json, u)) << json;
    }
}

TEST(DecodeState, EveryLayoutOfTheHistoryGivesTheSameRecords) {
    // The history as written is read by a fast reader; any other layout by the general
    // decoder. Both must give the same records, over the same previous state.
    auto rec = [](const char* status, const char* path, const char* error, const char* at) {
        return DownloadRecord{status, path, error, at};
    };
    // Decoding merges into the state it is given. x/0 and "kept" are in none of the files, so they
    // must survive; x/2 is in the written history, so its old record must be replaced.
    PersistentState previous;
    previous.Downloads["https://x/0"] = rec("FAILED", "", "old", "t0");
    previous.Downloads["https://x/2"] = rec("FAILED", "", "old", "t0");
    previous.ContentFolders["kept"] = "Kept";
    previous.ShareLinks["https://xhslink.com/a/Kept"] = "https://x/0";

    PersistentState written;
    // These strings mix characters that the encoder escapes with some that it copies, so the fast
    // reader has to handle both within one value.
    written.Downloads["https://x/1"] = rec("COMPLETED", "C:\\V\\caf\u00e9 <1> & \"q\".mp4", "", "t1");
    written.Downloads["https://x/2"] = rec("FAILED", "", "line\nbreak\t\u2028 \U0001F600 \x7f", "t2");
    written.ContentFolders["cats"] = "Cats \u732b";
    written.ShareLinks["https://vm.tiktok.com/ZMabc123/"] = "https://x/1";
    written.ShareLinks["https://xhslink.com/a/Kept"] = "https://x/2";

    // The expected result of reading the written history, built by hand: the previous state with
    // the file's entries laid over it, key by key.
    PersistentState merged = previous;
    for (const auto& [k, v] : written.Downloads) merged.Downloads[k] = v;
    for (const auto& [k, v] : written.ContentFolders) merged.ContentFolders[k] = v;
    for (const auto& [k, v] : written.ShareLinks) merged.ShareLinks[k] = v;
    // The expected result for the same file without its folders section: a section that is absent
    // leaves the previous folders as they were.
    PersistentState sharedOnly = merged;
    sharedOnly.ContentFolders = previous.ContentFolders;
    // The order of these steps matters. The text without folders has to be encoded while the map
    // is empty, and the folders are put back after that for the "as written" case. They are copied
    // from merged, which also holds "kept", so that one is erased again: it must reach the result
    // from the previous state and not from the file.
    written.ContentFolders.clear();
    const std::string withoutFolders = encodeState(written);
    for (const auto& [k, v] : merged.ContentFolders) written.ContentFolders[k] = v;
    written.ContentFolders.erase("kept");
    PersistentState onlyDownloads = previous;
    onlyDownloads.Downloads["https://x/1"] = rec("COMPLETED", "p", "", "t");

    const char* compact =
        R"({"downloads":{"https://x/1":{"status":"COMPLETED","file_path":"p","error":"","updated_at":"t"}}})";
    // Each case names a layout, its text, the state expected after reading it over the previous
    // one, and which reader should take it. The expected states are worked out apart from either
    // reader, so the two cannot agree on a shared mistake unnoticed.
    struct Case {
        const char* name;
        std::string json;
        PersistentState want;
        bool fast = false;  // read by the fast reader; every other case by the general decoder
    } cases[] = {
        {"as written", encodeState(written), merged, true},
        {"as written, empty maps", R"({"downloads": {}, "content_folders": {}})", previous, true},
        {"compact, without content_folders", compact, onlyDownloads, true},
        {"other white space",
         "\r\n{ \"downloads\" :\t{\"https://x/1\" : {\"status\":\"COMPLETED\" , \"file_path\" "
         ": \"p\",\"error\":\"\",\"updated_at\":\"t\"} } }\n ",
         onlyDownloads, true},
        {"escapes we never write",
         R"({"downloads":{"https://x/1":{"status":"COMPLETED","file_path":"\/\b\f\u00E9\u0000","error":"","updated_at":"t"}}})",
         [&] {
             // The path is set separately because it ends in a zero byte, which the helper's C
             // string arguments cannot carry. Adding '\0' to a std::string does append that byte.
             auto w = previous;
             w.Downloads["https://x/1"] = rec("COMPLETED", "", "", "t");
             w.Downloads["https://x/1"].FilePath = std::string("/\b\f\u00e9") + '\0';
             return w;
         }(),
         true},
        {"a surrogate pair",
         R"({"downloads":{"https://x/1":{"status":"COMPLETED","file_path":"\ud83d\ude00","error":"","updated_at":"t"}}})",
         [&] {
             auto w = previous;
             w.Downloads["https://x/1"] = rec("COMPLETED", "\U0001F600", "", "t");
             return w;
         }()},
        {"links out of order, one twice",
         R"({"downloads":{"https://x/3":{"status":"FAILED"},"https://x/1":{"status":"COMPLETED","file_path":"p","error":"","updated_at":"t"},"https://x/3":{"status":"COMPLETED"}}})",
         [&] {
             // x/3 appears twice, first as FAILED and then as COMPLETED, and the later one wins. A
             // key out of order or repeated is valid JSON but not the written layout, so this goes
             // to the general decoder.
             auto w = onlyDownloads;
             w.Downloads["https://x/3"] = rec("COMPLETED", "", "", "");
             return w;
         }()},
        {"fields in another order, in another case, one unknown",
         R"({"downloads":{"https://x/1":{"updated_at":"t","error":"","File_Path":"p","extra":1,"status":"COMPLETED"}}})",
         onlyDownloads},
        {"content_folders first", R"({"content_folders":{"cats":"Cats"},"downloads":{}})",
         [&] {
             auto w = previous;
             w.ContentFolders["cats"] = "Cats";
             return w;
         }()},
        {"as written, share_links without content_folders", withoutFolders, sharedOnly, true},
        {"share_links before content_folders",
         R"({"downloads":{},"share_links":{"https://s.kw.ai/p/abcd":"https://x/9"},"content_folders":{"c":"C"}})",
         [&] {
             auto w = previous;
             w.ShareLinks["https://s.kw.ai/p/abcd"] = "https://x/9";
             w.ContentFolders["c"] = "C";
             return w;
         }()},
        {"a publish time, compact",
         R"({"downloads":{"https://x/1":{"status":"COMPLETED","file_path":"p","error":"","updated_at":"t","posted_at":"2026-03-14T08:30:00Z"}}})",
         [&] {
             // "posted_at" in its written place, after "updated_at", stays with the fast reader.
             // The cases further down move it, change its case or make it null, and each of those
             // falls to the general decoder with the value still read correctly.
             auto w = onlyDownloads;
             w.Downloads["https://x/1"].PostedAt = "2026-03-14T08:30:00Z";
             return w;
         }(),
         true},
        {"an empty publish time written out",
         R"({"downloads":{"https://x/1":{"status":"COMPLETED","file_path":"p","error":"","updated_at":"t","posted_at":""}}})",
         onlyDownloads, true},
        {"a publish time before updated_at",
         R"({"downloads":{"https://x/1":{"status":"COMPLETED","file_path":"p","error":"","posted_at":"s","updated_at":"t"}}})",
         [&] {
             auto w = onlyDownloads;
             w.Downloads["https://x/1"].PostedAt = "s";
             return w;
         }()},
        {"a publish time in another case",
         R"({"downloads":{"https://x/1":{"status":"COMPLETED","file_path":"p","error":"","updated_at":"t","Posted_At":"s"}}})",
         [&] {
             auto w = onlyDownloads;
             w.Downloads["https://x/1"].PostedAt = "s";
             return w;
         }()},
        {"a publish time null",
         R"({"downloads":{"https://x/1":{"status":"COMPLETED","file_path":"p","error":"","updated_at":"t","posted_at":null}}})",
         onlyDownloads},
        {"share_links null", R"({"downloads":{},"share_links":null})",
         [&] {
             // As with the other maps, null empties the links, while leaving the section out or
             // giving {} keeps the previous ones.
             auto w = previous;
             w.ShareLinks.clear();
             return w;
         }()},
    };
    for (const auto& c : cases) {
        PersistentState got = previous;
        // Set to the opposite of what is expected, so that a decodeState which never wrote the
        // flag would fail the check in every case.
        bool fast = !c.fast;
        auto err = decodeState(c.json, got, &fast);
        EXPECT_FALSE(err) << c.name << ": " << err.message();
        EXPECT_EQ(fast, c.fast) << c.name << ": read by the wrong reader";
        EXPECT_EQ(got.Downloads, c.want.Downloads) << c.name;
        EXPECT_EQ(got.ContentFolders, c.want.ContentFolders) << c.name;
        EXPECT_EQ(got.ShareLinks, c.want.ShareLinks) << c.name;
        // The general decoder gets its own copy of the previous state and must reach the same
        // result for every layout, including those the fast reader takes. That keeps the two
        // readers interchangeable.
        PersistentState general = previous;
        err = decodeStateGeneral(c.json, general);
        EXPECT_FALSE(err) << c.name << ": " << err.message();
        EXPECT_EQ(general.Downloads, c.want.Downloads) << c.name << ": the general decoder";
        EXPECT_EQ(general.ContentFolders, c.want.ContentFolders) << c.name << ": the general decoder";
        EXPECT_EQ(general.ShareLinks, c.want.ShareLinks) << c.name << ": the general decoder";
    }

    // Malformed texts, most of them close to the written layout: a byte that is not UTF-8, a bare
    // control character, half a surrogate pair, an unknown escape, text after the end, a missing
    // brace, wrong types and a trailing comma. The encoder turns bad bytes into U+FFFD, but when
    // reading a file such a byte is an error.
    const char* bad[] = {
        "{\"downloads\":{\"https://x/"
        "1\":{\"status\":\"C\xff\",\"file_path\":\"\",\"error\":\"\",\"updated_at\":\"\"}}}",
        "{\"downloads\":{\"https://x/"
        "1\":{\"status\":\"C\x01\",\"file_path\":\"\",\"error\":\"\",\"updated_at\":\"\"}}}",
        R"({"downloads":{"https://x/1":{"status":"\ud800","file_path":"","error":"","updated_at":""}}})",
        R"({"downloads":{"https://x/1":{"status":"\x","file_path":"","error":"","updated_at":""}}})",
        R"({"downloads":{"https://x/1":{"status":"C","file_path":"","error":"","updated_at":""}}} x)",
        R"({"downloads":{"https://x/1":{"status":"C","file_path":"","error":"","updated_at":""}})",
        R"({"downloads":{},"share_links":{"https://vm.tiktok.com/ZMabc123/":5}})",
        R"({"downloads":{},"share_links":["x"]})",
        R"({"downloads":{"https://x/1":{"status":"C","file_path":"","error":"","updated_at":"","posted_at":5}}})",
        R"({"downloads":{"https://x/1":{"status":"C","file_path":"","error":"","updated_at":"",}}})",
    };
    for (const char* json : bad) {
        PersistentState got = previous;
        EXPECT_TRUE(decodeState(json, got)) << json;
        // The fast reader is also called by itself. It must refuse these texts and leave the
        // downloads as they were: the general decoder reads over the same previous state, so
        // records left behind by an abandoned attempt would end up among its results.
        PersistentState untouched = previous;
        EXPECT_FALSE(readHistoryLayout(json, untouched)) << json;
        EXPECT_EQ(untouched.Downloads, previous.Downloads) << json << ": the fast reader changed the state";
    }
}

}  // namespace
}  // namespace tw
