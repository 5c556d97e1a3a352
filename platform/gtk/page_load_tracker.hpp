#pragma once
// Turns a web view's load events into the page loads that the shell hears of. Needs no
// display, so that it can be tested on its own.

#include <optional>
#include <string>
#include <string_view>

#include "tovik/app.hpp"

namespace tovik::platform::gtk {

// WebKit reports a load as finished also when it was abandoned before any document was
// committed (stopped while provisional, a redirect refused by the navigation hook, a
// response turned into a download). Such a load leaves the old document in place and is
// no page load at all. A finished load counts only when it committed a new document, and
// it carries that document's address.
class PageLoadTracker {
 public:
  enum class Event { Started, Redirected, Committed, Finished };
  struct PageLoad {
    PageLoadEvent::Kind kind;
    std::string address;
  };

  // `view_uri` is the web view's address at the time of the event. Returns the page load
  // to report, if any.
  std::optional<PageLoad> on_event(Event event, std::string_view view_uri);

  // The address of the document now shown; empty before the first commit.
  const std::string& committed_uri() const { return committed_uri_; }

 private:
  bool committed_this_load_ = false;
  std::string committed_uri_;
};

}  // namespace tovik::platform::gtk
