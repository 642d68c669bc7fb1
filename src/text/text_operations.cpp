// Operations on text values: length, parts, one-byte texts, concatenation
// and comparison. Each result is taken as a new temporary before the bytes
// of its arguments are read, since taking storage may move them.
#include "text/text_operations.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "runtime/error.h"
#include "text/consumed_texts.h"
#include "text/short_copy.h"
#include "text/text_space.h"

namespace text {
namespace {

constexpr Whole largest_code = 255;

[[noreturn]] void illegal_function_call() { runtime::raise_error(runtime::error::illegal_function_call); }

// A temporary holding `count` bytes of t from byte `first` (0-based) on.
// `count` is 1 to max_text_length.
Text copy_part(TextSpace& space, Text t, std::size_t first, std::uint16_t count) {
  const Text result = space.allocate(count);
  detail::copy_text_bytes(space.temporary_bytes(result).data(), space.bytes_of(t).data() + first, count);
  return result;
}

// Runs `step`; when it fails, the temporaries among `texts` are released
// quietly before the failure goes on. For the operations that build the
// overlay's lines, in place of ConsumedTexts: nothing is kept on the way
// when nothing fails.
template <class Step, class... Texts>
auto releasing_on_failure(TextSpace& space, Step step, Texts... texts) {
  try {
    return step();
  } catch (...) {
    (space.release_quietly(texts), ...);
    throw;
  }
}

}  // namespace

Whole text_length(Text t, runtime::CallPlace where) {
  const runtime::CallSite site(where);
  ConsumedTexts argument(t);
  const auto length = static_cast<Whole>(current_text_space().length_of(t));
  argument.release_all();
  return length;
}

Text substring(Text t, Whole start, Whole length, runtime::CallPlace where) {
  const runtime::CallSite site(where);
  TextSpace& space = current_text_space();
  if (length < 0 || start < 1) {
    space.release(t);
    illegal_function_call();
  }
  const Text result = releasing_on_failure(
      space,
      [&] {
        const int text_length = space.length_of(t);
        if (length == 0 || start > text_length) return Text{};
        return copy_part(space, t, static_cast<std::size_t>(start - 1),
                         static_cast<std::uint16_t>(std::min<int>(length, text_length - start + 1)));
      },
      t);
  space.release(t);
  return result;
}

Text right_part(Text t, Whole count, runtime::CallPlace where) {
  const runtime::CallSite site(where);
  TextSpace& space = current_text_space();
  if (count < 0) {
    space.release(t);
    illegal_function_call();
  }
  const Text result = releasing_on_failure(
      space,
      [&] {
        const int text_length = space.length_of(t);
        const int kept = std::min<int>(count, text_length);
        if (kept == 0) return Text{};
        return copy_part(space, t, static_cast<std::size_t>(text_length - kept),
                         static_cast<std::uint16_t>(kept));
      },
      t);
  space.release(t);
  return result;
}

Text char_of(Whole code, runtime::CallPlace where) {
  const runtime::CallSite site(where);
  if (code < 0 || code > largest_code) illegal_function_call();
  const Text result = new_temporary(1);
  temporary_bytes(result)[0] = static_cast<std::uint8_t>(code);
  return result;
}

Text concat(Text left, Text right, runtime::CallPlace where) {
  const runtime::CallSite site(where);
  // The space itself, not the free functions: a line of the overlay is
  // several concatenations, and each would look the space up again.
  TextSpace& space = current_text_space();
  const auto lengths = [&] { return std::pair{space.length_of(left), space.length_of(right)}; };
  const auto [left_length, right_length] = releasing_on_failure(space, lengths, left, right);
  const std::size_t total = std::size_t{left_length} + right_length;
  if (total > max_text_length) {
    space.release(left);
    space.release(right);
    illegal_function_call();
  }
  Text result;
  if (total != 0) {
    // Both operands stay held while the result takes its storage.
    result = releasing_on_failure(
        space, [&] { return space.allocate(static_cast<std::uint16_t>(total)); }, left, right);
    std::uint8_t* const to = space.temporary_bytes(result).data();
    detail::copy_text_bytes(to, space.bytes_of(left).data(), left_length);
    detail::copy_text_bytes(to + left_length, space.bytes_of(right).data(), right_length);
  }
  space.release(left);
  space.release(right);
  return result;
}

int compare_texts(Text left, Text right, runtime::CallPlace where) {
  const runtime::CallSite site(where);
  ConsumedTexts arguments(left, right);
  const auto a = bytes_of(left);
  const auto b = bytes_of(right);
  const auto order = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  arguments.release_all();
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace text
