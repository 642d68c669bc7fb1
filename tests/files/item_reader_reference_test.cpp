// The item reader against the plain reference reader of the same rules:
// seeded random files, cut into random refills, read by random sequences of
// item reads (both ways a channel may take an item) and end tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "files/item_reader.h"
#include "support/reference_item_reader.h"

namespace {

using files::ItemOutcome;

// Hands out the file in pieces of random sizes, at most what the buffer takes.
class RandomRefill final : public files::Refill {
 public:
  RandomRefill(std::span<const std::uint8_t> file, std::mt19937& random, std::size_t largest)
      : file_(file), random_(random), largest_(largest) {}

  std::size_t refill(std::span<std::uint8_t> buffer) override {
    const std::size_t piece = 1 + random_() % largest_;
    const std::size_t count = std::min({piece, buffer.size(), file_.size() - offset_});
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(offset_), count, buffer.begin());
    offset_ += count;
    return count;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t offset_ = 0;
  std::mt19937& random_;
  std::size_t largest_;
};

// Runs of ordinary bytes (sometimes long ones, across buffers and up to the
// length limit) between the bytes that have rules of their own, alone and
// in the pairs that the rules look at.
std::vector<std::uint8_t> random_file(std::mt19937& random) {
  static constexpr std::array<std::string_view, 12> specials{
      ",", "\r", "\n", std::string_view("\0", 1), "\"", " ", "\t", "\r\n", "\n\r", "\n\n", "  \"", "\x1A"};
  constexpr std::string_view ordinary = "0123456789.-=:abcXYZ\x7F\x80\xFF\x01\x1F";
  std::vector<std::uint8_t> file;
  const std::size_t pieces = random() % 120;
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    std::size_t run = random() % 4 == 0 ? 0 : random() % 24;
    if (random() % 16 == 0) run = random() % 700;
    if (random() % 1500 == 0) run = files::max_item_length - 3 + random() % 6;
    for (std::size_t i = 0; i < run; ++i)
      file.push_back(static_cast<std::uint8_t>(ordinary[random() % ordinary.size()]));
    // The mark that ends a disk file's data comes seldom, so that most files are read to their end.
    const std::string_view special = specials[random() % (random() % 20 == 0 ? 12 : 11)];
    file.insert(file.end(), special.begin(), special.end());
  }
  return file;
}

std::string shown(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      constexpr std::string_view digits = "0123456789ABCDEF";
      text += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
    }
  }
  return text;
}

std::array<std::uint8_t, files::max_item_length> collected;

// An item read by the reader, as the reference gives it.
reference::Item item_of(files::ItemOutcome outcome, std::span<const std::uint8_t> value) {
  return {outcome, outcome == ItemOutcome::item ? std::vector<std::uint8_t>(value.begin(), value.end())
                                                : std::vector<std::uint8_t>{}};
}

TEST(ItemReaderAgainstReference, SameItemsEndTestsAndErrorsOverRandomFilesAndRefills) {
  std::mt19937 random(20'270'104);
  std::size_t steps = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<std::uint8_t> file = random_file(random);
    const bool device = random() % 10 == 0;
    const std::size_t largest_refill = random() % 3 == 0 ? 512 : 1 + random() % 40;
    std::vector<std::uint8_t> buffer(device ? 1 : 512);
    files::ReadState state;
    state.character_device = device;
    RandomRefill refill(file, random, largest_refill);
    files::ChannelBytes bytes(buffer, state, refill);
    reference::ItemReader expected(file, device);

    std::string trail;  // what was read, for the failure report
    for (bool ended = false; !ended; ++steps) {
      if (random() % 3 != 0) {
        const bool at_end = files::at_end_of_data(bytes);
        trail += at_end ? " end" : " more";
        ASSERT_EQ(at_end, expected.at_end()) << "at_end after" << trail << "\nfile: " << shown(file);
        continue;
      }
      // A channel takes an item from its buffer where it lies there, else by reading;
      // reading takes any item as well.
      reference::Item item;
      if (random() % 4 != 0) {
        const files::ItemResult result = files::read_item_bytes(bytes, collected);
        item = item_of(result.outcome, std::span(collected).subspan(result.start, result.length));
      } else {
        const files::ItemBytes result = files::read_item_value(bytes, collected);
        item = item_of(result.outcome, result.value);
      }
      const reference::Item want = expected.read_item();
      trail += " [" + shown(item.value) + "]";
      ASSERT_EQ(item, want) << "item after" << trail << "\nexpected [" << shown(want.value) << "] outcome "
                            << static_cast<int>(want.outcome) << "\nfile: " << shown(file);
      // Error 5 ends the run; after error 62 every later read fails the same way.
      ended =
          item.outcome == ItemOutcome::too_long || (item.outcome == ItemOutcome::past_end && random() % 2);
    }
  }
  EXPECT_GT(steps, 200'000u);
}

}  // namespace
