/*
 * Tests the built-in asset table: its compressed entries and exact lookup, request resolution with
 * its fallbacks and percent-decoding, the Content-Security-Policy that HTML pages get with hash
 * sources merged in, content types by extension, and the packer tool that writes the table's
 * source. Hand-built AssetTable instances reuse the compressed bytes of built-in entries, so
 * fallbacks can be tested without packing anything. Every served body is compared with the
 * matching file in the frontend folder. The packer tests work on a temporary copy of that folder,
 * so the folder itself is never changed.
 */
#include "tovik/config/asset_table.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "digest.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using tovik::config::AssetTable;
using tovik::config::builtin_assets;
using tovik::config::PolicyHash;
using tovik::config::PolicyHashKind;
using tovik::config::splash_script_hash;
using tovik::testing::read_file;

// The frontend files whose bytes every lookup and every resolved body must reproduce.
const fs::path k_dist = fs::path(TOVIK_SOURCE_DIR) / "dist";
// A policy with no hash sources, so each test can see exactly where a hash was inserted.
constexpr std::string_view kBasePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src "
    "tovik: http://ipc.localhost";

// Truncates and writes in binary mode, so a file changed by one byte differs from the original in
// that byte only.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Exact-path search of the built-in entries. On a miss it records a test failure but still returns
// the first entry, so the caller holds a valid reference and the test keeps running.
const tovik::config::AssetEntry& entry(std::string_view path) {
  for (const auto& e : builtin_assets().entries()) {
    if (e.path == path) return e;
  }
  ADD_FAILURE() << "no entry " << path;
  return builtin_assets().entries().front();
}

TEST(BuiltinAssets, HoldsTheFrontendFilesInTableOrder) {
  // The built-in table's order; the table paths are these names with a leading slash.
  const char* const expected[] = {"tovik-icon.png", "index.html", "splash.js", "splash.css"};
  const auto entries = builtin_assets().entries();
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].path, std::string("/") + expected[i]);
    const std::string original = read_file(k_dist / expected[i]);
    // Stored compressed, and every lookup gives back exactly the file.
    EXPECT_NE(entries[i].data.size(), original.size()) << expected[i];
    EXPECT_EQ(builtin_assets().lookup(entries[i].path), original) << expected[i];
  }
}

TEST(BuiltinAssets, ScriptHashIsTheDigestOfTheScriptFile) {
  const std::string script = read_file(k_dist / "splash.js");
  EXPECT_EQ(splash_script_hash, tovik::tools::csp_sha256_source(script));
  // 8 characters for "'sha256-", 44 for the Base64 of a 32-byte digest, 1 for the closing quote:
  // 53.
  EXPECT_EQ(splash_script_hash.size(), 53u);
  // The 32-byte digest leaves 2 bytes over after groups of 3, so its Base64 ends in one '=' before
  // the quote.
  EXPECT_TRUE(splash_script_hash.starts_with("'sha256-"));
  EXPECT_TRUE(splash_script_hash.ends_with("='"));
}

TEST(BuiltinAssets, HashSourcesAreTheScriptHashForEveryPage) {
  // A single script hash applies to every path, even one that is not in the table.
  const std::vector<PolicyHash> expected = {
      {PolicyHashKind::script, std::string(splash_script_hash)}};
  EXPECT_EQ(builtin_assets().hash_sources("/index.html"), expected);
  EXPECT_EQ(builtin_assets().hash_sources("/other.html"), expected);
}

TEST(BuiltinAssets, LookupMatchesPathsExactly) {
  // Unlike resolve_request, lookup applies no fallback: a different case, a missing leading slash,
  // a trailing slash, a shorter extension and the empty string all miss.
  for (const char* path : {"/Index.html", "index.html", "/index.html/", "/index.htm", ""}) {
    EXPECT_FALSE(builtin_assets().lookup(path).has_value()) << path;
  }
}

