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

#include "quick_search/actions.hpp"
#include "quick_search/quick_window.hpp"
#include "quick_search/settings.hpp"
#include "quick_search/shortcut.hpp"
#include "quick_search/shortcut_handler.hpp"
#include "quick_search/startup.hpp"
#include "quick_search/state.hpp"
#include "shell/core_link.hpp"
#include "support/break_lock.hpp"
#include "support/temp_home.hpp"
#include "tovik/fake/fake_app.hpp"

namespace tovik {
// Readable chords in test failures.
inline void PrintTo(const KeyChord& chord, std::ostream* os) {
  *os << (chord.has(kControl) ? "Control+" : "") << (chord.has(kAlt) ? "Alt+" : "")
      << (chord.has(kShift) ? "Shift+" : "") << (chord.has(kSuper) ? "Super+" : "") << chord.code;
}
}  // namespace tovik

namespace tovik::quick_search::testing {

using tovik::testing::break_lock;

// A chord from a text that the grammar reads.
inline KeyChord ch(std::string_view text) {
  auto chord = parse_shortcut(text);
  if (!chord) throw std::invalid_argument(std::string(text));
  return *chord;
}

// A fake application wired as start-up wires quick search, with the quick-search state
// registered as the setup hook registers it. Its focus guard reads the fixture's clock.
class QuickFixture : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    platform::AppSetup setup;
    // The hooks are read when a press comes, so a test may hand in a shell of its own.
    setup.shortcut_handler = [this](const platform::AppHandle& app, const KeyChord& chord,
                                    platform::ShortcutState state) {
      on_quick_shortcut(app, hooks_, chord, state);
    };
    setup.run_callback = on_run_event;
    app_ = fake::FakeApp::create(std::move(setup));
    quick_search_->focus_guard.now = [this] { return fake_now(); };
    EXPECT_TRUE(app_->manage(quick_search_));
  }

  // Gives the registered state its fields.
  std::shared_ptr<QuickSearch> install(QuickFields fields) {
    *quick_search_->fields.lock() = std::move(fields);
    return quick_search_;
  }
  void set_core_port(std::uint16_t port) { hooks_.shell->CORE_PORT.store(port); }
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

  std::optional<Clock::time_point> guard_deadline() const {
    return *quick_search_->focus_guard.FOCUS_GUARD.lock();
  }

  // The clock the focus guard reads while a test runs: moved by hand.
  Clock::time_point fake_now() const {
    return Clock::time_point(std::chrono::nanoseconds(fake_ns_.load()));
  }
  void advance(std::chrono::nanoseconds by) { fake_ns_ += by.count(); }

  std::atomic<std::int64_t> fake_ns_{1'000'000'000'000};
  // A shell whose channel reaches no core: a ticket request fails at once.
  shell::WindowHooks hooks_{std::make_shared<shell::Shell>(shell::CoreStreams()), run_quick_action};
  std::shared_ptr<QuickSearch> quick_search_ = std::make_shared<QuickSearch>();
  std::shared_ptr<fake::FakeApp> app_;
};

// Everything after the first `from` entries.
inline std::vector<std::string> since(const std::vector<std::string>& all, std::size_t from) {
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

}  // namespace tovik::quick_search::testing
