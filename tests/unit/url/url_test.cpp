// The parts of URL parsing that the shell's navigation checks rely on.

#include <gtest/gtest.h>

#include <string>

#include "tovik/url.hpp"

namespace {

using tovik::url::HostKind;
using tovik::url::parse;

struct Expect {
  const char* input;
  const char* href;
  HostKind host_kind;
  const char* host;
  int port;  // -1: no explicit port
  const char* pathname;
};

void PrintTo(const Expect& e, std::ostream* os) {
  *os << e.input;
}

class ParsesTo : public ::testing::TestWithParam<Expect> {};

TEST_P(ParsesTo, Parts) {
  const Expect& e = GetParam();
  auto url = parse(e.input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), e.href);
  EXPECT_EQ(url->host_kind, e.host_kind);
  EXPECT_EQ(url->host, e.host);
  if (e.port < 0) {
    EXPECT_FALSE(url->port.has_value()) << *url->port;
  } else {
    EXPECT_EQ(url->port, e.port);
  }
  EXPECT_EQ(url->pathname(), e.pathname);
}

// Default ports are dropped; any other port, even one that is another scheme's default,
// stays explicit.
INSTANTIATE_TEST_SUITE_P(
    Ports, ParsesTo,
    ::testing::Values(Expect{"http://127.0.0.1:80/desktop", "http://127.0.0.1/desktop",
                             HostKind::IPv4, "127.0.0.1", -1, "/desktop"},
                      Expect{"http://127.0.0.1:0080/desktop", "http://127.0.0.1/desktop",
                             HostKind::IPv4, "127.0.0.1", -1, "/desktop"},
                      Expect{"http://127.0.0.1:8080/desktop", "http://127.0.0.1:8080/desktop",
                             HostKind::IPv4, "127.0.0.1", 8080, "/desktop"},
                      Expect{"http://h:443/", "http://h:443/", HostKind::Domain, "h", 443, "/"},
                      Expect{"https://h:443/", "https://h/", HostKind::Domain, "h", -1, "/"},
                      Expect{"ws://h:80/", "ws://h/", HostKind::Domain, "h", -1, "/"},
                      Expect{"ftp://h:21/", "ftp://h/", HostKind::Domain, "h", -1, "/"},
                      Expect{"http://h:65535/", "http://h:65535/", HostKind::Domain, "h", 65535,
                             "/"},
                      Expect{"foo://h:80/", "foo://h:80/", HostKind::Opaque, "h", 80, "/"}));

// Every way of writing an IPv4 address comes out in dotted decimal.
INSTANTIATE_TEST_SUITE_P(
    Ipv4, ParsesTo,
    ::testing::Values(
        Expect{"http://0x7f.1:5/", "http://127.0.0.1:5/", HostKind::IPv4, "127.0.0.1", 5, "/"},
        Expect{"http://2130706433/", "http://127.0.0.1/", HostKind::IPv4, "127.0.0.1", -1, "/"},
        Expect{"http://0177.0.0.1/", "http://127.0.0.1/", HostKind::IPv4, "127.0.0.1", -1, "/"},
        Expect{"http://127.1/", "http://127.0.0.1/", HostKind::IPv4, "127.0.0.1", -1, "/"},
        Expect{"http://127.0.1/", "http://127.0.0.1/", HostKind::IPv4, "127.0.0.1", -1, "/"},
        Expect{"http://0X7F000001/", "http://127.0.0.1/", HostKind::IPv4, "127.0.0.1", -1, "/"},
        Expect{"http://127.0.0.1./", "http://127.0.0.1/", HostKind::IPv4, "127.0.0.1", -1, "/"},
        Expect{"http://%31%32%37.0.0.1/", "http://127.0.0.1/", HostKind::IPv4, "127.0.0.1", -1,
               "/"},
        Expect{"http://0x/", "http://0.0.0.0/", HostKind::IPv4, "0.0.0.0", -1, "/"},
        Expect{"http://4294967295/", "http://255.255.255.255/", HostKind::IPv4, "255.255.255.255",
               -1, "/"},
        // Only a last label that is a number makes the host IPv4.
        Expect{"http://1.2.3.x/", "http://1.2.3.x/", HostKind::Domain, "1.2.3.x", -1, "/"},
        Expect{"http://[::1]:8080/", "http://[::1]:8080/", HostKind::IPv6, "[::1]", 8080, "/"},
        Expect{"http://[0:0:0:0:0:ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", HostKind::IPv6,
               "[::ffff:7f00:1]", -1, "/"},
        Expect{"http://EXAMPLE.com/", "http://example.com/", HostKind::Domain, "example.com", -1,
               "/"}));

