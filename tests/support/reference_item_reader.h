// The item rules of files/item_reader.h read plainly, to test the reader
// against: byte by byte over the whole data of a channel at once, with no
// buffer, no refills and no fast path, each rule written as it is stated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "files/item_reader.h"

namespace reference {

struct Item {
  files::ItemOutcome outcome = files::ItemOutcome::item;
  std::vector<std::uint8_t> value;  // empty unless outcome is item
  friend bool operator==(const Item&, const Item&) = default;
};

class ItemReader {
 public:
  // The data of a disk file ends at its first byte 1Ah; a character device
  // delivers every byte.
  ItemReader(std::span<const std::uint8_t> file, bool character_device) {
    for (const std::uint8_t byte : file) {
      if (byte == files::end_of_data_mark && !character_device) break;
      data_.push_back(byte);
    }
  }

  // Whether nothing but the end of the data follows.
  bool at_end() const { return !byte_at(0); }

  Item read_item() {
    while (byte_at(0) == blank) ++next_;
    if (at_end()) return {files::ItemOutcome::past_end, {}};
    if (byte_at(0) == double_quote) {
      ++next_;
      return read_quoted();
    }
    return read_unquoted();
  }

 private:
  static constexpr std::uint8_t blank = 0x20;
  static constexpr std::uint8_t tab = 0x09;
  static constexpr std::uint8_t line_feed = 0x0A;
  static constexpr std::uint8_t carriage_return = 0x0D;
  static constexpr std::uint8_t nul = 0x00;
  static constexpr std::uint8_t double_quote = 0x22;
  static constexpr std::uint8_t comma = 0x2C;

  // The byte `ahead` bytes after the next one; nothing past the end of the data.
  std::optional<std::uint8_t> byte_at(std::size_t ahead) const {
    if (next_ + ahead >= data_.size()) return std::nullopt;
    return data_[next_ + ahead];
  }

  // Every byte up to the next double quote or the end of the data, NUL
  // bytes dropped; then blanks are passed over, and a comma, a CR with an LF
  // right after it, or an LF not directly followed by a CR, is consumed.
  Item read_quoted() {
    std::vector<std::uint8_t> collected;
    for (; byte_at(0) && byte_at(0) != double_quote; ++next_) {
      if (byte_at(0) != nul) collected.push_back(*byte_at(0));
    }
    if (collected.size() > files::max_item_length) return {files::ItemOutcome::too_long, {}};
    if (byte_at(0) == double_quote) ++next_;
    while (byte_at(0) == blank) ++next_;
    if (byte_at(0) == comma) {
      ++next_;
    } else if (byte_at(0) == carriage_return) {
      ++next_;
      if (byte_at(0) == line_feed) ++next_;
    } else if (byte_at(0) == line_feed && byte_at(1) != carriage_return) {
      ++next_;
    }
    return {files::ItemOutcome::item, collected};
  }

  // Up to a comma, a CR (with an LF right after it), an LF not directly
  // followed by a CR, or the end of the data; an LF directly followed by a
  // CR is dropped with it, NUL bytes are dropped, every other byte is
  // collected.
  Item read_unquoted() {
    std::vector<std::uint8_t> collected;
    for (;;) {
      const std::optional<std::uint8_t> byte = byte_at(0);
      if (!byte) break;
      ++next_;
      if (*byte == comma) break;
      if (*byte == carriage_return) {
        if (byte_at(0) == line_feed) ++next_;
        break;
      }
      if (*byte == line_feed) {
        if (byte_at(0) != carriage_return) break;
        ++next_;
        continue;
      }
      if (*byte != nul) collected.push_back(*byte);
    }
    if (collected.size() > files::max_item_length) return {files::ItemOutcome::too_long, {}};
    return {files::ItemOutcome::item, unquoted_value(collected)};
  }

  // Without the leading blanks and TABs and the trailing blanks; if that
  // starts with a double quote, what follows up to the next one.
  static std::vector<std::uint8_t> unquoted_value(const std::vector<std::uint8_t>& collected) {
    auto start = collected.begin();
    auto end = collected.end();
    while (start != end && (*start == blank || *start == tab)) ++start;
    while (end != start && *(end - 1) == blank) --end;
    if (start != end && *start == double_quote) {
      ++start;
      auto close = start;
      while (close != end && *close != double_quote) ++close;
      end = close;
    }
    return {start, end};
  }

  std::vector<std::uint8_t> data_;
  std::size_t next_ = 0;
};

}  // namespace reference
