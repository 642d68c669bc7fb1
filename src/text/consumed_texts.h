// The text arguments that an operation consumes: each temporary among them is
// released by release_all() once the operation has read them, or quietly when
// a failure unwinds the operation first, so that no temporary stays held.
#pragma once

#include <array>
#include <cstddef>

#include "text/text.h"
#include "text/text_space.h"

namespace text {

template <std::size_t N>
class ConsumedTexts {
 public:
  template <class... Texts>
  explicit ConsumedTexts(Texts... texts) : texts_{texts...} {}
  ~ConsumedTexts() {
    if (released_) return;
    for (Text t : texts_) current_text_space().release_quietly(t);
  }
  ConsumedTexts(const ConsumedTexts&) = delete;
  ConsumedTexts& operator=(const ConsumedTexts&) = delete;

  // Raises 9000h when a temporary's block does not name it as owner.
  void release_all() {
    released_ = true;
    TextSpace& space = current_text_space();
    for (Text t : texts_) space.release(t);
  }

 private:
  std::array<Text, N> texts_;
  bool released_ = false;
};

template <class... Texts>
ConsumedTexts(Texts...) -> ConsumedTexts<sizeof...(Texts)>;

}  // namespace text
