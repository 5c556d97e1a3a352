#pragma once
// A fake application with the quick-search handlers installed, a temporary home and an
// injected monotonic clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "quick_search/quick_search.hpp"
#include "shell/shell.hpp"
#include "temp_home.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik {
// Readable chords in test failures.
inline void PrintTo(const KeyChord& chord, std::ostream* os) {
  *os << (chord.has(kControl) ? "Control+" : "") << (chord.has(kAlt) ? "Alt+" : "")
      << (chord.has(kShift) ? "Shift+" : "") << (chord.has(kSuper) ? "Super+" : "") << chord.code;
}
}  // namespace tovik

namespace tovik::quick_search::testing {

// The clock the focus guard reads while a test runs: moved by hand.
inline std::atomic<std::int64_t> g_fake_ns{1'000'000'000'000};
inline Clock::time_point fake_now() {
  return Clock::time_point(std::chrono::nanoseconds(g_fake_ns.load()));
}
inline void advance(std::chrono::nanoseconds by) {
  g_fake_ns += by.count();
}

// A chord from a text that the grammar reads.
inline KeyChord ch(std::string_view text) {
  auto chord = parse_shortcut(text);
  if (!chord) throw std::invalid_argument(std::string(text));
  return *chord;
}

// Leaves a holder's section by an exception, as a failing holder would.
template <typename T>
void break_lock(Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

class QuickFixture : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    shell::CORE_PORT.store(0);
    set_focus_guard_clock_for_tests(&fake_now);
    platform::AppSetup setup;
    setup.shortcut_handler = on_quick_shortcut;
    setup.run_callback = on_run_event;
    app_ = fake::FakeApp::create(std::move(setup));
  }
  void TearDown() override {
    *FOCUS_GUARD.lock() = std::nullopt;
    set_focus_guard_clock_for_tests(nullptr);
    shell::CORE_PORT.store(0);
    TempHome::TearDown();
  }

  std::shared_ptr<QuickSearch> install(QuickFields fields) {
    auto quick = std::make_shared<QuickSearch>(std::move(fields));
    EXPECT_TRUE(app_->manage(quick));
    return quick;
  }
  static QuickFields snapshot(QuickSearch& quick) { return *quick.fields.lock(); }

  // A plain window, as the shell's main window would be.
  std::shared_ptr<fake::FakeWindow> build(std::string label) {
    platform::WindowBuilder builder;
    builder.label = std::move(label);
    builder.start = platform::AppPage{"index.html"};
    auto built = app_->build_window(builder);
    EXPECT_TRUE(built.ok());
    return app_->fake_window(builder.label);
  }
  std::shared_ptr<fake::FakeWindow> quick_window() const { return app_->fake_window("quick"); }

  static std::optional<Clock::time_point> guard_deadline() { return *FOCUS_GUARD.lock(); }

  std::shared_ptr<fake::FakeApp> app_;
};

// Everything after the first `from` entries.
inline std::vector<std::string> since(const std::vector<std::string>& all, std::size_t from) {
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

}  // namespace tovik::quick_search::testing
