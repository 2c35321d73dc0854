// Content folder names: sanitising labels, hash suffixes, semantic keys and the
// assignment against the persisted map. Every expected hash was computed outside the
// program (sha256sum over the exact bytes).
#include "engine/folder_names.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sha256.h"

namespace tw {
namespace {

// Non-ASCII text as UTF-8 bytes, so the tables read the same under every compiler.
const std::string kCombiningAcute = "\xCC\x81";
// The one composed character that "e" plus kCombiningAcute becomes under NFC. Rows feed the
// three-byte pair and expect these two bytes back.
const std::string kEAcute = "\xC3\xA9";
const std::string kCapitalEAcute = "\xC3\x89";
const std::string kZeroWidthJoiner = "\xE2\x80\x8D";
const std::string kGrinningFace = "\xF0\x9F\x98\x80";
const std::string kNoBreakSpace = "\xC2\xA0";
const std::string kIdeographicSpace = "\xE3\x80\x80";
// Ten full-width capitals with a plain ASCII space between the two words. The last character's
// bytes are split over both literals, which the compiler joins.
const std::string kStreetFoodFullWidth =
    "\xEF\xBC\xB3\xEF\xBC\xB4\xEF\xBC\xB2\xEF\xBC\xA5\xEF\xBC\xA5\xEF\xBC\xB4 \xEF\xBC\xA6\xEF\xBC\xAF\xEF\xBC\xAF\xEF"
    "\xBC\xA4";
// Six characters of three bytes each, 18 bytes in all, so a byte limit can fall inside a
// character.
const std::string kStreetFoodSix = "\xE8\xA1\x97\xE5\xA4\xB4\xE5\xB0\x8F\xE5\x90\x83\xE5\x90\x88\xE9\x9B\x86";
const std::string kSuperscriptTwo = "\xC2\xB2";
const std::string kRomanNumeralFour = "\xE2\x85\xA3";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The alphabet has 52 letters, so two copies make 104 and the cut leaves 100, well past the folder
// name limit. These constants are initialised in the order written, so kAlphabet must stay above
// this line.
const std::string kHundredLetters = (kAlphabet + kAlphabet).substr(0, 100);

TEST(Sha256, MatchesPublishedDigestsOnThisPlatformsCrypto) {
    struct Case {
        std::string input;
        std::string want;
    };
    // The third input is 56 bytes: with SHA-256's marker byte and eight length bytes it no longer
    // fits one 64-byte block, so the padding spills into a second. The single zero byte shows that
    // input is measured by its size and does not end at a NUL.
    const std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1, '\0'), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256Hex(c.input), c.want) << "input of " << c.input.size() << " bytes";
        // The raw digest is checked by its first byte only, against the first two hex digits read
        // as a number: "ba" must give 186.
        EXPECT_EQ(sha256(c.input)[0], std::stoul(c.want.substr(0, 2), nullptr, 16));
    }
}

// A file hashed as it arrives must give the digest of the whole file, wherever the pieces
// happen to end: across SHA-256's 64-byte blocks, one byte at a time, or after a move.
TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    struct Case {
        std::string input;
        // The most bytes handed to one update call; the last piece may be shorter. It must be
        // above zero, or the loops below would never use up a non-empty input.
        size_t piece;
        std::string want;
    };
    // With pieces of 63, 7937 of them (500031 bytes) go in before the move, which leaves 63 bytes
    // in an unfinished block at that moment. Pieces of 64 end on a block boundary each time, and
    // 65537 spans many blocks plus one byte.
    const std::vector<Case> cases = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 55,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), 63, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(1000000, 'a'), 64, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(1000000, 'a'), 65537, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        Sha256 first;
        std::string_view rest = c.input;
        // Half of the pieces go to the hash before it is moved, the rest after.
        while (rest.size() > c.input.size() / 2) {
            first.update(rest.substr(0, c.piece));
            // substr shortens a piece that runs past the end by itself, but remove_prefix must not
            // be given more than the view holds, hence the min.
            rest.remove_prefix(std::min(c.piece, rest.size()));
        }
        // Buffered bytes and the running length have to travel with the move: "abc" in single
        // bytes has two bytes in by now and one to come. An empty input skips both loops, so here
        // a hash without any update is moved and finished.
        Sha256 moved(std::move(first));
        while (!rest.empty()) {
            moved.update(rest.substr(0, c.piece));
            rest.remove_prefix(std::min(c.piece, rest.size()));
        }
        EXPECT_EQ(hexDigest(moved.finish()), c.want) << c.input.size() << " bytes in pieces of " << c.piece;
    }
}

