// The real Win32 window under Wine: layout, the button's click and pictures, the activity
// box, the status line, the menu, following the monitor's dpi, and closing.

#include "platform/win32/Win32MainWindow.h"

#include "platform/win32/Resources.h"
#include "platform/win32/Win32EventPump.h"
#include "platform/win32/Win32Socket.h"
#include "platform/win32/Win32Timer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "support/LogLines.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::win32::Picture;
using platform::win32::ReadPictureResource;
using platform::win32::Win32MainWindow;
using Role = Win32MainWindow::PictureRole;

// The dpi of the whole screen, on which the expected sizes are based. The device context is
// borrowed from the system and has to be given back.
int Dpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// Turns a length laid out for 96 dpi into pixels of this screen. MulDiv rounds to the nearest: at
// 120 dpi, 105 becomes 131 (131.25) and 33 becomes 41 (41.25).
int Scaled(int pixels) {
  return MulDiv(pixels, Dpi(), 96);
}

// A control's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  // A RECT is laid out as two POINTs, so a count of 2 converts both corners from screen to client
  // coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Takes the layout in 96 dpi pixels. Width and height are scaled by themselves and compared with
// the differences of the edges, not with scaled right and bottom edges.
void ExpectRect(const RECT& actual, int left, int top, int width, int height) {
  EXPECT_EQ(actual.left, Scaled(left));
  EXPECT_EQ(actual.top, Scaled(top));
  EXPECT_EQ(actual.right - actual.left, Scaled(width));
  EXPECT_EQ(actual.bottom - actual.top, Scaled(height));
}

// Runs the thread's messages for the whole duration: should ProcessEventsUntil return early, the
// loop calls it again. Posted messages take effect only during such a call.
void Pump(std::chrono::milliseconds duration) {
  platform::win32::Win32EventPump pump;
  const auto deadline = platform::EventPump::Clock::now() + duration;
  while (platform::EventPump::Clock::now() < deadline) {
    pump.ProcessEventsUntil(deadline);
  }
}

// Two pictures are the same when a few pixels across them agree (JPEG decoding is exact
// for the same bytes, so equal sources give equal pixels).
bool SamePicture(const Picture& a, const Picture& b) {
  // Comparing sizes first makes every sample point below valid in both pictures or in neither.
  if (a.width != b.width || a.height != b.height) {
    return false;
  }
  // For a picture of 105 by 33 the points are (52,16), (2,2), (102,30) and (26,5). The fixed
  // offsets need a picture at least 3 pixels wide and 6 high.
  for (const auto& [x, y] : {std::pair{a.width / 2, a.height / 2}, std::pair{2, 2},
                             std::pair{a.width - 3, a.height - 3}, std::pair{a.width / 4, 5}}) {
    if (a.PixelAt(x, y) != b.PixelAt(x, y)) {
      return false;
    }
  }
  return true;
}

// A missing resource fails the test but does not stop it: the caller goes on with an empty
// Picture.
Picture BuiltIn(int id) {
  auto picture = ReadPictureResource(id);
  EXPECT_TRUE(picture.has_value()) << "resource " << id;
  return picture ? std::move(*picture) : Picture{};
}

