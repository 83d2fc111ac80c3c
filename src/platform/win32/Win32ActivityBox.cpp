#include "platform/win32/Win32ActivityBox.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::win32 {
namespace {

// Room between the box's edge and the text, in pixels.
constexpr int TextMargin = 2;

bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// How many characters of a row fit in width, broken after the last blank when there is one
// and never between the two halves of a surrogate pair; at least one, so that every row
// moves on.
uint32_t RowLength(HDC dc, const char16_t* text, uint32_t length, int width) {
  INT fit = 0;
  SIZE size{};
  if (!GetTextExtentExPointW(dc, reinterpret_cast<const wchar_t*>(text), static_cast<int>(length),
                             width, &fit, nullptr, &size) ||
      static_cast<uint32_t>(fit) >= length) {
    return length;
  }
  uint32_t cut = static_cast<uint32_t>(std::max(fit, 1));
  for (uint32_t blank = cut; blank > 0; --blank) {
    if (text[blank - 1] == u' ') {
      return blank;
    }
  }
  if (cut < length && IsLowSurrogate(text[cut]) && cut > 1) {
    --cut;
  }
  return cut;
}

} // namespace

void Win32ActivityBox::Create(HWND parent, WORD id, const RECT& bounds, HFONT font) {
  box_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"LISTBOX", L"",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NODATA | LBS_OWNERDRAWFIXED |
          LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL | LBS_WANTKEYBOARDINPUT,
      bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, parent,
      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
  if (box_ == nullptr) {
    return;
  }
  const HDC screen = GetDC(nullptr);
  measure_.Reset(CreateCompatibleDC(screen));
  ReleaseDC(nullptr, screen);
  UseFont(font);
  MeasureWrapWidth();
}

void Win32ActivityBox::Relayout(const RECT& bounds, HFONT font) {
  if (box_ == nullptr) {
    return;
  }
  UseFont(font);
  SetWindowPos(box_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
  MeasureWrapWidth();
  // The rows were broken at the old width in the old font.
  rows_.clear();
  for (size_t line = 0; line < lines_.size(); ++line) {
    AddRowsOf(line);
  }
  ShowRows();
  InvalidateRect(box_, nullptr, TRUE);
}

void Win32ActivityBox::UseFont(HFONT font) {
  font_ = font;
  if (font_ != nullptr) {
    SendMessageW(box_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (measure_) {
      SelectObject(measure_.Get(), font_);
    }
  }
  TEXTMETRICW metrics{};
  if (measure_ && GetTextMetricsW(measure_.Get(), &metrics)) {
    rowHeight_ = metrics.tmHeight + metrics.tmExternalLeading;
  }
  SendMessageW(box_, LB_SETITEMHEIGHT, 0, rowHeight_);
}

void Win32ActivityBox::MeasureWrapWidth() {
  // The scroll bar is always there (LBS_DISABLENOSCROLL), so the width rows are broken to
  // changes only with the box's own size.
  RECT client{};
  GetClientRect(box_, &client);
  wrapWidth_ = std::max(1, static_cast<int>(client.right) - 2 * TextMargin);
}

void Win32ActivityBox::SetText(const Text& text) {
  lines_.clear();
  rows_.clear();
  endsInCarriageReturn_ = false;
  AddText(text);
  ShowRows();
}

void Win32ActivityBox::Append(const Text& text) {
  if (text.empty()) {
    return;
  }
  // The box follows new lines only while the operator has left it at its end; scrolled back
  // to read, it stays where it is.
  const bool follow = IsAtLastRow();
  const LRESULT top = box_ == nullptr ? 0 : SendMessageW(box_, LB_GETTOPINDEX, 0, 0);
  AddText(text);
  if (follow) {
    ShowRows();
    return;
  }
  SendMessageW(box_, LB_SETCOUNT, rows_.size(), 0);
  SendMessageW(box_, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
}

bool Win32ActivityBox::IsAtLastRow() const {
  if (box_ == nullptr) {
    return true;
  }
  const auto top = static_cast<size_t>(SendMessageW(box_, LB_GETTOPINDEX, 0, 0));
  return top + VisibleRows() >= rows_.size();
}

size_t Win32ActivityBox::VisibleRows() const {
  RECT client{};
  GetClientRect(box_, &client);
  return std::max<size_t>(1, static_cast<size_t>(client.bottom) / rowHeight_);
}

void Win32ActivityBox::AddText(const Text& text) {
  if (lines_.empty()) {
    lines_.emplace_back();
  }
  // The last line may grow; its rows are made again with those of the new lines.
  const size_t firstChanged = lines_.size() - 1;
  while (!rows_.empty() && rows_.back().line == firstChanged) {
    rows_.pop_back();
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\n' && endsInCarriageReturn_) {
      endsInCarriageReturn_ = false;
      continue;
    }
    endsInCarriageReturn_ = c == u'\r';
    if (c == u'\r' || c == u'\n') {
      lines_.emplace_back();
      continue;
    }
    // A NUL would end the text when it is drawn; it shows as a blank.
    lines_.back() += c == u'\0' ? u' ' : c;
  }
  for (size_t line = firstChanged; line < lines_.size(); ++line) {
    AddRowsOf(line);
  }
}

void Win32ActivityBox::AddRowsOf(size_t line) {
  const Text& text = lines_[line];
  const auto length = static_cast<uint32_t>(text.size());
  if (length == 0 || !measure_) {
    rows_.push_back({static_cast<uint32_t>(line), 0, length});
    return;
  }
  for (uint32_t start = 0; start < length;) {
    const uint32_t rowLength =
        RowLength(measure_.Get(), text.data() + start, length - start, wrapWidth_);
    rows_.push_back({static_cast<uint32_t>(line), start, rowLength});
    start += rowLength;
  }
}

void Win32ActivityBox::ShowRows() {
  if (box_ == nullptr) {
    return;
  }
  SendMessageW(box_, LB_SETCOUNT, rows_.size(), 0);
  // The newest line is the one the operator wants to see: the last row at the bottom.
  const size_t visible = VisibleRows();
  const size_t top = rows_.size() > visible ? rows_.size() - visible : 0;
  SendMessageW(box_, LB_SETTOPINDEX, top, 0);
}

Text Win32ActivityBox::GetText() const {
  Text text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) {
      text += u'\n';
    }
    text += lines_[i];
  }
  return text;
}

