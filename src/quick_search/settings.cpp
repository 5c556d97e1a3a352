// Reading and replacing the settings file.

#include "quick_search/settings.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tovik/environment.hpp"
#include "tovik/files.hpp"
#include "tovik/text.hpp"

namespace tovik::quick_search {
namespace {

constexpr std::string_view kFileName = "quick-search";
constexpr std::string_view kNextSuffix = ".next";

LoadedSetting default_setting() {
  return LoadedSetting{std::string(kDefaultKeys), false};
}

}  // namespace

std::string quick_settings_path() {
  // A set TOVIK_HOME is used as given, even when empty; an unset LOCALAPPDATA counts as
  // empty.
  std::optional<std::string> home = platform::environment_variable("TOVIK_HOME");
  std::string base =
      home ? std::move(*home)
           : platform::join_path(platform::environment_variable("LOCALAPPDATA").value_or(""),
                                 "Tovik");
  return platform::join_path(std::move(base), kFileName);
}

LoadedSetting load_quick_settings() {
  // A file that cannot be opened or read reads as empty.
  Result<std::string> read = platform::read_file(quick_settings_path());
  std::string content = read ? std::move(read.value()) : std::string();
  // A fault anywhere in the file spoils all of it, not only the line we read.
  if (!text::is_valid_utf8(content)) content.clear();

  std::string_view line = content;
  if (std::size_t lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  line = text::trim_white_space(line);

  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return default_setting();
  std::string_view word = line.substr(0, blank);
  if (word != "on" && word != "off") return default_setting();
  std::string_view keys = text::trim_white_space(line.substr(blank + 1));
  if (keys.empty()) return default_setting();
  return LoadedSetting{std::string(keys), word == "on"};
}

Status save_quick_settings(bool on, std::string_view keys) {
  const std::string path = quick_settings_path();
  const std::string next = path + std::string(kNextSuffix);
  const Failure failed(kSaveFailed);

  if (!platform::create_folders(platform::parent_folder(path))) return failed;

  std::string content = on ? "on" : "off";
  content += ' ';
  content += keys;
  content += '\n';

  // The system's reason is dropped: the page hears one text for every failure. A failed
  // save leaves the temporary file behind; the next save empties and reuses it.
  if (!platform::write_file(next, content)) return failed;
  if (!platform::replace_file(next, path)) return failed;
  return ok_status();
}

}  // namespace tovik::quick_search