TEST(Win32MainWindow, IsLaidOutAsTheOriginalWindow) {
  Win32MainWindow window;
  window.Show();

  wchar_t caption[64] = {};
  GetWindowTextW(window.Handle(), caption, 64);
  EXPECT_STREQ(caption, L"Tarvel - Fenquil");

  // The status line below the box made the window taller by its height; everything
  // above it kept its place and size.
  RECT client{};
  GetClientRect(window.Handle(), &client);
  EXPECT_EQ(client.right, Scaled(464));
  // The window was 272 high and the status line adds 17, so 289 at 96 dpi.
  EXPECT_EQ(client.bottom, Scaled(272 + 17));
  {
    SCOPED_TRACE("cmdService");
    ExpectRect(ChildRect(window.cmdService()), 8, 8, 105, 33);
  }
  {
    SCOPED_TRACE("txtActividad");
    ExpectRect(ChildRect(window.txtActividad()), 8, 48, 449, 217);
    EXPECT_TRUE(GetWindowLongW(window.txtActividad(), GWL_STYLE) & WS_VSCROLL);
  }
  {
    SCOPED_TRACE("status line: right under the box, as wide as it");
    // The box ends at 48 + 217 = 265 and a gap of 2 puts the line at 267. It ends at 284, which
    // leaves 5 pixels below it in the client area of 289.
    ExpectRect(ChildRect(window.statusLine()), 8, 48 + 217 + 2, 449, 17);
  }

  const HMENU menu = GetMenu(window.Handle());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  wchar_t entry[32] = {};
  GetMenuStringW(menu, 0, entry, 32, MF_BYPOSITION);
  EXPECT_STREQ(entry, L"Menu");
  const HMENU items = GetSubMenu(menu, 0);
  ASSERT_NE(items, nullptr);
  const struct {
    UINT id;
    const wchar_t* text;
  } expected[] = {{Win32MainWindow::SyncNowId, L"Sincronizar ahora"},
                  {Win32MainWindow::OpenFolderId, L"Abrir carpeta"},
                  {Win32MainWindow::StartWithSessionId, L"Iniciar con Windows"}};
  // Looked up by command id, so a changed order of the items would pass, but an item with another
  // id or text would not.
  for (const auto& item : expected) {
    GetMenuStringW(items, item.id, entry, 32, MF_BYCOMMAND);
    EXPECT_STREQ(entry, item.text);
  }

  // The answer is the handle of the icon set for the window, or 0 when none was set.
  EXPECT_NE(SendMessageW(window.Handle(), WM_GETICON, ICON_BIG, 0), 0);
}

TEST(Win32MainWindow, ButtonStartsWithTheBuiltInStopPictures) {
  Win32MainWindow window;
  EXPECT_TRUE(SamePicture(window.ButtonPicture(Role::Normal), BuiltIn(IDR_STOP_JPG)));
  EXPECT_TRUE(SamePicture(window.ButtonPicture(Role::Pressed), BuiltIn(IDR_STOP_DOWN_JPG)));
  // The picture has the button's own size at 96 dpi, so it needs no stretching there.
  EXPECT_EQ(window.ButtonPicture(Role::Normal).width, 105);
  EXPECT_EQ(window.ButtonPicture(Role::Normal).height, 33);
  EXPECT_FALSE(SamePicture(BuiltIn(IDR_STOP_JPG), BuiltIn(IDR_START_JPG)))
      << "the pictures must differ for the tests below to mean anything";
}

TEST(Win32MainWindow, LoadsPictureFilesAndFallsBackToTheBuiltInOnes) {
  TempAppFolder folder;
  const std::filesystem::path assets(FENQUIL_ASSET_FOLDER);
  // start.jpg holds the stop picture, so a picture from the file and the built-in one of
  // the same name can be told apart.
  std::filesystem::copy_file(assets / "stop.jpg", folder.Path() / "start.jpg");
  // Fails as a picture although the file exists, which sets this case apart from a missing file.
  folder.WriteBytes("start_down.jpg", "not a picture at all");
  folder.WriteBytes("other.jpg", "");

  Win32MainWindow window;
  {
    SCOPED_TRACE("a readable file is shown");
    EXPECT_TRUE(window.LoadButtonPicture(folder.File("start.jpg")));
    EXPECT_TRUE(SamePicture(window.ButtonPicture(Role::Normal), BuiltIn(IDR_STOP_JPG)));
  }
  // The rows share one window and run in order, each starting from the picture the former one
  // left. The last expects the start picture only because the row before it put that picture
  // there.
  const struct {
    const char* name;
    std::string file;
    // Chooses both the loader that is called and the picture that is compared afterwards.
    Role role;
    int shown;
  } rows[] = {
      {"missing file of a known name", "stop_down.jpg", Role::Pressed, IDR_STOP_DOWN_JPG},
      {"unreadable file of a known name", "start_down.jpg", Role::Pressed, IDR_START_DOWN_JPG},
      {"missing start.jpg", "missing/start.jpg", Role::Normal, IDR_START_JPG},
      {"unreadable file of another name keeps the picture", "other.jpg", Role::Normal,
       IDR_START_JPG},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Text file = folder.File(row.file);
    const bool loaded = row.role == Role::Normal ? window.LoadButtonPicture(file)
                                                 : window.LoadButtonPressedPicture(file);
    // The result speaks of the file alone: it is false also when a built-in picture has just
    // replaced the one shown. A caller cannot take false to mean that nothing changed.
    EXPECT_FALSE(loaded) << "the file itself was not used";
    EXPECT_TRUE(SamePicture(window.ButtonPicture(row.role), BuiltIn(row.shown)));
  }
}