TEST(ContentFolderName, SanitisesLabelsIntoShortWindowsSafeNames) {
    struct Case {
        std::string label;
        std::string want;
    };
    // The hyphen rows fit one rule: a character that is not allowed becomes a hyphen unless the
    // name already ends in one, while a hyphen from the label is kept. So "a - b" grows as "a-",
    // "a--", "a--b", but "a- b" stays at one hyphen. Hyphens and underscores are trimmed at both
    // ends and kept inside. The invalid byte and "b" are separate literals because "\xFFb" would
    // be read as one longer hex escape.
    const std::vector<Case> cases = {
        {"Cats & Dogs!", "Cats-Dogs"},
        {"a -b", "a--b"},
        {"a - b", "a--b"},
        {"a- b", "a-b"},
        {"Vol.2", "Vol-2"},
        {"--draft--", "draft"},
        {"__draft__", "draft"},
        {"snake_case name", "snake_case-name"},
        {kGrinningFace + " cats", "cats"},
        {kGrinningFace + "cats", "cats"},
        {"a" + kZeroWidthJoiner + "b", "a-b"},
        {"tab\there\nand" + kNoBreakSpace + "nbsp", "tab-here-and-nbsp"},
        {"  " + kIdeographicSpace + "Street food " + kIdeographicSpace, "Street-food"},
        // Composed first, so the accent stays with its letter.
        {"Cafe" + kCombiningAcute, "Caf" + kEAcute},
        // A mark with nothing written before it is dropped; after a hyphen it stays.
        {kCombiningAcute + "x", "x"},
        {"a-" + kCombiningAcute, "a-" + kCombiningAcute},
        {"x" + kSuperscriptTwo + kRomanNumeralFour, "x" + kSuperscriptTwo + kRomanNumeralFour},
        {kStreetFoodSix, kStreetFoodSix},
        // An invalid byte counts as a replaced character, not as a letter.
        {"a\xFF"
         "b",
         "a-b"},
        // Device names get "_" in front; near misses do not.
        {"CON", "_CON"},
        {"con", "_con"},
        {"Com1", "_Com1"},
        {"LPT9", "_LPT9"},
        {"nul!", "_nul"},
        {"COM0", "COM0"},
        {"LPT10", "LPT10"},
        {"CONSOLE", "CONSOLE"},
        {"CON.txt", "CON-txt"},
        // Nothing usable left: "content-" and the short hash of the trimmed label.
        {"", "content-e3b0c442"},
        {"  ", "content-e3b0c442"},
        {"!!!", "content-e84c538e"},
        {" !!! ", "content-e84c538e"},
        // Too long: cut at 71 bytes on a character boundary, then the label's hash.
        {kHundredLetters, kHundredLetters.substr(0, 71) + "-0c044ac1"},
        {repeat(kStreetFoodSix, 5), repeat(kStreetFoodSix, 3) + kStreetFoodSix.substr(0, 15) + "-c0aba812"},
        {std::string(80, 'x'), std::string(80, 'x')},
    };
    for (const auto& c : cases) {
        // On the second pass "_CON" loses its underscore to trimming, is a device name again and
        // gets the underscore back, so the name settles.
        std::string got = contentFolderName(c.label);
        EXPECT_EQ(got, c.want) << "label: " << c.label;
        // The limit counts bytes, not characters: at most 71 bytes, a hyphen and eight hex digits
        // make 80. Five copies of the six characters are 90 bytes; byte 71 falls inside the 24th
        // character, so 69 bytes stay and the name ends up at 78.
        EXPECT_LE(got.size(), kMaxContentFolderNameBytes) << "label: " << c.label;
        // Every produced name must survive being used as a label again, or a persisted
        // name would be thrown away as non-canonical on the next pass.
        EXPECT_EQ(contentFolderName(got), got) << "label: " << c.label;
    }
    // basicContentFolderName is the sanitising step alone. It has neither the "content-" fallback
    // nor the length limit, so a caller must expect an empty or an overlong result.
    EXPECT_EQ(basicContentFolderName("!!!"), "");
    EXPECT_EQ(basicContentFolderName(kHundredLetters), kHundredLetters);
}

