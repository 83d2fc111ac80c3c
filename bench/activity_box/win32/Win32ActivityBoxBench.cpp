// The Win32 activity box under load, as the Windows program meets it: today's log shown at
// start-up (empty, or 100,000 lines), then cycle after cycle each adding the two lines a
// failing cycle writes and letting the window paint. Measured per cycle: the process's CPU
// time and the wall clock; and the private memory once the day was shown and after the
// cycles. The box of the window is measured against its peer, a multi-line EDIT control fed
// as the window fed it before (select the end, replace the selection, scroll to the caret).
//
//   Win32ActivityBoxBench.exe [lines of the long day] [cycles]
//
// Run it by hand under Wine (bench/activity_box/win32/run) or on Windows.

#include "platform/win32/Win32EventPump.h"
#include "platform/win32/Win32MainWindow.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr char16_t LogLine[] =
    u"14/12/2026 17:05:09 No fue posible sincronizar el ticket con el sistema de Facturación, "
    u"por favor comuniquese con el proveedor. Error(201):rechazado";
constexpr char16_t CycleLines[] =
    u"\n14/12/2026 17:05:09 Se inicia sincronización de 1 tickets"
    u"\n14/12/2026 17:05:09 No fue posible sincronizar el ticket con el sistema de Facturación, "
    u"por favor comuniquese con el proveedor. Error(201):rechazado";

double CpuSeconds() {
  FILETIME created{}, ended{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  const auto seconds = [](const FILETIME& time) {
    return static_cast<double>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

double WallSeconds() {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double PrivateMegabytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  // The committed private memory (Wine leaves PrivateUsage at 0; this is the same figure).
  return static_cast<double>(counters.PagefileUsage) / (1024.0 * 1024.0);
}

// Lets the window handle what the appends queued (paints, scroll bar), as the program's
// message loop does between cycles.
void Paint(HWND window) {
  UpdateWindow(window);
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

Text Day(long lines) {
  Text day;
  day.reserve(static_cast<size_t>(lines) * (std::size(LogLine) + 1));
  for (long i = 0; i < lines; ++i) {
    day += u'\n';
    day += LogLine;
  }
  return day;
}

// What is measured: a box that shows a day and gets more of it.
class Box {
public:
  virtual ~Box() = default;
  virtual void Show(const Text& day) = 0;
  virtual void Append(const Text& text) = 0;
  virtual HWND Window() const = 0;
};

class WindowBox : public Box {
public:
  WindowBox() { window_.Show(); }
  void Show(const Text& day) override { window_.SetActivityText(day); }
  void Append(const Text& text) override { window_.AppendActivityText(text); }
  HWND Window() const override { return window_.Handle(); }

private:
  platform::win32::Win32MainWindow window_;
};

// The peer: the EDIT control the window used before, fed the same way.
class EditBox : public Box {
public:
  EditBox() {
    frame_ = CreateWindowExW(0, L"STATIC", L"EDIT peer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                             480, 320, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                ES_AUTOVSCROLL,
                            8, 48, 449, 217, frame_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
  }
  ~EditBox() override { DestroyWindow(frame_); }
  void Show(const Text& day) override {
    SetWindowTextW(edit_, Wide(WithCrLf(day)));
    ScrollToEnd();
  }
  void Append(const Text& text) override {
    const int length = GetWindowTextLengthW(edit_);
    SendMessageW(edit_, EM_SETSEL, length, length);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Wide(WithCrLf(text))));
    ScrollToEnd();
  }
  HWND Window() const override { return frame_; }

private:
  static const wchar_t* Wide(const Text& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
  }
  static Text WithCrLf(const Text& text) {
    Text box;
    for (const char16_t c : text) {
      if (c == u'\n') {
        box += u'\r';
      }
      box += c;
    }
    return box;
  }
  void ScrollToEnd() {
    const int length = GetWindowTextLengthW(edit_);
    SendMessageW(edit_, EM_SETSEL, length, length);
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
    SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
  }
  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
};

struct Figures {
  double cpuMicroseconds;
  double wallMicroseconds;
  double shownMegabytes;
  double afterMegabytes;
};

template <typename Kind> Figures Measure(long lines, int cycles) {
  auto box = std::make_unique<Kind>();
  const Text day = Day(lines);
  box->Show(day);
  Paint(box->Window());
  // A few cycles first, so that what is allocated once is not counted as growth.
  for (int i = 0; i < 10; ++i) {
    box->Append(CycleLines);
    Paint(box->Window());
  }
  const double shown = PrivateMegabytes();
  const double cpuStart = CpuSeconds();
  const double wallStart = WallSeconds();
  for (int i = 0; i < cycles; ++i) {
    box->Append(CycleLines);
    Paint(box->Window());
  }
  const double cpu = CpuSeconds() - cpuStart;
  const double wall = WallSeconds() - wallStart;
  return {cpu / cycles * 1e6, wall / cycles * 1e6, shown, PrivateMegabytes()};
}

void Print(const char* name, const Figures& f) {
  std::printf("%-26s %12.1f %12.1f %12.1f %12.1f\n", name, f.cpuMicroseconds, f.wallMicroseconds,
              f.shownMegabytes, f.afterMegabytes);
}

} // namespace

int main(int argc, char** argv) {
  SetProcessDPIAware();
  const long lines = argc > 1 ? std::atol(argv[1]) : 100000;
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string longDay = "box/lines:" + std::to_string(lines);
  const std::string longEdit = "edit/lines:" + std::to_string(lines);
  std::printf("%d cycles of 2 lines each; per cycle: CPU and wall in microseconds; private "
              "memory in MB once the day was shown and after the cycles\n",
              cycles);
  std::printf("%-26s %12s %12s %12s %12s\n", "", "CPU us", "wall us", "shown MB", "after MB");
  const Figures empty = Measure<WindowBox>(0, cycles);
  Print("box/lines:0", empty);
  const Figures full = Measure<WindowBox>(lines, cycles);
  Print(longDay.c_str(), full);
  std::printf(
      "box, long day / empty day: %.2f x CPU, %.2f x wall (goal: at most 1.20); "
      "memory grown by the cycles: %.1f MB and %.1f MB\n",
      full.cpuMicroseconds / empty.cpuMicroseconds, full.wallMicroseconds / empty.wallMicroseconds,
      empty.afterMegabytes - empty.shownMegabytes, full.afterMegabytes - full.shownMegabytes);
  const char* peer = std::getenv("FENQUIL_BENCH_EDIT_PEER");
  if (peer != nullptr && *peer == '0') {
    return 0;
  }
  const Figures editEmpty = Measure<EditBox>(0, cycles);
  Print("edit/lines:0", editEmpty);
  const Figures editFull = Measure<EditBox>(lines, cycles);
  Print(longEdit.c_str(), editFull);
  std::printf("edit peer, long day / empty day: %.2f x CPU; memory grown by the cycles: %.1f MB "
              "and %.1f MB\n",
              editFull.cpuMicroseconds / editEmpty.cpuMicroseconds,
              editEmpty.afterMegabytes - editEmpty.shownMegabytes,
              editFull.afterMegabytes - editFull.shownMegabytes);
  return 0;
}
