#pragma once
// The cursor and the visible page of a single-select list: Up and Down wrap around the ends,
// and the page scrolls just enough to keep the cursor on it.

#include <cstddef>

namespace orvak::interactive {

class SelectList {
 public:
  // `count` options with the cursor on `initial`; at most `pageSize` shown (a page size below
  // one counts as one).
  SelectList(size_t count, size_t initial, int pageSize);

  void up();
  void down();
  void first();
  void last();

  size_t cursor() const { return cursor_; }
  // The visible options are [pageStart(), pageEnd()).
  size_t pageStart() const { return start_; }
  size_t pageEnd() const;

 private:
  void scrollToCursor();

  size_t count_;
  size_t page_;
  size_t cursor_ = 0;
  size_t start_ = 0;
};

}  // namespace orvak::interactive