TEST(IsWindowsDeviceName, MatchesOnlyExactReservedNamesInAnyCase) {
    struct Case {
        std::string name;
        bool want;
    };
    // The whole name has to match, so an extension or a space on either side makes it an ordinary
    // name here. The digit runs from 1 to 9; 0 and two-digit numbers do not count.
    const std::vector<Case> cases = {
        {"CON", true},   {"prn", true},    {"Aux", true},
        {"nUl", true},   {"COM1", true},   {"com9", true},
        {"LPT1", true},  {"lpt9", true},   {"COM0", false},
        {"LPT0", false}, {"COM10", false}, {"CON.txt", false},
        {"CON ", false}, {" CON", false},  {"CONSOLE", false},
        {"CO", false},   {"", false},      {"COM" + kSuperscriptTwo, false},  // only ASCII digits count
    };
    for (const auto& c : cases) EXPECT_EQ(isWindowsDeviceName(c.name), c.want) << c.name;
}

TEST(TruncateUTF8, KeepsTheLongestPrefixThatEndsOnACharacterBoundary) {
    struct Case {
        std::string text;
        // A negative limit acts like 0 and gives an empty string.
        int maxBytes;
        std::string want;
    };
    // A limit inside a character moves back to that character's start: 7 bytes of two four-byte
    // characters keep 4, and 3 bytes of one keep none. In the last row E5 A4 begins a three-byte
    // character that "b" breaks off, so E5 counts as a character of its own and is kept.
    const std::vector<Case> cases = {
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 2, "ab"},
        {"abc", 0, ""},
        {"abc", -5, ""},
        {"", 4, ""},
        {"a" + kEAcute, 2, "a"},
        {"a" + kEAcute, 3, "a" + kEAcute},
        {kGrinningFace + kGrinningFace, 7, kGrinningFace},
        {kGrinningFace, 3, ""},
        // Stray bytes are characters of their own and may be cut between.
        {"a\x80\x80\x80\x80", 3, "a\x80\x80"},
        {"\xE5\xA4"
         "b",
         1, "\xE5"},
    };
    for (const auto& c : cases) EXPECT_EQ(truncateUTF8(c.text, c.maxBytes), c.want) << c.text << " / " << c.maxBytes;
}

TEST(AddContentHash, CutsTrimsAndAppendsTheHashOfTheTrimmedNFCText) {
    struct Case {
        std::string name;
        // This is only hashed; the readable part of the result comes from `name`.
        std::string text;
        std::string want;
    };
    // Hyphen and hash take nine of the 80 bytes, so a name longer than 71 is cut. Seventy letters
    // plus "-zzz" are 74 bytes: the cut keeps the letters and the hyphen, trimming drops that
    // hyphen, and the result has 79 bytes instead of a double hyphen. A name that trims to
    // nothing, such as "---", is replaced by "content".
    const std::vector<Case> cases = {
        {"Cats", "Cats?", "Cats-bd1f9b78"},
        {"Cats", "  Cats?\t", "Cats-bd1f9b78"},
        {"---", "!!!", "content-e84c538e"},
        {"", "", "content-e3b0c442"},
        {"x", "Cafe" + kCombiningAcute, "x-73473dcc"},
        // The cut lands right after a hyphen, which is then trimmed.
        {std::string(70, 'a') + "-zzz", "x", std::string(70, 'a') + "-2d711642"},
        {kHundredLetters, "x", kHundredLetters.substr(0, 71) + "-2d711642"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addContentHash(c.name, c.text), c.want) << c.name << " / " << c.text;
    }
    // The short hash is the first eight hex digits of the digest. Unlike the semantic key it keeps
    // letter case: "Cats?" gives bd1f9b78, while its key starts with 4dee0e47. The ideographic
    // space is trimmed like an ASCII one, so this equals the hash in the "x" row above.
    EXPECT_EQ(shortContentHash(" Cafe" + kCombiningAcute + kIdeographicSpace), "73473dcc");
}

