/*
 * Keeps a text in a buffer whose size is the capacity, with length_ marking where the text ends
 * and spare room begins. Edits that add text check the room through GrowFor before they move a
 * character or change length_, so a failed growth leaves the text intact. Searching and copying
 * out read only the part below length_.
 */
#include "json/StringBuilder.h"

#include "base/RuntimeError.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Held in 64 bits so that sums of 32-bit lengths can be compared with it before they are narrowed.
constexpr int64_t MaxLength = std::numeric_limits<int32_t>::max();

constexpr char16_t LineBreak[] = u"\r\n";

} // namespace

void StringBuilder::SetChunkSize(int32_t chunkSize) {
  if (chunkSize < 1) {
    RaiseError(ErrorNumber::InvalidCall);
  }
  chunkSize_ = chunkSize;
}

Text StringBuilder::toString() const {
  return Text(buffer_.data(), static_cast<size_t>(length_));
}

void StringBuilder::SetTheString(const Text& text) {
  if (text.empty()) {
    Clear();
    return;
  }
  if (static_cast<int64_t>(text.size()) > MaxLength) {
    RaiseError(ErrorNumber::Overflow);
  }
  // Growing from length 0 asks for room for the whole text; the old content past it stays
  // in the buffer as spare characters.
  int32_t savedLength = length_;
  length_ = 0;
  try {
    GrowFor(static_cast<int64_t>(text.size()));
  } catch (...) {
    length_ = savedLength;
    throw;
  }
  std::copy(text.begin(), text.end(), buffer_.begin());
  length_ = static_cast<int32_t>(text.size());
}

void StringBuilder::Clear() {
  // Swapping with a temporary hands the storage to it to be freed; clearing the string alone could
  // keep the allocation.
  Text().swap(buffer_);
  length_ = 0;
}

void StringBuilder::Append(TextView text) {
  if (text.empty()) {
    return;
  }
  GrowFor(static_cast<int64_t>(text.size()));
  std::copy(text.begin(), text.end(), buffer_.begin() + length_);
  length_ += static_cast<int32_t>(text.size());
}

void StringBuilder::AppendNL(const Text& text) {
  // Room for both pieces first, so that an overflow leaves the builder as it was.
  GrowFor(static_cast<int64_t>(text.size()) + 2);
  Append(text);
  Append(LineBreak);
}

void StringBuilder::Insert(int32_t index, const Text& text) {
  if (index < 0 || index > length_) {
    RaiseError(ErrorNumber::SubscriptOutOfRange);
  }
  if (text.empty()) {
    return;
  }
  GrowFor(static_cast<int64_t>(text.size()));
  // Taken after GrowFor, since a resize invalidates iterators. The tail then moves last character
  // first, because its old and new places can overlap.
  auto gap = buffer_.begin() + index;
  std::copy_backward(gap, buffer_.begin() + length_, buffer_.begin() + length_ + text.size());
  std::copy(text.begin(), text.end(), gap);
  length_ += static_cast<int32_t>(text.size());
}

void StringBuilder::Remove(int32_t index, int32_t count) {
  if (index < 0 || count < 0) {
    RaiseError(ErrorNumber::SubscriptOutOfRange);
  }
  // Added in 64 bits: index 2147483647 with count 1 gives 2147483648 and raises Overflow instead
  // of wrapping negative.
  int64_t end = static_cast<int64_t>(index) + count;
  if (end > MaxLength) {
    RaiseError(ErrorNumber::Overflow);
  }
  if (end > length_) {
    RaiseError(ErrorNumber::SubscriptOutOfRange);
  }
  std::copy(buffer_.begin() + end, buffer_.begin() + length_, buffer_.begin() + index);
  length_ -= count;
}

int32_t StringBuilder::Find(Text toFind, int32_t start, int32_t compare) const {
  if (compare != 0 && compare != 1) {
    RaiseError(ErrorNumber::InvalidCall);
  }
  int64_t from = std::max<int64_t>(start, 1);
  if (from > length_) {
    return 0;
  }
  // Only the current text is searched: a match may not run into the spare spaces.
  TextView text(buffer_.data(), static_cast<size_t>(length_));
  // Declared outside the branch because the view `text` points into it during the search.
  // Positions in the folded copy are returned as positions in the original, so folding must keep
  // the length.
  Text folded;
  if (compare == 1) {
    folded = ToLowerText(text);
    text = folded;
    toFind = ToLowerText(toFind);
  }
  // In "abcabc", "bc" from start 3 is searched from offset 2, found at offset 4 and returned as 5.
  size_t found = text.find(toFind, static_cast<size_t>(from - 1));
  return found == TextView::npos ? 0 : static_cast<int32_t>(found + 1);
}

void StringBuilder::HeapMinimize() {
  int64_t spare = static_cast<int64_t>(buffer_.size()) - length_;
  if (spare <= chunkSize_) {
    return;
  }
  // The fewest whole chunks whose removal leaves at most one chunk of spare room.
  int64_t chunks = (spare - chunkSize_ + chunkSize_ - 1) / chunkSize_;
  buffer_.resize(buffer_.size() - static_cast<size_t>(chunks * chunkSize_));
  buffer_.shrink_to_fit();
}

void StringBuilder::GrowFor(int64_t extra) {
  int64_t needed = length_ + extra;
  if (needed > MaxLength) {
    RaiseError(ErrorNumber::Overflow);
  }
  int64_t capacity = static_cast<int64_t>(buffer_.size());
  if (needed <= capacity) {
    return;
  }
  // Rounds up to whole chunks: capacity 8192 and needed 8200 give (8 + 8191) / 8192 = 1, so the
  // buffer grows to 16384.
  int64_t chunks = (needed - capacity + chunkSize_ - 1) / chunkSize_;
  int64_t grown = capacity + chunks * chunkSize_;
  if (grown > MaxLength) {
    RaiseError(ErrorNumber::Overflow);
  }
  Resize(grown);
}

void StringBuilder::Resize(int64_t capacity) {
  try {
    buffer_.resize(static_cast<size_t>(capacity), u' ');
  } catch (const std::bad_alloc&) {
    RaiseError(ErrorNumber::OutOfMemory);
  }
}
