// The item rules over arbitrary file bytes: the items, end tests and errors
// of the plain reference reader, whatever sizes the refills of the buffer
// come in and whichever way each item is taken; no item longer than
// max_item_length (error 5 instead), and values shaped as the rules say.
//
// Input: one byte that repeats the rest (so that short inputs reach the
// length limit), four bytes that seed the refill sizes, then the file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "files/item_reader.h"
#include "fuzz_check.h"
#include "support/reference_item_reader.h"

namespace {

using files::ItemOutcome;

constexpr std::size_t longest_file = 70'000;
constexpr std::uint8_t blank = 0x20;
constexpr std::uint8_t tab = 0x09;

// Serves the file in pieces of the sizes that `choices` picks, at most what
// the buffer takes; with no choices, always as much as fits.
class PiecewiseRefill final : public files::Refill {
 public:
  PiecewiseRefill(std::span<const std::uint8_t> file, fuzz::Choices* choices)
      : file_(file), choices_(choices) {}

  std::size_t refill(std::span<std::uint8_t> buffer) override {
    std::size_t count = std::min(buffer.size(), file_.size() - offset_);
    if (choices_ != nullptr) count = std::min<std::size_t>(count, 1 + choices_->below(buffer.size()));
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(offset_), count, buffer.begin());
    offset_ += count;
    return count;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t offset_ = 0;
  fuzz::Choices* choices_;
};

struct Item {
  ItemOutcome outcome;
  std::vector<std::uint8_t> value;
  bool at_end_after;
  friend bool operator==(const Item&, const Item&) = default;
};

std::array<std::uint8_t, files::max_item_length> collected;

// Every item until read_item fails, each with the end-of-data test after it.
std::vector<Item> items_of(std::span<const std::uint8_t> file, std::size_t buffer_size, bool character_device,
                           fuzz::Choices* choices) {
  std::vector<std::uint8_t> buffer(buffer_size);
  files::ReadState state;
  state.character_device = character_device;
  PiecewiseRefill refill(file, choices);
  files::ChannelBytes bytes(buffer, state, refill);
  std::vector<Item> items;
  for (;;) {
    // As a channel reads (the item taken from the buffer where it lies
    // there), or by reading alone, which takes any item as well.
    if (choices != nullptr && choices->below(4) == 0) {
      const files::ItemBytes read = files::read_item_value(bytes, collected);
      if (read.outcome != ItemOutcome::item) {
        items.push_back({read.outcome, {}, true});
        return items;
      }
      items.push_back({ItemOutcome::item, std::vector<std::uint8_t>(read.value.begin(), read.value.end()),
                       files::at_end_of_data(bytes)});
      continue;
    }
    const files::ItemResult result = files::read_item_bytes(bytes, collected);
    if (result.outcome != ItemOutcome::item) {
      items.push_back({result.outcome, {}, true});
      return items;
    }
    FUZZ_CHECK(std::size_t{result.start} + result.length <= files::max_item_length,
               "item beyond the collected bytes");
    const auto first = collected.begin() + result.start;
    items.push_back({ItemOutcome::item, std::vector<std::uint8_t>(first, first + result.length),
                     files::at_end_of_data(bytes)});
    FUZZ_CHECK(items.size() <= file.size() + 1, "more items than the file has bytes");
  }
}

// The items of the reference reader, in the same form.
std::vector<Item> reference_items_of(std::span<const std::uint8_t> file, bool character_device) {
  reference::ItemReader reader(file, character_device);
  std::vector<Item> items;
  for (;;) {
    reference::Item item = reader.read_item();
    if (item.outcome != ItemOutcome::item) {
      items.push_back({item.outcome, {}, true});
      return items;
    }
    items.push_back({ItemOutcome::item, std::move(item.value), reader.at_end()});
  }
}

// What every value must look like: no NUL byte; an unquoted one without
// leading blanks or TABs, trailing blanks, commas, CR or LF.
void check_shapes(const std::vector<Item>& items, std::span<const std::uint8_t> file) {
  std::size_t collected_total = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.outcome != ItemOutcome::item) {
      FUZZ_CHECK(i + 1 == items.size(), "reading went on after a failure");
      continue;
    }
    const std::vector<std::uint8_t>& value = item.value;
    FUZZ_CHECK(value.size() <= files::max_item_length, "item longer than the limit");
    FUZZ_CHECK(std::find(value.begin(), value.end(), 0) == value.end(), "NUL byte in an item");
    collected_total += value.size();
    if (item.at_end_after && i + 1 < items.size()) {
      FUZZ_CHECK(items[i + 1].outcome == ItemOutcome::past_end, "an item after the end of the data");
    }
  }
  FUZZ_CHECK(collected_total <= file.size(), "items hold more bytes than the file");
  // A value cut out of an unquoted item never starts with a blank or TAB,
  // never ends with a blank (a TAB at the end stays) and holds no comma, CR
  // or LF; without a double quote in the file every item is unquoted.
  if (std::find(file.begin(), file.end(), '"') != file.end()) return;
  for (const Item& item : items) {
    if (item.outcome != ItemOutcome::item || item.value.empty()) continue;
    FUZZ_CHECK(item.value.front() != blank && item.value.front() != tab, "leading blank kept");
    FUZZ_CHECK(item.value.back() != blank, "trailing blank kept");
    for (const std::uint8_t byte : item.value) {
      FUZZ_CHECK(byte != ',' && byte != '\r' && byte != '\n', "separator inside an unquoted item");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputBytes input(data, size);
  const unsigned repeats = 1 + input.next() % 64;
  const std::uint32_t seed = input.next_word();
  const std::span<const std::uint8_t> payload = input.rest();
  std::vector<std::uint8_t> file;
  for (unsigned i = 0; i < repeats && file.size() + payload.size() <= longest_file; ++i) {
    file.insert(file.end(), payload.begin(), payload.end());
  }

  const std::vector<Item> whole = items_of(file, 512, false, nullptr);
  check_shapes(whole, file);
  FUZZ_CHECK(whole == reference_items_of(file, false), "not the items of the reference reader");
  fuzz::Choices choices(seed);
  FUZZ_CHECK(items_of(file, 512, false, &choices) == whole, "the refill sizes changed the items");

  // A character device reads byte by byte and delivers 1Ah like any byte,
  // so a disk file's items are those of a device that ends at its first 1Ah.
  const auto mark = std::find(file.begin(), file.end(), files::end_of_data_mark);
  const std::vector<std::uint8_t> cut(file.begin(), mark);
  FUZZ_CHECK(items_of(cut, 1, true, nullptr) == whole, "the items went on past the byte 1Ah");
  const std::vector<Item> device = items_of(file, 1, true, nullptr);
  check_shapes(device, file);
  FUZZ_CHECK(device == reference_items_of(file, true), "not the device items of the reference reader");
  return 0;
}