TEST(ResolveRequest, AppliesTheFallbacks) {
  // One request, the table path it must resolve to, and the content type of that entry.
  struct Case {
    const char* request;
    const char* served;
    const char* content_type;
  };
  // From the rows: an empty path or "/" gives the index; a missing leading slash is added; ".html"
  // is tried after the bare name; the query or fragment is cut at whichever of '?' or '#' comes
  // first; escapes are decoded, "%2F" included; one trailing slash is dropped but not two; a bad
  // escape or a different case falls through to "/index.html".
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"/splash.css", "/splash.css", "text/css"},
      {"/splash.js", "/splash.js", "text/javascript"},
      {"/tovik-icon.png", "/tovik-icon.png", "image/png"},
      {"/missing", "/index.html", "text/html"},
      {"/Splash.css", "/index.html", "text/html"},
      {"/splash.css?v=2#top", "/splash.css", "text/css"},
      {"/splash.css#top?v=2", "/splash.css", "text/css"},
      {"/splash%2Ecss", "/splash.css", "text/css"},
      {"/splash.css/", "/splash.css", "text/css"},
      {"/splash.css//", "/index.html", "text/html"},
      {"%2Fsplash.css", "/splash.css", "text/css"},
      {"/%zzsplash.css", "/index.html", "text/html"},
      // Both ends of each hex digit range decode; the characters just outside them do not,
      // so the page falls back to the index.
      {"/s%70lash.css", "/splash.css", "text/css"},
      {"/tov%69k-icon.png", "/tovik-icon.png", "image/png"},
      {"/splash.%6as", "/splash.js", "text/javascript"},
      {"/splash.%6As", "/splash.js", "text/javascript"},
      {"/t%6fvik-icon.png", "/tovik-icon.png", "image/png"},
      {"/t%6Fvik-icon.png", "/tovik-icon.png", "image/png"},
      {"/splash.%6:s", "/index.html", "text/html"},
      {"/tov%6`k-icon.png", "/index.html", "text/html"},
      {"/tov%6@k-icon.png", "/index.html", "text/html"},
      {"/s%6glash.css", "/index.html", "text/html"},
      {"/s%6Glash.css", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    const auto response = builtin_assets().resolve_request(c.request);
    ASSERT_TRUE(response.has_value()) << c.request;
    EXPECT_EQ(response->table_path, c.served) << c.request;
    EXPECT_EQ(response->content_type, c.content_type) << c.request;
    // served + 1 skips the leading slash to name the file in the frontend folder.
    EXPECT_EQ(response->body, read_file(k_dist / (c.served + 1))) << c.request;
  }
}

TEST(ResolveRequest, TriesIndexBelowAFolder) {
  const auto& page = entry("/index.html");
  // The root index holds the stylesheet's bytes, so "/docs/index.html" winning shows the folder's
  // own index is tried before the general fallback.
  const AssetTable table(
      {{"/docs/index.html", page.data}, {"/index.html", entry("/splash.css").data}}, {}, {});
  const auto response = table.resolve_request("/docs/");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->table_path, "/docs/index.html");
}

TEST(ResolveRequest, EntryThatDoesNotDecompressCountsAsAbsent) {
  const auto& page = entry("/index.html");
  const auto& style = entry("/splash.css");
  // A valid compressed stream followed by one extra zero byte.
  std::vector<std::uint8_t> trailing(page.data.begin(), page.data.end());
  trailing.push_back(0);
  // Three ways to fail: the stream cut by 4 bytes, three 0xff bytes that are no stream, and a
  // stream with trailing data.
  const AssetTable table(
      {{"/cut", style.data.first(style.data.size() - 4)},
       {"/cut.html", page.data},
       {"/garbage", std::span(reinterpret_cast<const std::uint8_t*>("\xff\xff\xff"), 3)},
       {"/trailing", trailing},
       {"/index.html", style.data}},
      {}, {});
  EXPECT_FALSE(table.lookup("/cut").has_value());
  EXPECT_FALSE(table.lookup("/garbage").has_value());
  EXPECT_FALSE(table.lookup("/trailing").has_value());

  // The next fallback is served instead.
  EXPECT_EQ(table.resolve_request("/cut")->table_path, "/cut.html");
  EXPECT_EQ(table.resolve_request("/garbage")->table_path, "/index.html");
}

TEST(ResolveRequest, TableWithoutIndexCanAnswerNothing) {
  // With no "/index.html" there is no last fallback, so an unknown path yields no response at all.
  const AssetTable table({{"/a.css", entry("/splash.css").data}}, {}, {});
  EXPECT_FALSE(table.resolve_request("/missing").has_value());
  EXPECT_EQ(table.resolve_request("/a.css")->table_path, "/a.css");
}

