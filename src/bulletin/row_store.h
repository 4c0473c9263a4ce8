// The rows carried over from the previous ANSI bulletin.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/layout.h"

namespace callroll {

// A text of at most N bytes (N below 256) held inside the object, so that a
// row of the store needs no memory of its own beside the store's: a long
// list is one block, filled and released at once. Converts from and to
// text; text longer than N bytes keeps its first N.
template <size_t N>
class ShortText {
  static_assert(N < 256);

 public:
  ShortText() = default;
  ShortText(std::string_view text) { assign(text); }
  ShortText(const char* text) : ShortText(std::string_view(text)) {}
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}

  void assign(std::string_view text) {
    size_ = static_cast<std::uint16_t>(std::min(text.size(), N));
    // A full text, the usual case, is a copy of fixed size, which the
    // compiler turns into a few moves.
    if (size_ == N)
      std::memcpy(bytes_, text.data(), N);
    else if (size_ > 0)
      std::memcpy(bytes_, text.data(), size_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return reinterpret_cast<const char*>(bytes_); }
  std::string_view view() const { return std::string_view(data(), size_); }
  operator std::string_view() const { return view(); }

  bool operator==(const ShortText& other) const {
    return view() == other.view();
  }

 private:
  // Bytes beyond size_ are never read, so they are left unset: making a row
  // costs nothing. (Unsigned char, which may be copied unset.)
  unsigned char bytes_[N];
  // Not a byte: a copy whose length the compiler knows to be below 256 is
  // made with a string move instruction, slow for a few dozen bytes.
  std::uint16_t size_ = 0;
};

struct StoredRow {
  StoredRow() = default;
  // Made in place from the two texts (emplace_back), without a zero fill.
  StoredRow(std::string_view prefixText, std::string_view bodyText)
      : prefix(prefixText), body(bodyText) {}

  // Code 186, a blank and the row colour: up to 9 bytes.
  ShortText<layout::kAnsiPrefixLength> prefix;
  ShortText<layout::kBodyLength> body;  // up to 73 bytes
  bool operator==(const StoredRow&) const = default;
};

// Newest first. Holds at most N - 1 rows, N being the callers a bulletin lists.
struct RowStore {
  std::vector<StoredRow> rows;
  int count() const { return static_cast<int>(rows.size()); }
};

}  // namespace callroll
