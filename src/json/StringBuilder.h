#pragma once

#include "base/Text.h"

#include <cstdint>

// A growable text buffer that appends in place, so that a text built piece by piece costs
// linear time. The buffer grows in whole chunks (8192 characters unless changed) and its
// spare part is filled with spaces; only the first Length() characters are the text.
//
// Offsets taken by Insert and Remove are 0-based; the position Find returns is 1-based.
// Every editing member either succeeds or raises a RuntimeError and leaves the builder as
// it was: error 9 for an offset or count out of range, error 6 when a length, position or
// capacity would leave the 32-bit signed range, error 5 for an invalid argument.
class StringBuilder {
public:
  static constexpr int32_t DefaultChunkSize = 8192;

  int32_t Length() const { return length_; }
  int32_t Capacity() const { return static_cast<int32_t>(buffer_.size()); }
  int32_t ChunkSize() const { return chunkSize_; }
  // Applies to later growth. A size below 1 could never reach the room asked for, so it
  // raises error 5 and the previous size stays.
  void SetChunkSize(int32_t chunkSize);

  // The current text; empty when the length is 0.
  Text toString() const;
  // Replaces the whole content; an empty text clears the builder. The capacity only grows.
  void SetTheString(const Text& text);
  // Gives the buffer back: length and capacity 0. The chunk size stays.
  void Clear();

  void Append(TextView text);
  void AppendByVal(Text text) { Append(text); }
  // Appends the text and then CR LF.
  void AppendNL(const Text& text);
  // Inserts before the 0-based offset `index`, valid from 0 to Length().
  void Insert(int32_t index, const Text& text);
  void InsertByVal(int32_t index, Text text) { Insert(index, text); }
  // Removes `count` characters from the 0-based offset `index`. The capacity is unchanged.
  void Remove(int32_t index, int32_t count);

  // The 1-based position of the first occurrence of `toFind` at or after the 1-based
  // `start` (below 1 reads as 1) that lies wholly inside the current text, or 0. `compare`
  // 0 compares exactly and 1 ignores the case of Windows-1252 letters; other values raise
  // error 5. An empty `toFind` is found at `start` when that is inside the text.
  int32_t Find(Text toFind, int32_t start = 1, int32_t compare = 0) const;

  // Gives back spare capacity beyond one chunk, a chunk at a time.
  void HeapMinimize();

private:
  // Grows the buffer by whole chunks until `extra` more characters fit after the text.
  void GrowFor(int64_t extra);
  void Resize(int64_t capacity);

  Text buffer_; // its size is the capacity
  int32_t length_ = 0;
  int32_t chunkSize_ = DefaultChunkSize;
};
