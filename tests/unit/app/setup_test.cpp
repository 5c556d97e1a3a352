// The main window's setup: its builder, the fit into the work area, and which failures
// end the setup.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_setup.hpp"
#include "quick_search/state.hpp"
#include "shell/main_window.hpp"
#include "support/temp_home.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik::platform::backend {
// Readable questions in test failures.
inline void PrintTo(Query query, std::ostream* os) {
  constexpr const char* names[] = {"visible", "focused", "monitor", "outer size", "inner size"};
  *os << names[static_cast<int>(query)];
}
}  // namespace tovik::platform::backend

namespace tovik::shell {
namespace {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

// An application wired as start-up wires it, on a shell with no core behind it.
std::shared_ptr<fake::FakeApp> wired_app() {
  return fake::FakeApp::create(shell_app_setup(std::make_shared<Shell>(CoreStreams())));
}

struct FitCase {
  PhysicalSize work;
  PhysicalPosition origin;
  PhysicalSize outer, inner;
  PhysicalSize want_inner;
  PhysicalPosition want_position;
};

TEST(WindowFit, CapsTheOuterSizeAndCentresInTheWorkArea) {
  const FitCase cases[] = {
      // Fits: size unchanged, centred in the work area (not the whole monitor).
      {{1920, 1040}, {0, 0}, {1336, 879}, {1320, 840}, {1320, 840}, {292, 80}},
      // Too large on both axes: the outer size becomes the work area, at its edge.
      {{1280, 680}, {0, 0}, {1336, 879}, {1320, 840}, {1264, 641}, {0, 0}},
      // A monitor left of the primary one.
      {{1920, 1040}, {-1920, 0}, {1336, 879}, {1320, 840}, {1320, 840}, {-1628, 80}},
      // Too wide only: x starts at the edge, y is only centred.
      {{1000, 1040}, {100, 30}, {1336, 879}, {1320, 840}, {984, 840}, {100, 110}},
      // A frame larger than the capped size leaves nothing for the inside.
      {{10, 10}, {0, 0}, {100, 100}, {20, 20}, {0, 0}, {0, 0}},
      // An inner size reported larger than the outer one: no frame share.
      {{1920, 1080}, {0, 0}, {800, 600}, {900, 700}, {800, 600}, {560, 240}},
  };
  for (const auto& c : cases) {
    WindowFit fit = fit_to_work_area(c.work, c.origin, c.outer, c.inner);
    EXPECT_EQ(fit.inner, c.want_inner) << c.work.width << "x" << c.work.height;
    EXPECT_EQ(fit.position, c.want_position) << c.work.width << "x" << c.work.height;
  }
}

// A fresh home (quick search reads its setting there) and no development flag.
class SetupApp : public quick_search::testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    dev_build_.emplace("TOVIK_DEV_BUILD", std::nullopt);
    app_ = wired_app();
  }
  void TearDown() override {
    dev_build_.reset();
    TempHome::TearDown();
  }
  std::optional<quick_search::testing::ScopedEnv> dev_build_;
  std::shared_ptr<fake::FakeApp> app_;
};

TEST_F(SetupApp, BuildsTheMainWindowHiddenOnTheSplashPageThenShowsIt) {
  ASSERT_TRUE(app_->start().ok());
  auto builds = app_->builds();
  ASSERT_EQ(builds.size(), 1u);
  const auto& b = builds[0];
  EXPECT_EQ(b.label, "main");
  ASSERT_TRUE(std::holds_alternative<platform::AppPage>(b.start));
  EXPECT_EQ(std::get<platform::AppPage>(b.start).path, "index.html");
  EXPECT_EQ(b.title, "Tovik");
  ASSERT_TRUE(b.inner_size && b.min_inner_size);
  EXPECT_EQ(b.inner_size->width, 1320);
  EXPECT_EQ(b.inner_size->height, 840);
  EXPECT_EQ(b.min_inner_size->width, 960);
  EXPECT_EQ(b.min_inner_size->height, 600);
  EXPECT_FALSE(b.visible);
  EXPECT_EQ(b.browser_switches.size(), 139u);
  EXPECT_EQ(b.browser_switches, kBrowserSwitches);
  EXPECT_TRUE(b.on_navigation && b.on_page_load);
  EXPECT_FALSE(b.on_title_changed);
  EXPECT_FALSE(b.initialization_script);

  auto window = app_->fake_window("main");
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->visible());
  EXPECT_TRUE(app_->state<quick_search::QuickSearch>() != nullptr);
}

