// The settings path with POSIX separators, and the save failures that need POSIX to
// bring about: a device that takes no bytes, and a folder that root may not write to.

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quick_search/settings.hpp"
#include "support/temp_home.hpp"

namespace tovik::quick_search {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempHome;
using testing::write_file;

// --- the settings path ---

struct PathCase {
  const char* name;
  std::optional<std::string> tovik_home;
  std::optional<std::string> local_app_data;
  std::string expected;
};

class SettingsPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SettingsPath, FollowsTheEnvironment) {
  const PathCase& c = GetParam();
  ScopedEnv home("TOVIK_HOME", c.tovik_home);
  ScopedEnv local("LOCALAPPDATA", c.local_app_data);
  EXPECT_EQ(quick_settings_path(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsPath,
    ::testing::Values(
        PathCase{"home_over_local", "/home/u/tovik", "/ignored", "/home/u/tovik/quick-search"},
        PathCase{"home_slash", "/home/u/tovik/", std::nullopt, "/home/u/tovik/quick-search"},
        PathCase{"home_backslash", "C:\\Users\\u\\Tovik\\", std::nullopt,
                 "C:\\Users\\u\\Tovik\\quick-search"},
        // Set but empty: used as it is, so the file sits in the current folder.
        PathCase{"home_empty", "", "/local", "quick-search"},
        // Neither validated nor normalised.
        PathCase{"home_relative", "rel//dir/./", std::nullopt, "rel//dir/./quick-search"},
        PathCase{"local", std::nullopt, "/local", "/local/Tovik/quick-search"},
        PathCase{"local_slash", std::nullopt, "/local/", "/local/Tovik/quick-search"},
        PathCase{"local_empty", std::nullopt, "", "Tovik/quick-search"},
        PathCase{"neither", std::nullopt, std::nullopt, "Tovik/quick-search"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST_F(TempHome, WriteFailureFailsAndKeepsTheOldFile) {
  // Every write to /dev/full fails for lack of space, also for root.
  ASSERT_TRUE(fs::exists("/dev/full")) << "no /dev/full to make writes fail";
  write_file(settings(), "on Control+Alt+KeyP\n");
  fs::create_symlink("/dev/full", next());
  Status saved = save_quick_settings(false, "Control+Alt+KeyK");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kSaveFailed);
  EXPECT_EQ(read_file(settings()), "on Control+Alt+KeyP\n");
}

// Root passes every permission check on files, so for root the test takes another file
// system user on this thread alone (its file capabilities go with it) and gives it back.
class AsAnotherFileUser {
 public:
  AsAnotherFileUser() {
    if (::geteuid() != 0) return;  // permissions already bind this process
    ::setfsuid(kNobody);
    // An invalid id changes nothing and returns the current one.
    changed_ = ::setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(kNobody);
  }
  ~AsAnotherFileUser() {
    if (changed_) ::setfsuid(0);
  }
  AsAnotherFileUser(const AsAnotherFileUser&) = delete;
  AsAnotherFileUser& operator=(const AsAnotherFileUser&) = delete;
  bool bound_by_permissions() const { return ::geteuid() != 0 || changed_; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool changed_ = false;
};

TEST_F(TempHome, ReadOnlyFolderFails) {
  write_file(settings(), "on Control+Alt+KeyP\n");
  // Everyone may look into the folder and read the file; nobody may write there.
  fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  Status saved = ok_status();
  {
    AsAnotherFileUser user;
    ASSERT_TRUE(user.bound_by_permissions()) << "cannot leave root's file rights";
    saved = save_quick_settings(false, "Control+Alt+KeyK");
  }
  fs::permissions(root_, fs::perms::owner_all);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kSaveFailed);
  EXPECT_EQ(read_file(settings()), "on Control+Alt+KeyP\n");
  EXPECT_FALSE(fs::exists(next()));
}

}  // namespace
}  // namespace tovik::quick_search
