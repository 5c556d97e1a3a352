// The quick window: its attributes, its place under the pointer and its title hook.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quick_fixture.hpp"

namespace tovik::quick_search {
namespace {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using testing::QuickFixture;

// Builds a monitor whose work area is inset on every side, so any expectation that came from the
// work area instead of the full bounds would differ.
Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  Monitor m;
  m.position = {x, y};
  m.size = {w, h};
  // A work area unlike the whole monitor, so that using it would show.
  m.work_position = {x + 10, y + 30};
  m.work_size = {w - 20, h - 80};
  return m;
}

struct PlaceCase {
  const char* name;
  Monitor monitor;
  PhysicalSize outer;
  PhysicalPosition expected;
};

class QuickWindowPosition : public ::testing::TestWithParam<PlaceCase> {};

// Expects horizontal centring and a vertical offset of a third of the free height, from the full
// monitor bounds. For example, on the second monitor x is 1920 + (2560 − 1020) / 2 = 2690 and y is
// (1440 − 660) / 3 = 260.
TEST_P(QuickWindowPosition, CentredAcrossAThirdDown) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(quick_window_position(c.monitor, c.outer), c.expected);
}

// Each case's name becomes its test name, so every name must be unique and valid as an identifier.
// In negative_origin, y is −200 + (1024 − 440) / 3 = −200 + 194 = −6, with the division truncated.
INSTANTIATE_TEST_SUITE_P(
    Table, QuickWindowPosition,
    ::testing::Values(
        PlaceCase{"second_monitor", monitor(1920, 0, 2560, 1440), {1020, 660}, {2690, 260}},
        // Larger than the monitor: negative offsets, truncated toward zero.
        PlaceCase{"larger", monitor(0, 0, 800, 600), {1020, 661}, {-110, -20}},
        PlaceCase{"larger_by_one", monitor(0, 0, 100, 100), {101, 102}, {0, 0}},
        PlaceCase{"negative_origin", monitor(-1280, -200, 1280, 1024), {680, 440}, {-980, -6}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// --- placing on the fake service ---

class PlaceQuickWindow : public QuickFixture {
 protected:
  // Two side-by-side monitors, the second taller, with a quick window built on the fixture's app
  // so each test only sets the pointer or a failure.
  void SetUp() override {
    QuickFixture::SetUp();
    app_->set_monitors({monitor(0, 0, 1920, 1080), monitor(1920, 0, 2560, 1440)});
    window_ = build("quick");
    window_->set_inner_size_answer({1000, 640});
    window_->set_frame({20, 20});  // outer 1020 × 660
  }
  std::vector<std::string> place() {
    place_quick_window(app_, window_);
    return window_->calls();
  }
  std::shared_ptr<fake::FakeWindow> window_;
};

TEST_F(PlaceQuickWindow, GoesToTheMonitorUnderThePointer) {
  // This point lies inside the second monitor (x 1920 to 4480, y 0 to 1440), so the result matches
  // the second_monitor row of the table.
  app_->set_cursor(platform::CursorPosition{2000.5, 1300.25});
  EXPECT_EQ(place(), std::vector<std::string>{"position 2690,260"});
  EXPECT_EQ(window_->position(), (PhysicalPosition{2690, 260}));
}

TEST_F(PlaceQuickWindow, CentresWhenAnAnswerIsMissing) {
  struct Case {
    const char* name;
    void (*arrange)(fake::FakeApp&, fake::FakeWindow&);
  };
  // Each case removes one answer that placement needs, and every one must fall back to a single
  // center call with no position call.
  const Case cases[] = {
      {"pointer between monitors",
       [](fake::FakeApp& app, fake::FakeWindow&) {
         // The point is right of the first monitor's height range (y 1200 > 1080) and left of the
         // second's x range, so no monitor contains it.
         app.set_cursor(platform::CursorPosition{1000, 1200});
       }},
      {"pointer unknown",
       [](fake::FakeApp& app, fake::FakeWindow&) { app.set_cursor(Failure{"no pointer"}); }},
      {"monitor query fails",
       [](fake::FakeApp& app, fake::FakeWindow&) { app.fail_monitor_from_point("gone"); }},
      {"outer size unknown",
       [](fake::FakeApp&, fake::FakeWindow& w) { w.fail(fake::Query::OuterSize, "gone"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app per case keeps one case's failure from carrying into the next; the valid pointer
    // at (100, 100) isolates the arranged fault.
    auto app = fake::FakeApp::create();
    app->set_monitors({monitor(0, 0, 1920, 1080), monitor(1920, 0, 2560, 1440)});
    app->set_cursor(platform::CursorPosition{100, 100});
    platform::WindowBuilder builder;
    builder.label = "quick";
    ASSERT_TRUE(app->build_window(builder).ok());
    auto window = app->fake_window("quick");
    c.arrange(*app, *window);
    place_quick_window(app, window);
    EXPECT_EQ(window->calls(), std::vector<std::string>{"center"});
  }
}

TEST_F(PlaceQuickWindow, FailedMoveIsIgnored) {
  window_->fail(fake::Op::Position, "refused");
  // The refused move is still recorded, and nothing is tried after it. The values are the first
  // monitor's: (1920 − 1020) / 2 = 450 and (1080 − 660) / 3 = 140.
  EXPECT_EQ(place(), std::vector<std::string>{"position 450,140"});
}

// --- opening ---

TEST_F(QuickFixture, OpenWithoutPortDoesNothing) {
  // No core port has been set, so opening neither builds a window nor arms the focus guard.
  open_quick_window(app_, hooks_);
  EXPECT_TRUE(app_->builds().empty());
  EXPECT_FALSE(guard_deadline().has_value());
}

TEST_F(QuickFixture, OpenBuildsTheQuickWindow) {
  set_core_port(4567);
  app_->set_monitors({monitor(0, 0, 1920, 1080)});
  app_->set_cursor(platform::CursorPosition{10, 10});

  open_quick_window(app_, hooks_);

  const std::vector<platform::WindowBuilder> builds = app_->builds();
  ASSERT_EQ(builds.size(), 1u);
  const platform::WindowBuilder& b = builds[0];
  EXPECT_EQ(b.label, "quick");
  ASSERT_TRUE(std::holds_alternative<url::Url>(b.start));
  // The start address carries the core port set above.
  EXPECT_EQ(std::get<url::Url>(b.start).href(), "http://127.0.0.1:4567/desktop");
  EXPECT_EQ(b.initialization_script, "window.__tovikQuick = true;");
  EXPECT_EQ(b.title, "Tovik Quick Search");
  ASSERT_TRUE(b.inner_size.has_value());
  EXPECT_EQ(b.inner_size->width, 680);
  EXPECT_EQ(b.inner_size->height, 440);
  EXPECT_FALSE(b.resizable);
  EXPECT_FALSE(b.decorations);
  EXPECT_TRUE(b.skip_taskbar);
  EXPECT_TRUE(b.focused);
  EXPECT_TRUE(b.centered);
  EXPECT_TRUE(b.visible);
  EXPECT_FALSE(b.always_on_top);
  EXPECT_EQ(b.browser_switches, shell::kBrowserSwitches);
  EXPECT_TRUE(b.on_navigation && b.on_page_load && b.on_title_changed);

  auto window = quick_window();
  ASSERT_NE(window, nullptr);
  // 680 × 440 on 1920 × 1080: (620, 213). Shown as created: no show, no page hook.
  EXPECT_EQ(window->calls(), (std::vector<std::string>{"position 620,213", "focus"}));
  EXPECT_TRUE(window->scripts().empty());
  // The fake clock has not moved, so the guard's deadline is exactly one span after the current
  // fake time.
  EXPECT_EQ(guard_deadline(), fake_now() + kFocusGuardSpan);
}

TEST_F(QuickFixture, FailedBuildLeavesNoWindowButAnArmedGuard) {
  set_core_port(4567);
  // The guard is still armed after the failed build, which shows that arming comes before the
  // build is tried.
  app_->fail_build("no web view");
  open_quick_window(app_, hooks_);
  // The failed attempt is still recorded as a build.
  EXPECT_EQ(app_->builds().size(), 1u);
  EXPECT_EQ(quick_window(), nullptr);
  EXPECT_TRUE(guard_deadline().has_value());

  app_->fail_build(std::nullopt);  // the next try works
  open_quick_window(app_, hooks_);
  EXPECT_NE(quick_window(), nullptr);
}

TEST_F(QuickFixture, PageTitleRenamesOnlyToTheAcceptedTitles) {
  set_core_port(4567);
  open_quick_window(app_, hooks_);
  auto window = quick_window();
  ASSERT_NE(window, nullptr);
  struct Case {
    std::string title;
    std::string native_after;
  };
  // A title is accepted only on an exact match. A change of case, a trailing space or an empty
  // title is rejected, and each rejection leaves the last accepted title in place.
  const Case cases[] = {
      {"quick search", "Tovik Quick Search"},
      {"Quick Search ", "Tovik Quick Search"},
      {"", "Tovik Quick Search"},
      {"Quick Search", "Quick Search"},
      {"Tovik", "Quick Search"},  // the last accepted title stays
      {"\xEB\xB9\xA0\xEB\xA5\xB8 \xEA\xB2\x80\xEC\x83\x89", "빠른 검색"},
      {"\xE5\xBF\xAB\xE9\x80\x9F\xE6\x90\x9C\xE7\xB4\xA2", "快速搜索"},
      {"快速搜索 ", "快速搜索"},
  };
  for (const Case& c : cases) {
    window->fire_title_changed(c.title);
    EXPECT_EQ(window->title(), c.native_after) << '"' << c.title << '"';
  }
}

TEST_F(QuickFixture, HideQuickWindow) {
  // With no quick window present, hiding does nothing and does not fail.
  hide_quick_window(app_);  // none: nothing to do
  auto window = build("quick");
  auto main = build("main");
  hide_quick_window(app_);
  EXPECT_FALSE(window->visible());
  // Only the window labelled quick is hidden; the main window stays visible.
  EXPECT_TRUE(main->visible());
}

}  // namespace
}  // namespace tovik::quick_search