TEST_F(SetupApp, TitleFollowsTheDevelopmentFlagExactly) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "Tovik"}, {"", "Tovik"},     {"0", "Tovik"},       {"1 ", "Tovik"},
      {"01", "Tovik"},    {"true", "Tovik"}, {"1", "Tovik (DEV)"},
  };
  for (auto [value, title] : cases) {
    quick_search::testing::set_environment(
        "TOVIK_DEV_BUILD", value ? std::optional<std::string>(value) : std::nullopt);
    auto app = wired_app();
    ASSERT_TRUE(app->start().ok());
    EXPECT_EQ(app->builds().at(0).title, title) << (value ? value : "(unset)");
  }
}

TEST_F(SetupApp, FitsTheWindowToItsMonitorsWorkAreaBeforeShowingIt) {
  app_->on_window_built([](fake::FakeWindow& w) {
    Monitor m;
    m.size = {1280, 720};
    m.work_size = {1280, 680};
    w.set_monitor(m);
    w.set_frame({16, 39});
  });
  ASSERT_TRUE(app_->start().ok());
  auto window = app_->fake_window("main");
  EXPECT_EQ(window->calls(),
            (std::vector<std::string>{"inner_size 1264x641", "position 0,0", "show"}));
}

TEST_F(SetupApp, SkipsTheFitWhenAnAnswerIsMissing) {
  // A work area smaller than the window, so that a fit made from what answers there are
  // would show as size and position requests.
  Monitor small;
  small.work_size = {1280, 680};
  struct Case {
    const char* name;
    std::optional<Monitor> monitor;
    std::optional<fake::Query> failing;
  };
  const Case cases[] = {
      {"no monitor", std::nullopt, std::nullopt},
      {"monitor fails", small, fake::Query::Monitor},
      {"outer size fails", small, fake::Query::OuterSize},
      {"inner size fails", small, fake::Query::InnerSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = wired_app();
    app->on_window_built([&c](fake::FakeWindow& w) {
      w.set_monitor(c.monitor);
      w.set_frame({16, 39});
      if (c.failing) w.fail(*c.failing, "no answer");
    });
    ASSERT_TRUE(app->start().ok());
    auto window = app->fake_window("main");
    // All three questions are asked, whatever the earlier answers were.
    EXPECT_EQ(window->questions(),
              (std::vector<fake::Query>{fake::Query::Monitor, fake::Query::OuterSize,
                                        fake::Query::InnerSize}));
    EXPECT_EQ(window->calls(), std::vector<std::string>{"show"});
  }
}

TEST_F(SetupApp, FailedSizeOrPositionRequestsAreIgnored) {
  app_->on_window_built([](fake::FakeWindow& w) {
    Monitor m;
    m.work_size = {1920, 1040};
    w.set_monitor(m);
    w.fail(fake::Op::InnerSize, "refused");
    w.fail(fake::Op::Position, "refused");
  });
  ASSERT_TRUE(app_->start().ok());
  EXPECT_TRUE(app_->fake_window("main")->visible());
}

TEST_F(SetupApp, OnlyBuildAndShowFailuresEndTheSetup) {
  app_->fail_build("no web view runtime");
  auto failed = app_->start();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no web view runtime");

  auto app = wired_app();
  app->on_window_built([](fake::FakeWindow& w) { w.fail(fake::Op::Show, "cannot show"); });
  auto not_shown = app->start();
  ASSERT_FALSE(not_shown.ok());
  EXPECT_EQ(not_shown.error(), "cannot show");
}

}  // namespace
}  // namespace tovik::shell