TEST(ContentSecurityPolicy, HtmlPagesGetTheScriptHashBesideSelf) {
  // Only script-src changes: the hash follows 'self' and every other directive stays as given.
  const std::string expected = "default-src 'self'; script-src 'self' " +
                               std::string(splash_script_hash) +
                               "; style-src 'self'; img-src 'self'; connect-src tovik: "
                               "http://ipc.localhost";
  EXPECT_EQ(builtin_assets().content_security_policy_for("/index.html", kBasePolicy), expected);
  // A fallback that serves the page serves it with the same policy.
  const auto response = builtin_assets().resolve_request("/missing");
  ASSERT_TRUE(response.has_value());
  // The policy is chosen by the table path served, not by the path requested.
  EXPECT_EQ(builtin_assets().content_security_policy_for(response->table_path, kBasePolicy),
            expected);
}

TEST(ContentSecurityPolicy, OtherFilesGetNone) {
  // Only ".html" table paths get a policy: stylesheet, script, image and an ".htm" name all get
  // nullopt.
  for (const char* path : {"/splash.css", "/splash.js", "/tovik-icon.png", "/index.htm"}) {
    EXPECT_FALSE(builtin_assets().content_security_policy_for(path, kBasePolicy).has_value())
        << path;
  }
}

TEST(ContentSecurityPolicy, PageHashesFollowTheGlobalOnes) {
  // The arguments are the entries, the hashes for every page, and the hashes per page; the table
  // has no entries at all here.
  const AssetTable table(
      {}, {{PolicyHashKind::script, "'sha256-g'"}},
      {{"/a.html",
        {{PolicyHashKind::style, "'sha256-s'"}, {PolicyHashKind::script, "'sha256-p'"}}}});
  // Global hashes come before page hashes within a directive, and a style hash goes into
  // style-src.
  EXPECT_EQ(table.content_security_policy_for("/a.html", kBasePolicy),
            "default-src 'self'; script-src 'self' 'sha256-g' 'sha256-p'; style-src 'self' "
            "'sha256-s'; img-src 'self'; connect-src tovik: http://ipc.localhost");
  // A page with no hashes of its own gets the global ones alone, merged into whatever policy is
  // passed in.
  EXPECT_EQ(table.content_security_policy_for("/b.html", "script-src 'self'"),
            "script-src 'self' 'sha256-g'");
}

TEST(AddPolicyHashes, MissingDirectiveStartsFromDefaultSrc) {
  const PolicyHash hashes[] = {{PolicyHashKind::style, "'sha256-s'"}};
  // A missing style-src is appended as a new directive that copies default-src's sources and then
  // adds the hash; the trailing ';' in the input leaves no empty directive.
  EXPECT_EQ(tovik::config::add_policy_hashes("default-src 'self' data:; img-src 'self';", hashes),
            "default-src 'self' data:; img-src 'self'; style-src 'self' data: 'sha256-s'");
  // Without default-src as well, the new directive holds the hash alone.
  EXPECT_EQ(tovik::config::add_policy_hashes("img-src 'self'", hashes),
            "img-src 'self'; style-src 'sha256-s'");
}