void Win32ActivityBox::Draw(const DRAWITEMSTRUCT& item) const {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const HDC dc = item.hDC;
  RECT area = item.rcItem;
  SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const HGDIOBJ previousFont = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
  const wchar_t* shown = L"";
  UINT length = 0;
  if (item.itemID != static_cast<UINT>(-1) && item.itemID < rows_.size()) {
    const Row& row = rows_[item.itemID];
    shown = reinterpret_cast<const wchar_t*>(lines_[row.line].data()) + row.start;
    length = row.length;
  }
  ExtTextOutW(dc, area.left + TextMargin, area.top, ETO_OPAQUE | ETO_CLIPPED, &area, shown, length,
              nullptr);
  if (previousFont != nullptr) {
    SelectObject(dc, previousFont);
  }
  if ((item.itemState & ODS_FOCUS) != 0) {
    DrawFocusRect(dc, &area);
  }
}

LRESULT Win32ActivityBox::OnKey(WORD key) {
  if (GetKeyState(VK_CONTROL) >= 0) {
    return -1;
  }
  if (key == 'C') {
    CopySelection();
    return -2;
  }
  if (key == 'A' && !rows_.empty()) {
    SendMessageW(box_, LB_SELITEMRANGEEX, 0, rows_.size() - 1);
    return -2;
  }
  return -1;
}

void Win32ActivityBox::CopySelection() const {
  const LRESULT count = SendMessageW(box_, LB_GETSELCOUNT, 0, 0);
  if (count <= 0) {
    return;
  }
  std::vector<int> selected(static_cast<size_t>(count));
  const LRESULT got = SendMessageW(box_, LB_GETSELITEMS, selected.size(),
                                   reinterpret_cast<LPARAM>(selected.data()));
  selected.resize(static_cast<size_t>(std::max<LRESULT>(got, 0)));
  std::sort(selected.begin(), selected.end());
  Text copied;
  size_t lastLine = SIZE_MAX;
  for (const int index : selected) {
    if (index < 0 || static_cast<size_t>(index) >= rows_.size() || rows_[index].line == lastLine) {
      continue;
    }
    if (lastLine != SIZE_MAX) {
      copied += u"\r\n";
    }
    lastLine = rows_[index].line;
    copied += lines_[lastLine];
  }
  if (!OpenClipboard(box_)) {
    return;
  }
  EmptyClipboard();
  const size_t bytes = (copied.size() + 1) * sizeof(char16_t);
  if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = GlobalLock(memory)) {
      std::memcpy(target, copied.c_str(), bytes);
      GlobalUnlock(memory);
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        GlobalFree(memory);
      }
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

} // namespace platform::win32
