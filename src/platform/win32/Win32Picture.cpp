#include "platform/win32/Win32Picture.h"

#include "platform/win32/Win32Error.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstring>
#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "windowscodecs.lib")
#pragma comment(lib, "ole32.lib")
#endif

namespace platform::win32 {
namespace {

// Owns one COM interface pointer.
template <typename Interface> class ComPtr {
public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  Interface* operator->() const { return pointer_; }
  Interface* Get() const { return pointer_; }
  Interface** Receive() {
    Reset();
    return &pointer_;
  }
  void Reset() {
    if (pointer_ != nullptr) {
      pointer_->Release();
      pointer_ = nullptr;
    }
  }

private:
  Interface* pointer_ = nullptr;
};

// COM is started once for the thread that first decodes a picture (the window's thread)
// and stays started for the life of the process, as the imaging factory does.
IWICImagingFactory* ImagingFactory() {
  static IWICImagingFactory* factory = [] {
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)started; // Already started on this thread, in either model, is as good.
    IWICImagingFactory* created = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&created)))) {
      return static_cast<IWICImagingFactory*>(nullptr);
    }
    return created;
  }();
  return factory;
}

// The first frame of a decoder as a top-down 32-bit BGR bitmap.
std::optional<Picture> ToPicture(IWICImagingFactory* factory, IWICBitmapDecoder* decoder) {
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(decoder->GetFrame(0, frame.Receive())) ||
      FAILED(factory->CreateFormatConverter(converter.Receive())) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGR,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  UINT width = 0;
  UINT height = 0;
  // A picture too large for a button is no picture the program shows.
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 4096 ||
      height > 4096) {
    return std::nullopt;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  Picture picture;
  picture.bitmap.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
  if (!picture.bitmap || pixels == nullptr) {
    return std::nullopt;
  }
  const UINT stride = width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(pixels)))) {
    return std::nullopt;
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  return picture;
}

} // namespace

uint32_t Picture::PixelAt(int x, int y) const {
  if (IsNull() || x < 0 || y < 0 || x >= width || y >= height) {
    return 0;
  }
  DIBSECTION section{};
  if (GetObjectW(bitmap.Get(), sizeof section, &section) != sizeof section ||
      section.dsBm.bmBits == nullptr) {
    return 0;
  }
  const auto* row = static_cast<const BYTE*>(section.dsBm.bmBits) +
                    static_cast<size_t>(y) * static_cast<size_t>(section.dsBm.bmWidthBytes);
  const BYTE* pixel = row + static_cast<size_t>(x) * 4;
  return (static_cast<uint32_t>(pixel[2]) << 16) | (static_cast<uint32_t>(pixel[1]) << 8) |
         pixel[0];
}

std::optional<Picture> ReadPictureFile(const Text& file) {
  IWICImagingFactory* factory = ImagingFactory();
  if (factory == nullptr || file.empty()) {
    return std::nullopt;
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromFilename(
          Wide(file), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, decoder.Receive()))) {
    return std::nullopt;
  }
  return ToPicture(factory, decoder.Get());
}

std::optional<Picture> ReadPictureBytes(std::string_view bytes) {
  IWICImagingFactory* factory = ImagingFactory();
  if (factory == nullptr || bytes.empty() || bytes.size() > MAXDWORD) {
    return std::nullopt;
  }
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  // The stream reads the bytes where they are, so they must outlive the decoding.
  if (FAILED(factory->CreateStream(stream.Receive())) ||
      FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                          static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Receive()))) {
    return std::nullopt;
  }
  return ToPicture(factory, decoder.Get());
}

std::optional<Picture> ReadPictureResource(int id) {
  const HINSTANCE module = ModuleInstance();
  // RT_RCDATA spelled for the wide call, whatever UNICODE says.
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));
  if (found == nullptr) {
    return std::nullopt;
  }
  const HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    return std::nullopt;
  }
  // Resource memory is part of the mapped executable and never needs freeing.
  return ReadPictureBytes(
      std::string_view(static_cast<const char*>(data), SizeofResource(module, found)));
}

} // namespace platform::win32