TEST(SemanticContent, LabelsDifferingInCaseWidthOrSpacingShareOneKey) {
    const std::string kStreetFoodKey = "674a7c8629596efb22bb75de32e70d0ea28a8287d69c45406d69f79f278bc944";
    // The ends are trimmed, and each inner run of spaces, tabs or wide spaces counts as one space.
    // The full-width row also needs its letters narrowed before they are lower-cased.
    const std::vector<std::string> sameLabel = {
        "street food",
        "Street Food",
        "STREET FOOD",
        "  Street \t  food\n",
        "street" + kIdeographicSpace + kNoBreakSpace + "food",
        kStreetFoodFullWidth,
    };
    for (const auto& label : sameLabel) {
        EXPECT_EQ(semanticContentLabel(label), "street food") << label;
        EXPECT_EQ(semanticContentKey(label), kStreetFoodKey) << label;
    }
    // Different words stay different labels.
    EXPECT_EQ(semanticContentLabel("streetfood"), "streetfood");
    // Punctuation stays in the semantic label. That is why "Cats!" and "Cats?" have separate keys
    // although both sanitise to "Cats".
    EXPECT_EQ(semanticContentKey("Cats?"), "4dee0e47092a2a792c6becea4b1a85f2d9e2e1ea7c56ecb9893e0d1de928a7a7");
    EXPECT_EQ(semanticContentLabel("Cafe" + kCombiningAcute), "caf" + kEAcute);
}

// Semantic keys of the labels used below, from sha256sum of the lower-cased labels.
const std::string kKeyCatsBang = "bee4abce00840fcd65ef4f1a8bd9f857522467b145f216819d473b95d1e4380b";
const std::string kKeyCatsQuestion = "4dee0e47092a2a792c6becea4b1a85f2d9e2e1ea7c56ecb9893e0d1de928a7a7";
const std::string kKeyCats = "d936608baaacc6b762c14b0c356026fba3b84e77d5b22e86f2fc29d3da09c675";
const std::string kKeyDogs = "23bcd2d83d4c0f270640ec65cbeb61a1784856255c3c98dd25ec340453458348";
const std::string kKeyStreetFood = "674a7c8629596efb22bb75de32e70d0ea28a8287d69c45406d69f79f278bc944";
const std::string kKeyEte = "bd010c64132bf5cae8aea89f6762515727dcf68a5dd1de813c87f50a16c4513c";
// The digest of no bytes at all: an empty label has a key like any other.
const std::string kKeyEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Keys of labels that no manifest below uses.
const std::string kKeyA(64, 'a');
const std::string kKeyB(64, 'b');
const std::string kKeyC(64, 'c');
// Upper-case hex digits make a valid key too, and the entry comes back with its key unchanged.
const std::string kKeyUpper(64, 'F');

using FolderMap = std::map<std::string, std::string>;