TEST(Win32MainWindow, PostedClickReachesTheHandlerThroughTheQueue) {
  Win32MainWindow window;
  window.Show();
  int clicks = 0;
  window.SetClickHandler([&] { ++clicks; });
  // PostMessageW only queues the message, whereas SendMessageW would have run the handler before
  // returning.
  PostMessageW(window.cmdService(), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 0) << "nothing happens before the queue is processed";
  Pump(300ms);
  EXPECT_EQ(clicks, 1);

  // A handler that replaces itself finishes running.
  window.SetClickHandler([&] {
    window.SetClickHandler({});
    // Runs after the handler has been replaced and still reaches clicks through its capture, so
    // the window must keep a running handler alive until it returns.
    clicks += 10;
  });
  PostMessageW(window.cmdService(), BM_CLICK, 0, 0);
  Pump(300ms);
  // One from the first click and 10 from the second.
  EXPECT_EQ(clicks, 11);
}

// Whether the box's last row is shown whole at its bottom.
bool ShowsTheLastRow(HWND box) {
  // The box must hold at least one row, or rows - 1 names no item; callers set a text first.
  const auto rows = SendMessageW(box, LB_GETCOUNT, 0, 0);
  RECT last{};
  RECT inside{};
  SendMessageW(box, LB_GETITEMRECT, rows - 1, reinterpret_cast<LPARAM>(&last));
  GetClientRect(box, &inside);
  // The item's rectangle is in client coordinates and scrolls with the box: a row cut off above
  // has a negative top, one below the view a bottom past the client area.
  return last.top >= 0 && last.bottom <= inside.bottom;
}

TEST(Win32MainWindow, ActivityBoxShowsTheTextAndScrollsToTheLastLine) {
  Win32MainWindow window;
  window.Show();
  Text text;
  for (int i = 1; i <= 200; ++i) {
    text += u"14/12/2026 17:05:09 línea " + Text(1, static_cast<char16_t>(u'0' + i % 10)) + u"\n";
  }
  text += u"última";
  window.SetActivityText(text);
  EXPECT_EQ(window.ActivityText(), text);

  const HWND box = window.txtActividad();
  EXPECT_EQ(SendMessageW(box, LB_GETCOUNT, 0, 0), 201) << "short lines take one row each";
  const auto first = SendMessageW(box, LB_GETTOPINDEX, 0, 0);
  // The number of rows that fit depends on the font, so the bound is loose: a box left at its
  // start would give 0.
  EXPECT_GT(first, 150) << "the box shows its end";
  EXPECT_TRUE(ShowsTheLastRow(box));

  // The text up to the line feed continues the last line and only the rest starts a new one, so
  // 201 rows become 202.
  window.AppendActivityText(u" y más\nnueva");
  EXPECT_EQ(window.ActivityText(), text + u" y más\nnueva");
  EXPECT_EQ(SendMessageW(box, LB_GETCOUNT, 0, 0), 202);
  // One more row pushes the view further down, so an append has to scroll as well as set the text.
  EXPECT_GT(SendMessageW(box, LB_GETTOPINDEX, 0, 0), first);
  EXPECT_TRUE(ShowsTheLastRow(box));
}

// lines log lines of 40 characters after an empty first line, joined by line feeds.
Text ManyLines(int lines) {
  Text text;
  for (int i = 0; i < lines; ++i) {
    // The line feed comes first, so n rounds give n + 1 lines, the first of them empty: 1000 give
    // 1001.
    text += u"\n14/12/2026 17:05:09 Servicio Detenido ..";
  }
  return text;
}

