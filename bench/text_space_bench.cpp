// The text space as the writing phase uses it after a log at the capacity
// has been read: short working texts made, stored and released again while
// nearly every byte is held by the log's items.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "text/text_space.h"

namespace {

constexpr std::uint16_t item_length = 140;
constexpr std::uint16_t coordinate_length = 9;  // an x or y text
constexpr std::uint16_t line_length = 20;       // a coordinate line being built

// Items of 140 bytes until fewer than 600 bytes are left, like the log read
// up to the capacity with the overlay's channel block still to come.
class ReadLog {
 public:
  ReadLog() {
    for (auto& item : items_) {
      if (scope_.space().free_bytes() < 600) break;
      item = std::make_unique<text::TextVariable>();
      text::assign_text(*item, text::new_temporary(item_length));
    }
  }

 private:
  text::ScopedTextSpace scope_;
  std::array<std::unique_ptr<text::TextVariable>, 400> items_;
};

// One point's worth: two coordinates stored into their variables (each
// freeing the old one) and a line made and released.
void BM_WorkingTextsAtCapacity(benchmark::State& state) {
  ReadLog log;
  text::TextVariable x;
  text::TextVariable y;
  for (auto _ : state) {
    text::assign_text(x, text::new_temporary(coordinate_length));
    text::assign_text(y, text::new_temporary(coordinate_length));
    text::release_text(text::new_temporary(line_length));
  }
}
BENCHMARK(BM_WorkingTextsAtCapacity);

}  // namespace