TEST(AssignContentFolderNames, KeepsPersistedNamesAndSeparatesCollidingLabels) {
    struct Case {
        const char* what;
        // False passes a null pointer instead of an empty map; either way no name is reserved yet.
        bool hasPersisted;
        FolderMap persisted;
        std::vector<std::string> labels;
        std::vector<std::string> wantFolders;
        // The full map to persist next. Valid old entries that no label uses stay in it, because
        // their names still block others.
        FolderMap wantMap;
    };
    // A label gets the persisted name for its key, else its sanitised name, else that name with
    // the label's hash, else a hash of the numbered semantic label. Taken names are compared
    // without regard to letter case, so a kept "CATS" pushes "cats" to "cats-d936608b". In the row
    // of invalid entries, keys fail by length or by the digit "g", and names by a space, by 81
    // bytes, as a device name or as empty, which leaves "Cats" and "Dogs" free.
    const std::vector<Case> cases = {
        {"no history and no files", false, {}, {}, {}, {}},
        {"names clash only by punctuation: the later label gets its hash",
         false,
         {},
         {"Cats!", "Cats?"},
         {"Cats", "Cats-bd1f9b78"},
         {{kKeyCatsBang, "Cats"}, {kKeyCatsQuestion, "Cats-bd1f9b78"}}},
        {"one semantic label in two spellings shares the first one's folder",
         true,
         {},
         {"  Street \t Food ", kStreetFoodFullWidth, "street food"},
         {"Street-Food", "Street-Food", "Street-Food"},
         {{kKeyStreetFood, "Street-Food"}}},
        {"an empty label still gets a folder",
         false,
         {},
         {""},
         {"content-e3b0c442"},
         {{kKeyEmpty, "content-e3b0c442"}}},
        {"a persisted name stays even when the rules would now name the label differently",
         true,
         {{kKeyCatsBang, "Old-Cats"}},
         {"CATS!"},
         {"Old-Cats"},
         {{kKeyCatsBang, "Old-Cats"}}},
        {"a persisted name held by another label blocks the same name in other letter case",
         true,
         {{kKeyA, "cats"}},
         {"Cats"},
         {"Cats-ec05d70c"},
         {{kKeyA, "cats"}, {kKeyCats, "Cats-ec05d70c"}}},
        {"letter case is compared the Unicode way",
         true,
         {{kKeyA, kCapitalEAcute + "T" + kCapitalEAcute}},
         {kEAcute + "t" + kEAcute},
         {kEAcute + "t" + kEAcute + "-bd010c64"},
         {{kKeyA, kCapitalEAcute + "T" + kCapitalEAcute}, {kKeyEte, kEAcute + "t" + kEAcute + "-bd010c64"}}},
        {"when the hashed name is taken too, the numbered semantic label is hashed",
         true,
         {{kKeyA, "Cats"}, {kKeyB, "Cats-bd1f9b78"}},
         {"Cats?"},
         {"Cats-48cff8e9"},
         {{kKeyA, "Cats"}, {kKeyB, "Cats-bd1f9b78"}, {kKeyCatsQuestion, "Cats-48cff8e9"}}},
        {"invalid persisted entries are dropped and reserve nothing",
         true,
         {{std::string(63, 'a'), "Cats"},
          {std::string(63, 'a') + "g", "Dogs"},
          {kKeyA, "has space"},
          {kKeyB, std::string(81, 'x')},
          {kKeyC, "CON"},
          {std::string(64, '0'), ""},
          {std::string(65, '1'), "Other"},
          {kKeyUpper, "Upper-Hex-Key"}},
         {"Cats", "Dogs"},
         {"Cats", "Dogs"},
         {{kKeyUpper, "Upper-Hex-Key"}, {kKeyCats, "Cats"}, {kKeyDogs, "Dogs"}}},
        {"of two colliding persisted entries the smaller key wins",
         true,
         {{kKeyB, "Cats"}, {kKeyA, "CATS"}},
         {"cats"},
         {"cats-d936608b"},
         {{kKeyA, "CATS"}, {kKeyCats, "cats-d936608b"}}},
    };
    for (const auto& c : cases) {
        std::vector<txtManifest> manifests;
        for (const auto& label : c.labels) manifests.push_back({"C:\\inbox\\x.txt", label, "", {}});
        // Results come back two ways: folder names are written into the manifests, and the map is
        // returned. Manifest order matters, since the first label to claim a name keeps it plain:
        // "Cats!" gets "Cats" and the later "Cats?" gets the hash.
        FolderMap got = assignContentFolderNames(manifests, c.hasPersisted ? &c.persisted : nullptr);
        std::vector<std::string> folders;
        for (const auto& m : manifests) folders.push_back(m.FolderName);
        EXPECT_EQ(folders, c.wantFolders) << c.what;
        EXPECT_EQ(got, c.wantMap) << c.what;
    }
}

TEST(AssignContentFolderNames, ReplacesRawLabelByItsTrimmedNFCForm) {
    std::vector<txtManifest> manifests = {{"C:\\inbox\\a.txt",
                                           kIdeographicSpace + " Cafe" + kCombiningAcute + "  Bar\t",
                                           "",
                                           {"https://www.tiktok.com/@owner/video/123"}}};
    auto got = assignContentFolderNames(manifests, nullptr);
    // Only the outer whitespace goes; the two inner spaces stay in the raw label, though they
    // become a single hyphen in the folder name.
    EXPECT_EQ(manifests[0].RawLabel, "Caf" + kEAcute + "  Bar");
    EXPECT_EQ(manifests[0].FolderName, "Caf" + kEAcute + "-Bar");
    EXPECT_EQ(manifests[0].Path, "C:\\inbox\\a.txt");
    EXPECT_EQ(manifests[0].Links, std::vector<std::string>{"https://www.tiktok.com/@owner/video/123"});
    // The key belongs to the semantic label, lower-cased and with the inner spaces merged, not to
    // the raw label kept in the manifest.
    EXPECT_EQ(
        got,
        (FolderMap{{"77c27f218ef2e6654d9bff5b9464a291f8acf8b288423ec55755d5d740df190b", "Caf" + kEAcute + "-Bar"}}));
}

}  // namespace
}  // namespace tw