TEST(Win32MainWindow, ActivityBoxBreaksLinesAtEveryLineEnd) {
  Win32MainWindow window;
  const struct {
    const char* name;
    // The first piece replaces the window's text and the others are appended one by one, which is
    // how a line end split between two calls is tried.
    std::vector<Text> appended;
    Text shown;
    // One more than the line ends, as a text that ends in a line feed has an empty last line: a,
    // bcd and nothing make 3.
    size_t lines;
  } rows[] = {
      {"line feeds", {u"a\nb\nc"}, u"a\nb\nc", 3},
      {"carriage return alone", {u"a\rb"}, u"a\nb", 2},
      {"carriage return and line feed", {u"a\r\nb"}, u"a\nb", 2},
      {"CR LF split over two appends", {u"a\r", u"\nb"}, u"a\nb", 2},
      {"CR then CR LF", {u"a\r", u"\r\nb"}, u"a\n\nb", 3},
      {"a line continued by the next append", {u"a\nb", u"c", u"", u"d\n"}, u"a\nbcd\n", 3},
      {"a NUL does not hide the rest", {Text(u"a\0b\nc", 5)}, u"a b\nc", 2},
      {"a large day", {ManyLines(1000)}, ManyLines(1000), 1001},
  };
  // For a split CR LF the box has to remember, between two calls, that the text ended in a
  // carriage return: a line feed coming next belongs to it and adds no second line, while another
  // carriage return does start one.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    window.SetActivityText(row.appended.front());
    for (size_t i = 1; i < row.appended.size(); ++i) {
      window.AppendActivityText(row.appended[i]);
    }
    EXPECT_EQ(window.ActivityText(), row.shown);
    EXPECT_EQ(window.activityBox().LineCount(), row.lines);
    // The control counts rows, not lines; the two agree here because no line is wide enough to
    // wrap.
    EXPECT_EQ(static_cast<size_t>(SendMessageW(window.txtActividad(), LB_GETCOUNT, 0, 0)),
              row.lines);
  }
}

