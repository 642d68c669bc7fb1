/*
 * Walks the waiting bytes with one index and sorts them into answers and typed bytes. A byte that
 * starts no answer is typed alone and the scan resumes right behind it. What the index has passed
 * is erased at the end.
 */
#include "console/terminal_answers.h"

#include <string_view>

namespace console {
namespace {

constexpr std::string_view answer_lead = "\x1b[?";
// An answer longer than this is no answer but typed bytes.
constexpr std::size_t max_answer_length = 64;

bool is_answer_parameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

}  // namespace

void take_query_answers(std::string& rest, std::string& typed, QueryAnswers& answers) {
  std::size_t next = 0;
  while (next < rest.size()) {
    if (answers.attributes) {
      typed.append(rest, next);
      next = rest.size();
      break;
    }
    const std::string_view tail = std::string_view(rest).substr(next);
    if (tail.size() < answer_lead.size() && answer_lead.starts_with(tail)) break;
    if (!tail.starts_with(answer_lead)) {
      typed += rest[next++];
      continue;
    }
    std::size_t end = answer_lead.size();
    while (end < tail.size() && end < max_answer_length && is_answer_parameter(tail[end])) ++end;
    // Only parameters so far: ESC[?1 waits for its last byte, while ESC[?1x is typed byte by byte.
    if (end == tail.size()) break;
    if (tail[end] == 'u' || tail[end] == 'c') {
      (tail[end] == 'u' ? answers.keyboard : answers.attributes) = true;
      next += end + 1;
    } else {
      typed += rest[next++];
    }
  }
  rest.erase(0, next);
}

}  // namespace console
