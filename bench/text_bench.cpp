// The text space under the load of the reading phase, and the text form of
// numbers as the overlay writes them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "text/number_conversions.h"
#include "text/text_space.h"

namespace {

constexpr int log_items = 390;
constexpr std::uint16_t item_length = 140;

// A text space holding 390 items of 140 bytes, like a log read up to the
// capacity, with every seventh item emptied again: holes of 142 bytes
// between the items and 566 bytes free at the top.
class NearlyFull {
 public:
  NearlyFull() {
    for (auto& item : items_) {
      item = std::make_unique<text::TextVariable>();
      text::assign_text(*item, text::new_temporary(item_length));
    }
    for (std::size_t i = 0; i < items_.size(); i += 7) text::assign_text(*items_[i], text::Text{});
  }
  text::TextVariable& item(std::size_t i) { return *items_[i % items_.size()]; }

 private:
  text::ScopedTextSpace scope_;
  std::array<std::unique_ptr<text::TextVariable>, log_items> items_;
};

// Replacing an item by a new one of the same length: the new text goes into
// a hole found next-fit, the old block becomes the next hole.
void BM_ReplaceItemInNearlyFullSpace(benchmark::State& state) {
  NearlyFull space;
  std::size_t next = 1;
  for (auto _ : state) {
    text::assign_text(space.item(next), text::new_temporary(item_length));
    next += 7;
    if (next % 7 == 0) ++next;  // the emptied items stay empty
  }
}
BENCHMARK(BM_ReplaceItemInNearlyFullSpace);

// A text larger than any hole: found only after the search has walked the
// whole area and compaction has moved every item down.
void BM_AllocationNeedingCompaction(benchmark::State& state) {
  std::optional<NearlyFull> space;
  for (auto _ : state) {
    state.PauseTiming();
    space.reset();
    space.emplace();
    state.ResumeTiming();
    benchmark::DoNotOptimize(text::new_temporary(4000));
  }
}
BENCHMARK(BM_AllocationNeedingCompaction);

void BM_NumberText(benchmark::State& state) {
  const std::array<text::Number, 6> values{0.0f, 57.0f, 101.0f, 997.0f, 1.0f / 3.0f, 1.2345678e7f};
  text::ScopedTextSpace scope;
  std::size_t i = 0;
  for (auto _ : state) {
    const text::Text t = text::number_text(values[i++ % values.size()]);
    benchmark::DoNotOptimize(text::bytes_of(t).data());
    text::release_text(t);
  }
}
BENCHMARK(BM_NumberText);

void BM_NumberField(benchmark::State& state) {
  const std::array<text::Number, 4> values{0.0f, -1.0f, 104.0f, 3.4e-20f};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(text::number_field(values[i++ % values.size()]));
}
BENCHMARK(BM_NumberField);

}  // namespace
