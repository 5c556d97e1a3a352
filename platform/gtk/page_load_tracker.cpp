#include "page_load_tracker.hpp"

#include <utility>

namespace tovik::platform::gtk {

std::optional<PageLoadTracker::PageLoad> PageLoadTracker::on_event(Event event,
                                                                   std::string_view view_uri) {
  switch (event) {
    case Event::Started:
      committed_this_load_ = false;
      return PageLoad{PageLoadEvent::Kind::Started, std::string(view_uri)};
    case Event::Committed:
      committed_this_load_ = true;
      committed_uri_ = std::string(view_uri);
      return std::nullopt;
    case Event::Finished:
      if (!std::exchange(committed_this_load_, false)) return std::nullopt;
      // The view's address may already name the target of a newer navigation; the load
      // that finished belongs to the document it committed.
      return PageLoad{PageLoadEvent::Kind::Finished, committed_uri_};
    case Event::Redirected:
      // Still the same provisional load. A load that fails reports no event of its own
      // here: it finishes, committed or not, and that decides.
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tovik::platform::gtk
