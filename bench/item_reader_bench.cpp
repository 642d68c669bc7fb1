// Reading a log item by item: the item rules over the 512-byte buffer of a
// channel, the way the reading phase takes a log at the text space's
// capacity (lines of 140 bytes ended by CR LF).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/item_reader.h"

namespace {

constexpr int log_lines = 392;
constexpr std::size_t line_length = 140;

std::string log_bytes() {
  std::string log;
  for (int i = 0; i < log_lines; ++i) {
    std::string line = std::to_string(i) + "  2024-05-01 12:00:00.000  NAV-POSLLH";
    line.resize(116, ' ');
    line += "11.858895  48.189526 512";
    line.resize(line_length, '0');
    log += line + "\r\n";
  }
  return log;
}

// Hands out the file 512 bytes at a time, as a disk file does.
class MemoryRefill final : public files::Refill {
 public:
  explicit MemoryRefill(const std::string& file) : file_(file) {}
  std::size_t refill(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), file_.size() - offset_);
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(offset_), count, buffer.begin());
    offset_ += count;
    return count;
  }

 private:
  const std::string& file_;
  std::size_t offset_ = 0;
};

std::array<std::uint8_t, files::max_item_length> collected;

// The whole log, every item with the end-of-data test after it.
void BM_ReadItemsOfLog(benchmark::State& state) {
  const std::string file = log_bytes();
  std::array<std::uint8_t, 512> buffer{};
  for (auto _ : state) {
    MemoryRefill refill(file);
    files::ReadState read_state;
    files::ChannelBytes bytes(buffer, read_state, refill);
    int items = 0;
    do {
      const files::ItemResult item = files::read_item_bytes(bytes, collected);
      benchmark::DoNotOptimize(item.length);
      ++items;
    } while (!files::at_end_of_data(bytes));
    if (items != log_lines) state.SkipWithError("wrong item count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * log_lines));
}
BENCHMARK(BM_ReadItemsOfLog);

}  // namespace
