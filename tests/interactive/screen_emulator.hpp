#pragma once
// A small terminal for tests: it interprets what the prompts write (CR, LF, cursor moves, erase,
// SGR, cursor visibility) into a grid, so a test can read the screen a person would see, and
// notices a row that reached the last column (which a real terminal would wrap).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace orvak::interactive::testing {

class ScreenEmulator {
 public:
  explicit ScreenEmulator(int width) : width_(width), grid_(1) {}

  void feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        std::string params;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) params += bytes[j++];
        if (j < bytes.size()) csi(params, bytes[j]);
        i = j + 1;
        continue;
      }
      if (b == '\r') {
        col_ = 0;
      } else if (b == '\n') {
        ++row_;
      } else if (b == '\b') {
        col_ = std::max(col_ - 1, 0);
      } else if (b >= 0x20) {
        size_t len = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
        std::string glyph(bytes.substr(i, len));
        i += len;
        put(glyph);
        continue;
      }
      ++i;
    }
  }

  // The screen's rows, trailing blanks cut and trailing empty rows dropped.
  std::string text() const {
    std::vector<std::string> lines;
    for (const auto& row : grid_) {
      std::string line;
      for (const auto& cell : row) line += cell.empty() ? " " : cell;
      line.erase(line.find_last_not_of(' ') == std::string::npos ? 0
                                                                 : line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
  }

  bool reachedLastColumn() const { return reachedLastColumn_; }
  bool cursorVisible() const { return cursorVisible_; }
  int row() const { return row_; }
  int col() const { return col_; }

 private:
  void put(const std::string& glyph) {
    if (col_ >= width_ - 1) reachedLastColumn_ = true;
    if (col_ >= width_) {
      col_ = 0;
      ++row_;
    }
    auto& row = line(row_);
    if (static_cast<int>(row.size()) <= col_) row.resize(static_cast<size_t>(col_) + 1);
    row[static_cast<size_t>(col_++)] = glyph;
  }

  std::vector<std::string>& line(int r) {
    if (static_cast<int>(grid_.size()) <= r) grid_.resize(static_cast<size_t>(r) + 1);
    return grid_[static_cast<size_t>(r)];
  }

  void csi(const std::string& params, char final) {
    if (!params.empty() && params[0] == '?') {
      if (params == "?25l") cursorVisible_ = false;
      if (params == "?25h") cursorVisible_ = true;
      return;
    }
    int n = params.empty() ? 1 : std::stoi(params.substr(0, params.find(';')));
    switch (final) {
      case 'A':
        row_ = std::max(row_ - n, 0);
        break;
      case 'B':
        row_ += n;
        break;
      case 'C':
        col_ = std::min(col_ + n, width_ - 1);
        break;
      case 'D':
        col_ = std::max(col_ - n, 0);
        break;
      case 'K': {
        auto& row = line(row_);
        if (static_cast<int>(row.size()) > col_) row.resize(static_cast<size_t>(col_));
        break;
      }
      case 'J': {
        auto& row = line(row_);
        if (static_cast<int>(row.size()) > col_) row.resize(static_cast<size_t>(col_));
        grid_.resize(static_cast<size_t>(row_) + 1);
        break;
      }
      default:
        break;  // SGR and the rest change nothing on the grid
    }
  }

  int width_;
  std::vector<std::vector<std::string>> grid_;
  int row_ = 0;
  int col_ = 0;
  bool reachedLastColumn_ = false;
  bool cursorVisible_ = true;
};

}  // namespace orvak::interactive::testing