Text ClipboardText() {
  Text text;
  // Only one window at a time can have the clipboard open. A failure gives an empty text, which
  // the caller's comparison then reports.
  if (!OpenClipboard(nullptr)) {
    return text;
  }
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    // The text in the clipboard ends with a NUL, at which the assignment stops. The memory belongs
    // to the clipboard: it is copied before CloseClipboard, and unlocked but not freed.
    if (const auto* characters = static_cast<const char16_t*>(GlobalLock(data))) {
      text = characters;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// A line wider than the box is broken into rows at blanks; it still is one line of the
// text, and copying any of its rows copies it whole.
TEST(Win32MainWindow, ActivityBoxWrapsLongLinesAndCopiesWholeLines) {
  Win32MainWindow window;
  window.Show();
  Text longLine = u"14/12/2026 17:05:09 No fue posible sincronizar";
  // Twelve repeats make the line several times as wide as the box, with blanks to break it at.
  for (int i = 0; i < 12; ++i) {
    longLine += u" el ticket con el sistema de Facturación";
  }
  window.SetActivityText(u"primera\n" + longLine + u"\núltima");
  EXPECT_EQ(window.ActivityText(), u"primera\n" + longLine + u"\núltima");
  // Lines are counted as written, however many rows the box needs to show them.
  EXPECT_EQ(window.activityBox().LineCount(), 3u);
  const HWND box = window.txtActividad();
  const auto rows = SendMessageW(box, LB_GETCOUNT, 0, 0);
  EXPECT_GT(rows, 5) << "the long line takes several rows";
  EXPECT_TRUE(ShowsTheLastRow(box));

  // Rows 1 and 2 belong to the long line, the last row is the last line.
  SendMessageW(box, LB_SELITEMRANGEEX, 1, 2);
  // Adds to the selection made above instead of replacing it, so three rows are selected in all.
  SendMessageW(box, LB_SETSEL, TRUE, rows - 1);
  window.activityBox().CopySelection();
  // Two selected rows of the long line give it only once, and whole. Lines are joined by CR LF,
  // the clipboard's line end, with none after the last.
  EXPECT_EQ(ClipboardText(), longLine + u"\r\núltima");

  // More text at the end of the long line rebreaks it; nothing before it moves.
  window.SetActivityText(longLine);
  const auto before = SendMessageW(box, LB_GETCOUNT, 0, 0);
  window.AppendActivityText(u" y más texto al final de la misma línea que no cabe en la fila");
  // The room left in the last row depends on the font, so the count is only required not to
  // shrink.
  EXPECT_GE(SendMessageW(box, LB_GETCOUNT, 0, 0), before);
  EXPECT_EQ(window.ActivityText(),
            longLine + u" y más texto al final de la misma línea que no cabe en la fila");
  EXPECT_TRUE(ShowsTheLastRow(box));
}

// Pixels of the control's picture on screen whose colour is plainly red.
int RedPixels(HWND control) {
  // Reads what is on the screen, so the control must be visible and already painted.
  RECT area{};
  GetClientRect(control, &area);
  const HDC screen = GetDC(control);
  const HDC memory = CreateCompatibleDC(screen);
  // Made from the screen's context: a new memory context holds a monochrome bitmap of one pixel,
  // and a bitmap compatible with it would have no colours.
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right, area.bottom);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, area.right, area.bottom, screen, 0, 0, SRCCOPY);
  int red = 0;
  for (int y = 0; y < area.bottom; ++y) {
    for (int x = 0; x < area.right; ++x) {
      const COLORREF pixel = GetPixel(memory, x, y);
      // The comparison adds 0 or 1. A pixel of (200, 0, 0) counts; white does not, since its green
      // and blue are too high, and neither does black.
      red += GetRValue(pixel) > 150 && GetGValue(pixel) < 100 && GetBValue(pixel) < 100;
    }
  }
  // A bitmap cannot be deleted while it is selected into a context, so the former one goes back
  // first.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(control, screen);
  return red;
}

// Whether two colours (0x00RRGGBB) differ by at most tolerance in each channel.
bool NearColour(uint32_t a, uint32_t b, int tolerance) {
  // Blue, green and red in turn. The casts to int matter: an unsigned difference below zero would
  // wrap to a huge number. With tolerance 2, 0x102030 and 0x122030 are near; with 1 they are not.
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        tolerance) {
      return false;
    }
  }
  return true;
}

// The button as it draws itself, read back pixel by pixel.
class ButtonImage {
public:
  // Has the button paint into a bitmap in memory through WM_PRINTCLIENT, so the result does not
  // depend on what covers the window on screen.
  explicit ButtonImage(HWND button) {
    RECT client{};
    GetClientRect(button, &client);
    width_ = client.right;
    height_ = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    // A negative height stores the top row first, so PixelAt can count rows from the top.
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel takes 4 bytes and rows need no padding, which the offset in PixelAt
    // relies on.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    bitmap_.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    pixels_ = static_cast<const uint8_t*>(pixels);
    platform::win32::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    // Declared after dc and so destroyed before it, while the context still exists.
    platform::win32::SelectedObject selected(dc.Get(), bitmap_.Get());
    SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
    // GDI may hold drawing calls back in a batch; they must be carried out before the pixels are
    // read straight from memory.
    GdiFlush();
  }
  uint32_t PixelAt(int x, int y) const {
    // For a button 210 wide, (16,12) lies at (12 * 210 + 16) * 4 = byte 10144. The four bytes
    // there are blue, green, red and an unused one, hence the reversed order below.
    const uint8_t* pixel = pixels_ + (static_cast<size_t>(y) * width_ + x) * 4;
    return (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[0];
  }

private:
  int width_ = 0;
  int height_ = 0;
  platform::win32::UniqueGdiObject bitmap_;
  // Points into the memory of bitmap_, which frees it, so it is valid only as long as that member.
  const uint8_t* pixels_ = nullptr;
};

uint32_t FromColorRef(COLORREF colour) {
  // A COLORREF keeps red in its lowest byte, the pictures keep blue there: pure red, 0x000000FF,
  // becomes 0x00FF0000.
  return (uint32_t{GetRValue(colour)} << 16) | (uint32_t{GetGValue(colour)} << 8) |
         GetBValue(colour);
}

// Moved to a monitor of twice the dpi, the window lays itself out again: the same layout in
// twice the pixels, a taller font, and the button's picture covering the same part of it.
TEST(Win32MainWindow, FollowsItsMonitorsDpi) {
  Win32MainWindow window;
  window.Show();
  // The 300 letters have no blank to break at, and the box must fit them anew once its width and
  // font change.
  const Text text = u"primera\nsegunda\n" + Text(300, u'x') + u"\núltima";
  window.SetActivityText(text);
  const HWND box = window.txtActividad();
  const auto rowHeight = SendMessageW(box, LB_GETITEMHEIGHT, 0, 0);

  const int dpi = 2 * Dpi();
  RECT frame{};
  GetWindowRect(window.Handle(), &frame);
  // The proposed outer rectangle keeps the corner and doubles both sides, as the system would
  // suggest for a monitor of twice the dpi.
  RECT suggested{frame.left, frame.top, frame.left + 2 * (frame.right - frame.left),
                 frame.top + 2 * (frame.bottom - frame.top)};
  // The two words of wParam carry the horizontal and vertical dpi. The message is sent, not
  // posted, so the new layout is in place when the call returns.
  SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
               reinterpret_cast<LPARAM>(&suggested));

