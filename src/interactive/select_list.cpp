/*
 * Moves a cursor through a list by index alone, each move ending in scrollToCursor so the page
 * follows.
 */
#include "interactive/select_list.hpp"

#include <algorithm>

namespace orvak::interactive {

SelectList::SelectList(size_t count, size_t initial, int pageSize)
    : count_(count), page_(static_cast<size_t>(std::max(pageSize, 1))) {
  cursor_ = count_ == 0 ? 0 : std::min(initial, count_ - 1);
  scrollToCursor();
}

void SelectList::up() {
  if (count_ == 0) return;
  cursor_ = cursor_ == 0 ? count_ - 1 : cursor_ - 1;
  scrollToCursor();
}

void SelectList::down() {
  if (count_ == 0) return;
  cursor_ = cursor_ + 1 == count_ ? 0 : cursor_ + 1;
  scrollToCursor();
}

void SelectList::first() {
  cursor_ = 0;
  scrollToCursor();
}

void SelectList::last() {
  cursor_ = count_ == 0 ? 0 : count_ - 1;
  scrollToCursor();
}

size_t SelectList::pageEnd() const {
  return std::min(start_ + page_, count_);
}

// Moves the page by the least needed: with a page of 3 starting at 0, cursor 3 gives start 1, and
// wrapping back to cursor 0 gives start 0.
void SelectList::scrollToCursor() {
  if (cursor_ < start_) start_ = cursor_;
  if (cursor_ >= start_ + page_) start_ = cursor_ + 1 - page_;
}

}  // namespace orvak::interactive