// In special URLs a backslash is a slash, also in the authority.
INSTANTIATE_TEST_SUITE_P(
    Backslashes, ParsesTo,
    ::testing::Values(Expect{"http:\\\\127.0.0.1:9\\desktop", "http://127.0.0.1:9/desktop",
                             HostKind::IPv4, "127.0.0.1", 9, "/desktop"},
                      Expect{"http://h\\a\\b", "http://h/a/b", HostKind::Domain, "h", -1, "/a/b"},
                      // Elsewhere it is an ordinary path character.
                      Expect{"foo://h/a\\b", "foo://h/a\\b", HostKind::Opaque, "h", -1, "/a\\b"}));

// Dot segments go, also written as %2e; other escapes stay exactly as written.
INSTANTIATE_TEST_SUITE_P(
    Paths, ParsesTo,
    ::testing::Values(
        Expect{"http://h/a/../desktop", "http://h/desktop", HostKind::Domain, "h", -1, "/desktop"},
        Expect{"http://h/a/%2e%2E/desktop", "http://h/desktop", HostKind::Domain, "h", -1,
               "/desktop"},
        Expect{"http://h/a/.%2e/desktop", "http://h/desktop", HostKind::Domain, "h", -1,
               "/desktop"},
        Expect{"http://h/a/%2e./b", "http://h/b", HostKind::Domain, "h", -1, "/b"},
        Expect{"http://h/a/%2E./b", "http://h/b", HostKind::Domain, "h", -1, "/b"},
        // A double dot at the end keeps the slash of the folder it leaves.
        Expect{"http://h/a/b/%2e.", "http://h/a/", HostKind::Domain, "h", -1, "/a/"},
        Expect{"http://h/%2E/desktop/.", "http://h/desktop/", HostKind::Domain, "h", -1,
               "/desktop/"},
        Expect{"http://h/../../desktop", "http://h/desktop", HostKind::Domain, "h", -1, "/desktop"},
        Expect{"http://h/%41", "http://h/%41", HostKind::Domain, "h", -1, "/%41"},
        Expect{"http://h/%2e%2e%2f", "http://h/%2e%2e%2f", HostKind::Domain, "h", -1, "/%2e%2e%2f"},
        Expect{"http://h/Desktop", "http://h/Desktop", HostKind::Domain, "h", -1, "/Desktop"},
        Expect{"http://h/a b", "http://h/a%20b", HostKind::Domain, "h", -1, "/a%20b"},
        Expect{"file:///C|/x/../..", "file:///C:/", HostKind::Empty, "", -1, "/C:/"},
        Expect{"web+x:/.//p", "web+x:/.//p", HostKind::None, "", -1, "//p"}));

