// Which of a web view's load events make a page load, and which address it carries.

#include "page_load_tracker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::platform::gtk {
namespace {

// A load event as WebKit reports it, with the view's address at that moment.
struct LoadStep {
  PageLoadTracker::Event event;
  std::string uri;
};

// Feeds the steps to the tracker and returns the page loads it gave: "S <address>" for
// started, "F <address>" for finished.
std::vector<std::string> replay(PageLoadTracker& tracker, const std::vector<LoadStep>& steps) {
  std::vector<std::string> reported;
  for (const auto& step : steps) {
    if (auto load = tracker.on_event(step.event, step.uri)) {
      reported.push_back((load->kind == PageLoadEvent::Kind::Started ? "S " : "F ") +
                         load->address);
    }
  }
  return reported;
}

TEST(PageLoadTracker, OnlyACommittedLoadFinishesAPageLoad) {
  using E = PageLoadTracker::Event;
  const std::string core = "http://127.0.0.1:5123/desktop";
  const std::string next = "http://127.0.0.1:5123/desktop?again";
  const std::string splash = "tovik://localhost/index.html";
  struct Case {
    const char* name;
    std::vector<LoadStep> steps;
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"a load that commits",
       {{E::Started, splash}, {E::Committed, splash}, {E::Finished, splash}},
       {"S " + splash, "F " + splash}},
      {"stopped before commit: no page load, old page stays",
       {{E::Started, core},
        {E::Committed, core},
        {E::Finished, core},
        {E::Started, next},
        {E::Finished, next}},
       {"S " + core, "F " + core, "S " + next}},
      {"a redirect the hook refused",
       {{E::Started, core},
        {E::Committed, core},
        {E::Finished, core},
        {E::Started, next},
        {E::Redirected, "http://localhost:5123/x"},
        {E::Finished, "http://localhost:5123/x"}},
       {"S " + core, "F " + core, "S " + next}},
      {"a followed redirect carries the committed address",
       {{E::Started, next}, {E::Redirected, core}, {E::Committed, core}, {E::Finished, core}},
       {"S " + next, "F " + core}},
      {"interrupted by a newer navigation: the finish names the committed document",
       {{E::Started, core}, {E::Committed, core}, {E::Finished, next}},
       {"S " + core, "F " + core}},
      {"one commit finishes one load only",
       {{E::Started, core}, {E::Committed, core}, {E::Finished, core}, {E::Finished, core}},
       {"S " + core, "F " + core}},
      {"a finish with no start at all", {{E::Finished, core}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageLoadTracker tracker;
    EXPECT_EQ(replay(tracker, c.steps), c.reported);
  }
}

// The splash page commits but has not finished when a load of the core page starts and is
// abandoned: the splash page stays, and that finish is no page load of either.
TEST(PageLoadTracker, TheCommittedAddressOutlivesAnAbandonedLoad) {
  using E = PageLoadTracker::Event;
  const std::string splash = "tovik://localhost/index.html";
  const std::string core = "http://127.0.0.1:5123/desktop";
  PageLoadTracker tracker;
  EXPECT_EQ(tracker.committed_uri(), "");
  const std::vector<std::string> reported = replay(
      tracker,
      {{E::Started, splash}, {E::Committed, splash}, {E::Started, core}, {E::Finished, core}});
  EXPECT_EQ(reported, (std::vector<std::string>{"S " + splash, "S " + core}));
  // The calling page's origin is still the splash page's.
  EXPECT_EQ(tracker.committed_uri(), splash);
}

}  // namespace
}  // namespace tovik::platform::gtk
