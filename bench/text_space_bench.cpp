// The text space as the writing phase uses it after a log at the capacity
// has been read: short working texts made, stored and released again while
// nearly every byte is held by the log's items.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "text/literal.h"
#include "text/number_conversions.h"
#include "text/text_operations.h"
#include "text/text_space.h"

namespace {

constexpr std::uint16_t item_length = 140;
constexpr std::uint16_t coordinate_length = 9;  // an x or y text
constexpr std::uint16_t line_length = 20;       // a coordinate line being built

// Items of 140 bytes until fewer than 600 bytes are left, like the log read
// up to the capacity with the overlay's channel block still to come.
class ReadLog {
 public:
  text::TextVariable& item(std::size_t i) { return *items_[i]; }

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

// One point of the overlay as the writer makes it, the log at the capacity:
// both coordinates cut from an item, the point number made from a number,
// and the two lines joined and released.
void BM_CoordinateLinesAtCapacity(benchmark::State& state) {
  using text::operator""_cp437;
  ReadLog log;
  text::TextVariable x;
  text::TextVariable y;
  text::TextVariable point_number;
  text::Number entry = 0;
  for (auto _ : state) {
    const text::Text item = log.item(static_cast<std::size_t>(entry) % 300);
    text::assign_text(x, text::substring(item, 117, coordinate_length));
    text::assign_text(y, text::substring(item, 128, coordinate_length));
    text::assign_text(point_number, text::number_text(entry));
    text::assign_text(point_number, text::right_part(point_number, text::text_length(point_number) - 1));
    text::release_text(text::concat(
        text::concat(text::concat(text::concat("XKoord"_cp437, point_number), "="_cp437), x), ","_cp437));
    text::release_text(text::concat(text::concat(text::concat("YKoord"_cp437, point_number), "="_cp437), y));
    entry = entry + 1;
  }
}
BENCHMARK(BM_CoordinateLinesAtCapacity);

}  // namespace
