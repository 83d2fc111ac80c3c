#pragma once

#include "base/Text.h"
#include "platform/win32/Win32Handles.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::win32 {

// A decoded picture as a device-independent bitmap, ready to be drawn.
struct Picture {
  UniqueGdiObject bitmap;
  int width = 0;
  int height = 0;

  bool IsNull() const { return !bitmap; }
  HBITMAP Bitmap() const { return static_cast<HBITMAP>(bitmap.Get()); }
  // The colour of one pixel as red, green and blue (0x00RRGGBB); 0 outside the picture.
  uint32_t PixelAt(int x, int y) const;
};

// Decodes a picture file (JPEG, or any other format the Windows Imaging Component reads).
// A missing or unreadable file gives no picture.
std::optional<Picture> ReadPictureFile(const Text& file);

// Decodes a picture held as an RCDATA resource of the executable.
std::optional<Picture> ReadPictureResource(int id);

// Decodes picture bytes held in memory.
std::optional<Picture> ReadPictureBytes(std::string_view bytes);

} // namespace platform::win32