  // The screen's own dpi stays the same, so Scaled still gives the old sizes: at 96 dpi the
  // button's 105 by 33 is expected as 210 by 66.
  const auto twice = [](int pixels) { return 2 * Scaled(pixels); };
  const auto expectRect = [&](const RECT& actual, int left, int top, int width, int height) {
    EXPECT_EQ(actual.left, twice(left));
    EXPECT_EQ(actual.top, twice(top));
    EXPECT_EQ(actual.right - actual.left, twice(width));
    EXPECT_EQ(actual.bottom - actual.top, twice(height));
  };
  RECT client{};
  GetClientRect(window.Handle(), &client);
  EXPECT_EQ(client.right, twice(464));
  EXPECT_EQ(client.bottom, twice(272 + 17));
  {
    SCOPED_TRACE("cmdService");
    expectRect(ChildRect(window.cmdService()), 8, 8, 105, 33);
  }
  {
    SCOPED_TRACE("txtActividad");
    expectRect(ChildRect(box), 8, 48, 449, 217);
    EXPECT_GT(SendMessageW(box, LB_GETITEMHEIGHT, 0, 0), rowHeight) << "a font for the new dpi";
    EXPECT_EQ(window.ActivityText(), text);
    EXPECT_TRUE(ShowsTheLastRow(box));
  }
  {
    SCOPED_TRACE("status line");
    expectRect(ChildRect(window.statusLine()), 8, 48 + 217 + 2, 449, 17);
  }

  // Near the button's corner lies the picture's corner, where a picture drawn at its own
  // pixel size would have left the button's bare face.
  const Picture& stop = window.ButtonPicture(Role::Normal);
  const uint32_t face = FromColorRef(GetSysColor(COLOR_BTNFACE));
  // At 96 dpi the button is now 210 by 66. A picture of 105 by 33 centred in it would start at
  // (52,16) and leave the point (16,12), read below, on the bare face.
  const uint32_t expected = stop.PixelAt(8, 6);
  // If the picture's colour were close to the face here, the comparison below would pass even for
  // an uncovered button.
  ASSERT_FALSE(NearColour(expected, face, 40)) << "the picture must differ from the face here";
  const ButtonImage drawn(window.cmdService());
  // Pixel (8,6) of the picture is looked for at twice its place. Stretching may blend neighbouring
  // pixels, so each channel may be off by 40.
  EXPECT_TRUE(NearColour(drawn.PixelAt(2 * Scaled(8), 2 * Scaled(6)), expected, 40))
      << std::hex << drawn.PixelAt(2 * Scaled(8), 2 * Scaled(6)) << " against " << expected;
}