// Browsers read directive names without regard to ASCII case and end them at any ASCII
// white space; a hash that lands in a second directive of the same name is ignored.
TEST(AddPolicyHashes, FindsTheDirectiveAsABrowserReadsIt) {
  struct Case {
    const char* name;
    PolicyHashKind kind;
    std::string policy;
    std::string expected;
  };
  // The output is written back from parsed directives: " Style-src\r'self' ;" loses its leading
  // space and its empty last directive. A directive built from default-src reuses the white space
  // that followed that name, hence "script-src\t'self'".
  const Case cases[] = {
      {"mixed case", PolicyHashKind::script, "Script-Src 'self'", "Script-Src 'self' 'sha256-h'"},
      {"upper case", PolicyHashKind::style, "SCRIPT-SRC 'self'; STYLE-SRC 'self'",
       "SCRIPT-SRC 'self'; STYLE-SRC 'self' 'sha256-h'"},
      {"tab", PolicyHashKind::script, "script-src\t'self'", "script-src\t'self' 'sha256-h'"},
      {"line feed", PolicyHashKind::script, "script-src\n'self'", "script-src\n'self' 'sha256-h'"},
      {"form feed", PolicyHashKind::script, "script-src\f'self'", "script-src\f'self' 'sha256-h'"},
      {"carriage return", PolicyHashKind::style, " Style-src\r'self' ;",
       "Style-src\r'self' 'sha256-h'"},
      {"name alone", PolicyHashKind::script, "Script-Src", "Script-Src 'sha256-h'"},
      {"first of two", PolicyHashKind::script, "script-src 'self'; Script-Src 'none'",
       "script-src 'self' 'sha256-h'; Script-Src 'none'"},
      {"fallback in another case", PolicyHashKind::script, "Default-Src\t'self'",
       "Default-Src\t'self'; script-src\t'self' 'sha256-h'"},
      {"fallback in capitals", PolicyHashKind::script, "DEFAULT-SRC 'self'",
       "DEFAULT-SRC 'self'; script-src 'self' 'sha256-h'"},
      // A name that merely begins or ends the wanted one is another directive, and so is
      // one that a non-ASCII space would cut short.
      {"longer name", PolicyHashKind::script, "script-src-elem 'self'",
       "script-src-elem 'self'; script-src 'sha256-h'"},
      {"shorter name", PolicyHashKind::script, "script 'none'; script-src 'self'",
       "script 'none'; script-src 'self' 'sha256-h'"},
      {"one letter short", PolicyHashKind::style, "style-sr 'none'",
       "style-sr 'none'; style-src 'sha256-h'"},
      {"shorter fallback name", PolicyHashKind::script, "default 'none'",
       "default 'none'; script-src 'sha256-h'"},
      {"name ending the wanted one", PolicyHashKind::style, "src 'none'; Style-Src 'self'",
       "src 'none'; Style-Src 'self' 'sha256-h'"},
      {"no-break space", PolicyHashKind::script, "script-src\u00A0'self'",
       "script-src\u00A0'self'; script-src 'sha256-h'"},
  };
  for (const Case& c : cases) {
    const PolicyHash hashes[] = {{c.kind, "'sha256-h'"}};
    EXPECT_EQ(tovik::config::add_policy_hashes(c.policy, hashes), c.expected) << c.name;
  }
}

TEST(ContentType, FollowsTheExtension) {
  // The type comes from the extension of the last path segment, so "/dir.png/file" has none.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.css", "text/css"},
      {"/x.js", "text/javascript"},
      {"/i.png", "image/png"},
      {"/i.svg", "image/svg+xml"},
      {"/noext", "application/octet-stream"},
      {"/dir.png/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    EXPECT_EQ(tovik::config::content_type_for(path), type) << path;
  }
}

// Runs the packer on a copy of the frontend folder and returns the hash it wrote.
class Packer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, which is why it is given the string's own buffer.
    std::string pattern = (fs::temp_directory_path() / "tovik-pack-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::copy(k_dist, dir_ / "dist");
  }
  void TearDown() override { fs::remove_all(dir_); }

  int run() {
    // Each path is wrapped in single quotes so the shell does not split one that holds spaces; the
    // arguments are the input folder and then the output file.
    const std::string command = std::string("'") + TOVIK_PACK_ASSETS + "' '" +
                                (dir_ / "dist").string() + "' '" + output().string() + "'";
    // The shell's status word: zero only when the packer exited with zero.
    return std::system(command.c_str());
  }
  fs::path output() const { return dir_ / "table.cpp"; }
  // Reads the string literal assigned to splash_script_hash in the generated source. Returns empty
  // when the key is absent, so a comparison with a real hash fails instead of throwing.
  std::string written_hash() {
    const std::string text = read_file(output());
    const std::string key = "splash_script_hash = \"";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    // The length runs from just past the opening quote to the next quote.
    return text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
  }

  fs::path dir_;
};

TEST_F(Packer, OneChangedByteOfTheScriptChangesTheHash) {
  // The unchanged copy must reproduce the hash built into this test binary.
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(written_hash(), splash_script_hash);

  std::string script = read_file(dir_ / "dist" / "splash.js");
  // Flips the lowest bit of the last byte.
  script.back() ^= 1;
  write_file(dir_ / "dist" / "splash.js", script);
  ASSERT_EQ(run(), 0);
  EXPECT_NE(written_hash(), splash_script_hash);
  // The new hash is not just different: it is the digest of the changed bytes.
  EXPECT_EQ(written_hash(), tovik::tools::csp_sha256_source(script));
}

TEST_F(Packer, MissingFileFailsWithoutOutput) {
  fs::remove(dir_ / "dist" / "splash.css");
  // With one table file gone the packer must exit non-zero and leave no partial output behind.
  EXPECT_NE(run(), 0);
  EXPECT_FALSE(fs::exists(output()));
}

}  // namespace
