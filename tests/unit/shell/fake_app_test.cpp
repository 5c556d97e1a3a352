// The fake backend's own promises that the shell's tests build on.

#include <gtest/gtest.h>

#include <thread>

#include "tovik/fake/fake_app.hpp"

namespace tovik::fake {
namespace {

// A post made on the main thread runs at once. Posts from other threads queue until run_pending,
// which runs them in order and returns how many ran. After end_loop, a post fails and nothing is
// queued.
TEST(FakeApp, PostsRunAtOnceOnTheMainThreadAndQueueFromOthers) {
  auto app = FakeApp::create();
  std::vector<int> ran;
  ASSERT_TRUE(app->post([&] { ran.push_back(1); }).ok());
  EXPECT_EQ(ran, std::vector{1});

  std::thread worker([&] {
    (void)app->post([&] { ran.push_back(2); });
    (void)app->post([&] { ran.push_back(3); });
  });
  worker.join();
  EXPECT_EQ(ran, std::vector{1});
  EXPECT_EQ(app->run_pending(), 2u);
  EXPECT_EQ(ran, (std::vector{1, 2, 3}));

  app->end_loop();
  EXPECT_FALSE(app->post([&] { ran.push_back(4); }).ok());
  EXPECT_EQ(app->pending_count(), 0u);
}

// Labels must be unique until the window is destroyed. A handle to a destroyed window still
// exists, but its calls fail. builds() records every attempt, refused ones included: first build,
// taken label, rebuild and refused build make 4.
TEST(FakeApp, WindowsByLabelAndRefusedBuilds) {
  auto app = FakeApp::create();
  platform::WindowBuilder builder;
  builder.label = "quick";
  ASSERT_TRUE(app->build_window(builder).ok());
  EXPECT_FALSE(app->build_window(builder).ok());  // the label is taken

  auto quick = app->fake_window("quick");
  ASSERT_TRUE(quick);
  ASSERT_TRUE(quick->destroy().ok());
  EXPECT_EQ(app->window("quick"), nullptr);
  EXPECT_FALSE(quick->show().ok());  // a handle outlives its window
  EXPECT_TRUE(app->build_window(builder).ok());

  app->fail_build("no display");
  auto refused = app->build_window(builder);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "no display");
  EXPECT_EQ(app->builds().size(), 4u);
}

// Setting a failure to nullopt clears it. shortcut_calls records every register and unregister
// call, failed ones included, in order.
TEST(FakeApp, ShortcutsAndProgrammedFailures) {
  auto app = FakeApp::create();
  const KeyChord chord{kControl | kAlt, "KeyP"};
  app->fail_register(chord, "taken");
  EXPECT_FALSE(app->register_shortcut(chord).ok());
  app->fail_register(chord, std::nullopt);
  EXPECT_TRUE(app->register_shortcut(chord).ok());
  EXPECT_EQ(app->registered_shortcuts(), std::vector{chord});
  EXPECT_TRUE(app->unregister_shortcut(chord).ok());
  EXPECT_TRUE(app->registered_shortcuts().empty());
  const auto calls = app->shortcut_calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FALSE(calls[0].succeeded);
  EXPECT_TRUE(calls[1].succeeded);
  EXPECT_EQ(calls[2].kind, ShortcutCall::Kind::Unregister);
}

// A point maps to the monitor whose area holds it: x 2000 is past 1920, so it lands on the right
// monitor, and x -5 lands on none. The frame is added to the inner size, so 1320x840 plus {2, 30}
// gives 1322x870. calls() records only show, not queries.
TEST(FakeApp, MonitorFromPointAndWindowQueries) {
  auto app = FakeApp::create();
  platform::Monitor left{{0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0};
  platform::Monitor right{{1920, 0}, {2560, 1440}, {1920, 0}, {2560, 1400}, 1.5};
  app->set_monitors({left, right});
  auto at = app->monitor_from_point(2000, 10);
  ASSERT_TRUE(at.ok());
  ASSERT_TRUE(at.value().has_value());
  EXPECT_EQ(at.value()->position, right.position);
  EXPECT_FALSE(app->monitor_from_point(-5, 10).value().has_value());

  platform::WindowBuilder builder;
  builder.label = "main";
  builder.visible = false;
  builder.inner_size = platform::LogicalSize{1320, 840};
  ASSERT_TRUE(app->build_window(builder).ok());
  auto main = app->fake_window("main");
  EXPECT_FALSE(main->is_visible().value());
  ASSERT_TRUE(main->show().ok());
  EXPECT_TRUE(main->is_visible().value());
  main->set_frame({2, 30});
  EXPECT_EQ(main->outer_size().value(), (platform::PhysicalSize{1322, 870}));
  main->fail(Query::Focused, "no answer");
  EXPECT_FALSE(main->is_focused().ok());
  EXPECT_EQ(main->calls(), std::vector<std::string>{"show"});
}

}  // namespace
}  // namespace tovik::fake
