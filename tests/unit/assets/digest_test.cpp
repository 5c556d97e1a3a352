/*
 * Checks the SHA-256, Base64 and CSP hash-source helpers against known vectors; digests are
 * compared as hex strings.
 */
#include "digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.hpp"

namespace {

using tovik::testing::hex;
using tovik::tools::base64;
using tovik::tools::sha256;

// The other lengths: 64 bytes fill a block and need a second one for padding; 119 bytes plus the 9
// bytes of padding make exactly 128, two blocks, while 120 need three; a million bytes run through
// many blocks.
TEST(Sha256, MatchesKnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Lengths around the padding limits: 55 bytes still fit one final block, 56 need two.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(sha256(c.input)), c.digest) << "input of " << c.input.size() << " bytes";
  }
}

TEST(Base64, MatchesStandardVectors) {
  // Inputs of 1, 2 and 3 bytes mod 3 cover two '=' signs, one and none; the last row gives the two
  // highest characters of the alphabet.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [input, encoded] : cases) {
    // The helper takes bytes, so the string's characters are viewed as unsigned bytes.
    EXPECT_EQ(base64(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())),
              encoded);
  }
}

TEST(CspSha256Source, QuotesTheBase64Digest) {
  // The Base64 of the input's SHA-256 digest, prefixed with "sha256-" and wrapped in single
  // quotes.
  EXPECT_EQ(tovik::tools::csp_sha256_source("abc"),
            "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

}  // namespace
