// Operations on text values: length, parts, one-byte texts, concatenation
// and comparison. Each result is taken as a new temporary before the bytes
// of its arguments are read, since taking storage may move them.
#include "text/text_operations.h"

#include <algorithm>
#include <cstdint>

#include "base/error.h"
#include "text/consumed_texts.h"
#include "text/text_space.h"

namespace text {
namespace {

constexpr Whole largest_code = 255;

[[noreturn]] void illegal_function_call() { base::raise_error(base::error::illegal_function_call); }

}  // namespace

Whole text_length(Text t, base::CallPlace where) {
  const base::CallSite site(where);
  TextSpace& space = current_text_space();
  // When the lookup fails, t is no temporary held: nothing is left to release.
  const auto length = static_cast<Whole>(space.length_of(t));
  space.release(t);
  return length;
}

Text substring(Text t, Whole start, Whole length, base::CallPlace where) {
  const base::CallSite site(where);
  TextSpace& space = current_text_space();
  if (length < 0 || start < 1) {
    space.release(t);
    illegal_function_call();
  }
  const Descriptor* const found = space.descriptor_of(t);
  const auto text_length = static_cast<int>(space.bytes_of(found, t).size());
  Text result;
  if (length != 0 && start <= text_length) {
    result = space.copy_of_part(t, found, static_cast<std::size_t>(start - 1),
                                static_cast<std::uint16_t>(std::min<int>(length, text_length - start + 1)));
  }
  space.release(t);
  return result;
}

Text right_part(Text t, Whole count, base::CallPlace where) {
  const base::CallSite site(where);
  TextSpace& space = current_text_space();
  if (count < 0) {
    space.release(t);
    illegal_function_call();
  }
  const Descriptor* const found = space.descriptor_of(t);
  const auto text_length = static_cast<int>(space.bytes_of(found, t).size());
  const int kept = std::min<int>(count, text_length);
  Text result;
  if (kept != 0) {
    result = space.copy_of_part(t, found, static_cast<std::size_t>(text_length - kept),
                                static_cast<std::uint16_t>(kept));
  }
  space.release(t);
  return result;
}

Text char_of(Whole code, base::CallPlace where) {
  const base::CallSite site(where);
  if (code < 0 || code > largest_code) illegal_function_call();
  const Text result = new_temporary(1);
  temporary_bytes(result)[0] = static_cast<std::uint8_t>(code);
  return result;
}

Text concat(Text left, Text right, base::CallPlace where) {
  const base::CallSite site(where);
  return current_text_space().concatenate(left, right);
}

int compare_texts(Text left, Text right, base::CallPlace where) {
  const base::CallSite site(where);
  ConsumedTexts arguments(left, right);
  const auto a = bytes_of(left);
  const auto b = bytes_of(right);
  const auto order = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  arguments.release_all();
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace text