TEST(Win32MainWindow, StatusLineShowsItsTextInRedOnlyWhileAlarmed) {
  Win32MainWindow window;
  window.Show();
  using Look = platform::MainWindow::StatusLook;
  // The last two rows have the same text and differ only in look, so the colour must follow the
  // look and a change of look alone must repaint the line.
  const struct {
    const char* name;
    Text text;
    Look look;
    bool red;
  } rows[] = {
      {"normal", u"Pendientes: 3   Último envío: 17:05:09", Look::Normal, false},
      {"alarm", u"Pendientes: 12   Último error: 17:05:09 No fue posible", Look::Alarm, true},
      {"the same text, normal again", u"Pendientes: 12   Último error: 17:05:09 No fue posible",
       Look::Normal, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    window.SetStatusLine(row.text, row.look);
    Pump(200ms);
    // Paints at once whatever part is still waiting to be painted, since RedPixels reads the
    // screen.
    UpdateWindow(window.statusLine());
    wchar_t shown[128] = {};
    GetWindowTextW(window.statusLine(), shown, 128);
    EXPECT_EQ(Text(reinterpret_cast<const char16_t*>(shown)), row.text);
    if (row.red) {
      EXPECT_GT(RedPixels(window.statusLine()), 10);
    } else {
      // Not one red pixel may remain, which also catches an alarm text left on screen by the row
      // before.
      EXPECT_EQ(RedPixels(window.statusLine()), 0);
    }
  }
}

TEST(Win32MainWindow, MenuItemsCallTheirHandlersThroughTheQueue) {
  Win32MainWindow window;
  window.Show();
  const HMENU items = GetSubMenu(GetMenu(window.Handle()), 0);
  const auto isChecked = [&] {
    return (GetMenuState(items, Win32MainWindow::StartWithSessionId, MF_BYCOMMAND) & MF_CHECKED) !=
           0;
  };
  // Posts what Windows posts for a chosen menu item: the id in the low word, 0 in the high word
  // and no control handle.
  const auto choose = [&](WORD id) {
    PostMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    Pump(200ms);
  };

  // Without handlers the items do nothing.
  choose(Win32MainWindow::SyncNowId);
  choose(Win32MainWindow::OpenFolderId);

  int syncs = 0;
  int opens = 0;
  int settings = 0;
  std::vector<bool> starts;
  window.SetMenuHandlers({.syncNow = [&] { ++syncs; },
                          .openFolder = [&] { ++opens; },
                          .startWithSession = [&](bool start) { starts.push_back(start); },
                          .settings = [&] { ++settings; }});
  choose(Win32MainWindow::SyncNowId);
  choose(Win32MainWindow::OpenFolderId);
  choose(Win32MainWindow::OpenFolderId);
  choose(Win32MainWindow::SettingsId);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(settings, 1);

  // Gives the mark a known start. Choosing the item flips it and hands the new state to the
  // handler, so two choices report true, then false.
  window.SetStartWithSessionChecked(false);
  choose(Win32MainWindow::StartWithSessionId);
  EXPECT_EQ(starts, std::vector<bool>{true}) << "newly checked";
  EXPECT_TRUE(isChecked());
  choose(Win32MainWindow::StartWithSessionId);
  EXPECT_EQ(starts, (std::vector<bool>{true, false})) << "unchecked";
  EXPECT_FALSE(isChecked());

  // A registration that failed takes the mark back.
  platform::MainWindow::MenuHandlers failing;
  // Works only if the window sets its mark before it calls the handler; set afterwards, the mark
  // would overwrite the handler's decision.
  failing.startWithSession = [&](bool) { window.SetStartWithSessionChecked(false); };
  window.SetMenuHandlers(failing);
  choose(Win32MainWindow::StartWithSessionId);
  EXPECT_FALSE(isChecked());
  // Setting the mark from code must not call the handler, as the one installed now would clear it
  // again at once.
  window.SetStartWithSessionChecked(true);
  EXPECT_TRUE(isChecked());
}

// The handler decides what a close does (end now, or hide and end after the marks), so the
// window stays for it; without one the window is destroyed as any window is.
TEST(Win32MainWindow, ClosingRunsTheClosedHandlerInsteadOfDestroyingTheWindow) {
  Win32MainWindow window;
  window.Show();
  int closed = 0;
  window.SetClosedHandler([&] {
    ++closed;
    window.Hide();
  });
  PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
  Pump(300ms);
  EXPECT_EQ(closed, 1);
  // The object still has its window, only hidden, so the program can go on working behind it.
  ASSERT_NE(window.Handle(), nullptr);
  EXPECT_FALSE(IsWindowVisible(window.Handle()));

  window.SetClosedHandler({});
  PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
  Pump(300ms);
  // Handle turns null once the window is destroyed, while the C++ object lives on to the end of
  // the test.
  EXPECT_EQ(window.Handle(), nullptr);
}

// The session's end waits while the handler says the program must finish first.
TEST(Win32MainWindow, TheSessionEndIsHeldOnlyWhileTheHandlerAsks) {
  Win32MainWindow window;
  // A nonzero answer lets Windows end the session, so a window without a handler must not stand in
  // its way.
  EXPECT_TRUE(SendMessageW(window.Handle(), WM_QUERYENDSESSION, 0, 0)) << "no handler";
  for (const bool mayEnd : {true, false}) {
    window.SetSessionEndingHandler([mayEnd] { return mayEnd; });
    EXPECT_EQ(SendMessageW(window.Handle(), WM_QUERYENDSESSION, 0, 0) != 0, mayEnd);
  }
}

// The window's own click handling in the shell: the switch stops the timer, logs, and
// swaps the button's pictures; the program's folder has no picture files, so the built-in
// ones of those names are shown.
TEST(Win32Shell, ClickOnTheButtonSwitchesTheServiceAndItsPictures) {
  LogLines log;
  TempAppFolder app;
  // Ten minutes between cycles keep the timer from firing during the test, which pumps for well
  // under a second.
  app.WriteBytes("config.ini", "[Fenquil]\r\nServicioActivo=1\r\nTimeSincMins=10\r\n");
  Win32MainWindow window;
  platform::win32::Win32Timer timer;
  platform::win32::Win32Socket winsock;
  platform::win32::Win32EventPump pump;
  ServicioFenquilTarvel shell(window, timer, winsock, pump, app.Folder(), [] { return 1; });
  // Redirected before Form_Load, so that what loading logs already goes to the test's log.
  log.Redirect(shell.ActivityLog());
  ASSERT_EQ(shell.Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);
  window.Show();
  ASSERT_TRUE(timer.IsCounting());

  PostMessageW(window.cmdService(), BM_CLICK, 0, 0);
  Pump(300ms);
  EXPECT_FALSE(shell.ServiceActive());
  EXPECT_FALSE(timer.IsCounting());
  // The button shows what the next click does: start pictures while the service is stopped, stop
  // pictures while it runs.
  EXPECT_TRUE(SamePicture(window.ButtonPicture(Role::Normal), BuiltIn(IDR_START_JPG)));
  EXPECT_TRUE(SamePicture(window.ButtonPicture(Role::Pressed), BuiltIn(IDR_START_DOWN_JPG)));
  // back() on an empty list is undefined, so the test ends here if nothing was logged.
  ASSERT_FALSE(log.Messages().empty());
  EXPECT_EQ(log.Messages().back(), u"Servicio Detenido");
  EXPECT_NE(window.ActivityText().find(u"Servicio Detenido"), Text::npos);

  // The same click switches back, which shows that the first one left the window, the timer and
  // the handler usable.
  PostMessageW(window.cmdService(), BM_CLICK, 0, 0);
  Pump(300ms);
  EXPECT_TRUE(shell.ServiceActive());
  EXPECT_TRUE(timer.IsCounting());
  EXPECT_TRUE(SamePicture(window.ButtonPicture(Role::Normal), BuiltIn(IDR_STOP_JPG)));
  EXPECT_EQ(log.Messages().back(), u"Servicio Activo");
}

} // namespace
