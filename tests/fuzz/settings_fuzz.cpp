// The quick-search settings loader: any file gives a setting with a trimmed, one-line,
// non-empty text, and a loaded setting saved again loads as the same setting.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "fuzz_home.hpp"
#include "quick_search/settings.hpp"

namespace {

namespace qs = tovik::quick_search;

void write_settings(std::string_view bytes) {
  std::ofstream out(tovik::fuzz::fuzz_home() / "quick-search", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// The ASCII part of Unicode White_Space, and the first bytes of the rest.
bool starts_or_ends_with_blank(std::string_view text) {
  constexpr std::string_view kAscii = "\t\n\v\f\r ";
  return kAscii.find(text.front()) != std::string_view::npos ||
         kAscii.find(text.back()) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tovik::fuzz::fuzz_home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = tovik::fuzz::as_text(data, size);
  write_settings(content);
  const qs::LoadedSetting loaded = qs::load_quick_settings();

  const std::string& keys = loaded.keys;
  FUZZ_CHECK(!keys.empty(), "an empty shortcut text");
  FUZZ_CHECK(keys.find('\n') == std::string::npos, "a text of two lines: " + keys);
  FUZZ_CHECK(tovik::fuzz::is_strict_utf8(keys), "a text that is not UTF-8");
  FUZZ_CHECK(!starts_or_ends_with_blank(keys), "an untrimmed text: [" + keys + "]");
  if (!tovik::fuzz::is_strict_utf8(content)) {
    FUZZ_CHECK(!loaded.on && keys == qs::kDefaultKeys, "a file that is not UTF-8 was read");
  }
  if (loaded.on) {
    FUZZ_CHECK(content.find("on ") != std::string_view::npos, "on without the word");
  }

  const auto saved = qs::save_quick_settings(loaded.on, keys);
  FUZZ_CHECK(saved.ok(), "the setting could not be saved");
  const qs::LoadedSetting again = qs::load_quick_settings();
  FUZZ_CHECK(again.on == loaded.on && again.keys == keys,
             "saved [" + keys + "] loads as [" + again.keys + "]");
  return 0;
}
