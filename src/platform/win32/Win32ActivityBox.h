#pragma once

#include "base/Text.h"
#include "platform/win32/Win32Handles.h"

#include <windows.h>

#include <cstdint>
#include <deque>

namespace platform::win32 {

// The activity box txtActividad: the day's log lines, one or more rows each, in an
// owner-drawn list box that keeps no text of its own (LBS_NODATA). The lines live here and
// the box only knows how many rows there are, so adding a line costs the same on an empty
// day as after 100,000 lines: the line is split into rows that fit the box's width, the row
// count grows, and only the visible rows are drawn. (A multi-line EDIT control, which the
// box was before, grows its cost with the text it holds, in memory and in time per append.)
//
// Rows can be selected (click, shift-click, Ctrl+A) and copied with Ctrl+C; a line broken
// over several rows is copied whole.
class Win32ActivityBox {
public:
  Win32ActivityBox() = default;
  Win32ActivityBox(const Win32ActivityBox&) = delete;
  Win32ActivityBox& operator=(const Win32ActivityBox&) = delete;

  // Creates the list box as a child of parent; font is the one rows are measured and drawn
  // in, and must outlive the box.
  void Create(HWND parent, WORD id, const RECT& bounds, HFONT font);
  // Moves the box to new bounds with a new font (the window's dpi changed) and breaks the
  // lines into rows again; font must outlive the box like Create's.
  void Relayout(const RECT& bounds, HFONT font);
  // Forgets the list box after the parent destroyed it.
  void Detach() { box_ = nullptr; }
  HWND Handle() const { return box_; }

  void SetText(const Text& text);
  // Adds text at the end; the box scrolls to it only when it was showing its last row.
  void Append(const Text& text);
  // The lines joined by line feeds.
  Text GetText() const;
  size_t LineCount() const { return lines_.size(); }
  size_t RowCount() const { return rows_.size(); }

  // The parent's WM_DRAWITEM for the box.
  void Draw(const DRAWITEMSTRUCT& item) const;
  // The parent's WM_VKEYTOITEM for the box: the list box's answer (-2 handled, -1 not).
  LRESULT OnKey(WORD key);
  // Puts the selected rows' lines on the clipboard as text, one per line.
  void CopySelection() const;

private:
  // One row of the box: a piece of one line.
  struct Row {
    uint32_t line;
    uint32_t start;
    uint32_t length;
  };

  void UseFont(HFONT font);
  void MeasureWrapWidth();
  void AddText(const Text& text);
  void AddRowsOf(size_t line);
  void ShowRows();
  bool IsAtLastRow() const;
  size_t VisibleRows() const;

  HWND box_ = nullptr;
  HFONT font_ = nullptr;
  // A screen-compatible DC with the font selected, kept for measuring new lines.
  UniqueMemoryDc measure_;
  int wrapWidth_ = 0;
  int rowHeight_ = 16;
  std::deque<Text> lines_;
  std::deque<Row> rows_;
  // The text so far ended in a carriage return: a line feed that opens the next text
  // belongs to the same line end.
  bool endsInCarriageReturn_ = false;
};

} // namespace platform::win32