TEST(UrlParse, UserinfoComesBeforeTheHost) {
  struct Case {
    const char* input;
    const char* username;
    const char* password;
    const char* host;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080@evil.example/desktop", "127.0.0.1", "8080", "evil.example"},
      {"http://a@b@127.0.0.1/", "a%40b", "", "127.0.0.1"},
      {"http://u:p:q@h/", "u", "p%3Aq", "h"},
      {"http://evil.example#@127.0.0.1/", "", "", "evil.example"},
      // Letters and digits stay as they are; Z lies just below the escaped run from [ to ^.
      {"http://AZaz09@h/", "AZaz09", "", "h"},
      {"http://evil.example\\@127.0.0.1/", "", "", "evil.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->username, c.username);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->host, c.host);
  }
}

TEST(UrlParse, QueryAndFragment) {
  auto url = parse("http://h/p?a=1&keys=x%20y#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->query, "a=1&keys=x%20y");
  EXPECT_EQ(url->fragment, "frag");

  url = parse("http://h/p?#");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->query, "");
  EXPECT_EQ(url->search(), "");
  EXPECT_EQ(url->href(), "http://h/p?#");

  url = parse("http://h/p");
  ASSERT_TRUE(url.has_value());
  EXPECT_FALSE(url->query.has_value());
  EXPECT_FALSE(url->fragment.has_value());
}

TEST(UrlParse, RelativeToBase) {
  auto base = parse("http://127.0.0.1:8080/a/b?q");
  ASSERT_TRUE(base.has_value());
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"desktop", "http://127.0.0.1:8080/a/desktop"},
      {"/desktop", "http://127.0.0.1:8080/desktop"},
      {"?x", "http://127.0.0.1:8080/a/b?x"},
      {"#f", "http://127.0.0.1:8080/a/b?q#f"},
      {"//other/x", "http://other/x"},
      {"../../../x", "http://127.0.0.1:8080/x"},
  };
  for (const Case& c : cases) {
    auto url = parse(c.input, &*base);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(UrlParse, Failures) {
  const char* cases[] = {
      "",                     // no scheme, no base
      "desktop",              // relative without a base
      "http://",              // special URL without host
      "http://h:65536/",      // port out of range
      "http://h:8o/",         // port not a number
      "http://256.0.0.1/",    // number label too big
      "http://1.2.3.4.5/",    // more than four parts, last numeric
      "http://0x100000000/",  // one part past 32 bits
      "http://[::1/",         // unclosed IPv6
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://a b/",                   // forbidden in a domain
      "http://a%25b/",                 // "%" after decoding
      "http://u@/",                    // userinfo without host
      "http://xn--nxasmq6b.example/",  // punycode needs IDNA checks: refused
      "http://b%C3%BCcher.example/",   // non-ASCII after decoding: refused
      "http://b\xC3\xBC"
      "cher.example/",
      // A scheme starts with an ASCII letter: the characters just outside both ranges
      // start no scheme, so these are relative references without a base.
      "@x:y", "[x:y", "`x:y", "{x:y",
      // Only C0 controls and the space are stripped from the ends, not the next byte.
      "!http://h/",
  };
  for (const char* input : cases) {
    EXPECT_FALSE(parse(input).has_value()) << input;
  }
}

TEST(UrlParse, StripsControlsAndRemovesTabsAndNewlines) {
  auto url = parse(" \x01http://12\t7.0.0.1:80\n80/desk\rtop \x1f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://127.0.0.1:8080/desktop");
}

TEST(UrlParse, SchemeAndHostLettersAtTheEndsOfTheAlphabet) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ax:y", "ax:y"}, {"Zx:y", "zx:y"}, {"ax:y", "ax:y"}, {"zx:y", "zx:y"},
      {"xA:y", "xa:y"}, {"xZ:y", "xz:y"}, {"HTTP://A/", "http://a/"}, {"http://Z/", "http://z/"},
      {"http://h/!", "http://h/!"},  // a trailing byte above the space is kept
  };
  for (const auto& [input, href] : cases) {
    auto url = parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(UrlParse, BaseGivenAsText) {
  auto url = parse("../x", std::string_view("http://h/a/b/c"));
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://h/a/x");
  EXPECT_FALSE(parse("x", std::string_view("not a url")).has_value());
}

TEST(UrlParse, OpaquePath) {
  auto url = parse("mailto:Someone@Example.com?subject=hi");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->opaque_path);
  EXPECT_FALSE(url->has_host());
  EXPECT_EQ(url->pathname(), "Someone@Example.com");
  EXPECT_EQ(url->href(), "mailto:Someone@Example.com?subject=hi");
}

// Each part percent-encodes its own set of bytes: every printable ASCII byte that does not
// end the part, then a C0 control, DEL and a two-byte character.
TEST(UrlParse, EachPartEncodesItsOwnSet) {
  struct Case {
    const char* part;
    std::string input;
    std::string (*read)(const tovik::url::Url&);
    std::string expected;
  };
  const std::string tail = "\x01\x7F\xC3\xA9";
  const std::string tail_encoded = "%01%7F%C3%A9";
  const Case cases[] = {
      {"path of a non-special URL", "x://h/ !\"$%&'()*+,-.:;<=>@[\\]^_`{|}~" + tail,
       [](const tovik::url::Url& u) { return u.pathname(); },
       "/%20!%22$%&'()*+,-.:;%3C=%3E@[\\]%5E_%60%7B|%7D~" + tail_encoded},
      {"query of a special URL", "http://h/? !\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~" + tail,
       [](const tovik::url::Url& u) { return *u.query; },
       "%20!%22$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~" + tail_encoded},
      {"query of a non-special URL", "x://h/? !\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~" + tail,
       [](const tovik::url::Url& u) { return *u.query; },
       "%20!%22$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~" + tail_encoded},
      {"fragment", "x://h/# !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~" + tail,
       [](const tovik::url::Url& u) { return *u.fragment; },
       "%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~" + tail_encoded},
      {"username", "x:// !\"$%&'()*+,-.;<=>[\\]^_`{|}~" + tail + "@h/",
       [](const tovik::url::Url& u) { return u.username; },
       "%20!%22$%&'()*+,-.%3B%3C%3D%3E%5B%5C%5D%5E_%60%7B%7C%7D~" + tail_encoded},
      {"opaque path", "x:a !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~" + tail,
       [](const tovik::url::Url& u) { return u.pathname(); },
       "a !\"$%&'()*+,-./:;<=>@[\\]^_`{|}~" + tail_encoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    auto url = parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(c.read(*url), c.expected);
  }
}

}  // namespace
