/*
 * Turns a settings form into native controls, one row of label, editor and reason per field. The
 * controls themselves hold the values being edited: Values() reads them back each time the form
 * has to check, save or probe them. The constructor registers the class, creates the window, fills
 * it, runs a first check and only then shows it. From there messages travel from Procedure through
 * OnMessage and OnCommand to the action. Probe reports come back through callbacks that test
 * alive_ before touching the object.
 */
#include "platform/win32/Win32SettingsWindow.h"

#include "platform/win32/Win32Error.h"

#include <memory>

namespace platform::win32 {
namespace {

constexpr const wchar_t* ClassName = L"FenquilSettingsWindow";
constexpr const char16_t* Title = u"Configuración";
constexpr const char16_t* ProbeCaption = u"Probar conexión";
constexpr const char16_t* CancelProbeCaption = u"Cancelar prueba";
// Neither a sizing border nor WS_VISIBLE: the layout is computed once and never follows a resize,
// and the window stays hidden until the constructor shows it.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

// The layout in pixels at 96 dpi: a label, its editor and the reason beside it per row.
constexpr int Margin = 8;
constexpr int LabelWidth = 150;
constexpr int EditorWidth = 220;
constexpr int ReasonWidth = 250;
constexpr int RowHeight = 24;
constexpr int EditorHeight = 21;
constexpr int GroupHeading = 20;
constexpr int GroupGap = 8;
constexpr int ButtonWidth = 110;
constexpr int ButtonHeight = 25;
constexpr int ProbeResultsHeight = 60;
// Four margins and three columns: 8 * 4 + 150 + 220 + 250 = 652. Labels span 16 to 166, editors
// 166 to 386 and reasons 394 to 644, which leaves one margin at the right.
constexpr int ClientWidth = Margin * 4 + LabelWidth + EditorWidth + ReasonWidth;
// A field and its reason share one index, so the third field has ids 2002 and 3002. OnCommand and
// the reason colouring tell the two apart by range alone, which holds for up to 1000 fields.
constexpr WORD FirstFieldId = 2000;
constexpr WORD FirstReasonId = 3000;
constexpr COLORREF ReasonColour = RGB(176, 0, 0);

Text WindowText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  // One character more than the length, because GetWindowTextW writes a terminator too. The count
  // it returns, not the length asked for beforehand, decides how much is kept; 0 gives an empty
  // text.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, text.data(), length + 1);
  return FromWide(text.c_str(), static_cast<size_t>(copied > 0 ? copied : 0));
}

} // namespace

// The form and the font are borrowed, not copied, so both must outlive this object. A dpi of zero
// or less falls back to 96, which leaves the layout unscaled.
Win32SettingsWindow::Win32SettingsWindow(SettingsForm& form, HWND owner, int dpi, HFONT font)
    : form_(form), dpi_(dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI), font_(font) {
  // A window class can be registered only once per process under a name, while a settings window
  // may be made many times; the static runs the registration for the first one only.
  static const ATOM registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32SettingsWindow::Procedure;
    windowClass.hInstance = ModuleInstance();
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = ClassName;
    return Check(RegisterClassExW(&windowClass), u"RegisterClassExW");
  }();
  (void)registered;

  const Text title(Title);
  // The height of 400 is provisional, as CreateControls sets the real size once it has counted the
  // rows. Passing this as the last argument is what lets Procedure find the object.
  window_.Reset(Check(CreateWindowExW(WS_EX_CONTROLPARENT, ClassName, Wide(title), WindowStyle,
                                      CW_USEDEFAULT, CW_USEDEFAULT, Scaled(ClientWidth),
                                      Scaled(400), owner, nullptr, ModuleInstance(), this),
                      u"CreateWindowExW"));
  CreateControls(form_.CurrentValues());
  // Filling the controls from code is no edit by the operator, so the first reasons and the state
  // of the save button are worked out explicitly here.
  CheckAll();
  ShowWindow(window_.Get(), SW_SHOWNORMAL);
}

Win32SettingsWindow::~Win32SettingsWindow() {
  // Must come before CancelProbe: if the form reports the end of the probe from inside that call,
  // the callback already finds alive_ expired and leaves the half-destroyed object alone.
  alive_.reset();
  if (probing_) {
    probing_ = false;
    form_.CancelProbe();
  }
  window_.Reset();
}

bool Win32SettingsWindow::IsOpen() const {
  return window_ && IsWindowVisible(window_.Get());
}

int Win32SettingsWindow::Scaled(int pixels) const {
  // MulDiv rounds to the nearest pixel: at 144 dpi a width of 110 becomes 165, and a height of 25
  // becomes 38 (37.5 rounded up).
  return MulDiv(pixels, dpi_, USER_DEFAULT_SCREEN_DPI);
}

// The rectangle is at 96 dpi and is scaled here, so callers must not scale it beforehand. Labels
// and group boxes pass id 0, which OnCommand ignores.
HWND Win32SettingsWindow::CreateControl(const wchar_t* className, const Text& text, DWORD style,
                                        const RECT& at96Dpi, WORD id) {
  const HWND control =
      Check(CreateWindowExW(
                0, className, Wide(text), WS_CHILD | WS_VISIBLE | style, Scaled(at96Dpi.left),
                Scaled(at96Dpi.top), Scaled(at96Dpi.right - at96Dpi.left),
                Scaled(at96Dpi.bottom - at96Dpi.top), window_.Get(),
                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), ModuleInstance(), nullptr),
            u"CreateWindowExW");
  // Controls do not inherit the window's font; without this message they would use the system
  // font.
  if (font_ != nullptr) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  return control;
}

HWND Win32SettingsWindow::CreateEditor(const SettingsField& field, const Text& value, int top,
                                       WORD id) {
  const int left = Margin * 2 + LabelWidth;
  const RECT bounds{left, top, left + EditorWidth, top + EditorHeight};
  switch (field.input) {
  case SettingsField::Input::Switch: {
    const HWND check = CreateControl(L"BUTTON", u"", BS_AUTOCHECKBOX | WS_TABSTOP, bounds, id);
    // Any value but "0" ticks the box, and ValueOf gives back only "1" or "0", so a stored "2" is
    // returned as "1".
    SendMessageW(check, BM_SETCHECK, value != u"0" ? BST_CHECKED : BST_UNCHECKED, 0);
    return check;
  }
  case SettingsField::Input::Choice: {
    // The list's height counts its drop-down part.
    const RECT dropDown{bounds.left, bounds.top, bounds.right, bounds.top + 160};
    const HWND combo =
        CreateControl(L"COMBOBOX", u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, dropDown, id);
    // CB_ERR stands for "no choice matched yet". The list is created without CBS_SORT, so entries
    // stay in the order they were added and the remembered index remains right.
    LRESULT selected = CB_ERR;
    for (const Text& choice : field.choices) {
      const LRESULT index =
          SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice)));
      if (choice == value) {
        selected = index;
      }
    }
    // A value that is no choice as written ("plendor", "Otro") is shown as it is, so that it
    // is kept, or its reason appears, instead of a silent change.
    if (selected == CB_ERR) {
      selected = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(value)));
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    return combo;
  }
  case SettingsField::Input::Line:
  case SettingsField::Input::Password:
    break;
  }
  const DWORD style = WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP |
                      (field.input == SettingsField::Input::Password ? ES_PASSWORD : 0);
  return CreateControl(L"EDIT", value, style, bounds, id);
}

// Walks down the window with top, in pixels at 96 dpi, and sizes the frame from where it ends. The
// creation order is also the order in which dialog navigation moves through the tab stops.
void Win32SettingsWindow::CreateControls(const SettingsForm::Values& values) {
  int top = Margin;
  WORD index = 0;
  const int groupWidth = ClientWidth - Margin * 2;
  // A group of three fields is 20 + 3 * 24 + 4 = 96 high; starting at 8, it puts the next group at
  // 8 + 96 + 8 = 112. The index runs on across groups, which keeps the ids unique.
  for (const SettingsGroup& group : form_.Groups()) {
    const int groupHeight =
        GroupHeading + static_cast<int>(group.fields.size()) * RowHeight + GroupGap / 2;
    CreateControl(L"BUTTON", group.title, BS_GROUPBOX,
                  RECT{Margin, top, Margin + groupWidth, top + groupHeight}, 0);
    int row = top + GroupHeading;
    for (const SettingsField& field : group.fields) {
      const auto value = values.find(field.key);
      CreateControl(L"STATIC", field.label, SS_LEFT | SS_NOPREFIX,
                    RECT{Margin * 2, row + 3, Margin * 2 + LabelWidth, row + EditorHeight}, 0);
      // A field the form gives no value for starts out empty.
      const HWND editor = CreateEditor(field, value == values.end() ? Text() : value->second, row,
                                       static_cast<WORD>(FirstFieldId + index));
      const int reasonLeft = Margin * 3 + LabelWidth + EditorWidth;
      const HWND reason =
          CreateControl(L"STATIC", u"", SS_LEFT | SS_NOPREFIX,
                        RECT{reasonLeft, row, reasonLeft + ReasonWidth, row + RowHeight},
                        static_cast<WORD>(FirstReasonId + index));
      // Keys must be unique over all the groups: a repeated key would replace the earlier entry,
      // whose controls would stay visible but no longer be read.
      fields_[field.key] = {field.input, editor, reason};
      row += RowHeight;
      ++index;
    }
    top += groupHeight + GroupGap;
  }

  // When the form cannot probe, probe_ and probeResults_ stay null and the rows below move up.
  if (form_.CanProbe()) {
    probeResults_ =
        CreateControl(L"EDIT", u"", WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL,
                      RECT{Margin, top, ClientWidth - Margin, top + ProbeResultsHeight}, 0);
    top += ProbeResultsHeight + Margin;
  }
  saveError_ = CreateControl(L"STATIC", u"", SS_LEFT | SS_NOPREFIX,
                             RECT{Margin, top, ClientWidth - Margin, top + RowHeight}, 0);
  top += RowHeight;

  // The buttons are placed from the right edge inwards: "Cancelar" from 534 to 644, then "Guardar"
  // from 416 to 526. The probe button sits at the left of the same row.
  int right = ClientWidth - Margin;
  CreateControl(L"BUTTON", u"Cancelar", BS_PUSHBUTTON | WS_TABSTOP,
                RECT{right - ButtonWidth, top, right, top + ButtonHeight}, CloseId);
  right -= ButtonWidth + Margin;
  save_ = CreateControl(L"BUTTON", u"Guardar", BS_DEFPUSHBUTTON | WS_TABSTOP,
                        RECT{right - ButtonWidth, top, right, top + ButtonHeight}, SaveId);
  if (form_.CanProbe()) {
    probe_ =
        CreateControl(L"BUTTON", ProbeCaption, BS_PUSHBUTTON | WS_TABSTOP,
                      RECT{Margin, top, Margin + ButtonWidth + 20, top + ButtonHeight}, ProbeId);
  }
  top += ButtonHeight + Margin;

  // The client area is now known: the frame grows around it.
  RECT frame{0, 0, Scaled(ClientWidth), Scaled(top)};
  AdjustWindowRectEx(&frame, WindowStyle, FALSE, WS_EX_CONTROLPARENT);
  SetWindowPos(window_.Get(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK Win32SettingsWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  // WM_NCCREATE brings the pointer given to CreateWindowExW. Messages that arrive before it find
  // no object and get the default handling.
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32SettingsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // The last message a window receives. Windows also destroys an owned window along with its
  // owner, so the handle is given up here, or the destructor would later try to destroy a window
  // that no longer exists.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_.Release();
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->OnMessage(window, message, wParam, lParam);
}

LRESULT Win32SettingsWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_COMMAND:
    OnCommand(LOWORD(wParam), HIWORD(wParam));
    return 0;
  case WM_CTLCOLORSTATIC: {
    const auto control = reinterpret_cast<HWND>(lParam);
    // Read-only edit controls send this message as well as static ones; labels and the probe
    // results have id 0 and keep their default colours.
    const bool isReason = GetDlgCtrlID(control) >= FirstReasonId || control == saveError_;
    if (!isReason) {
      break;
    }
    const auto dc = reinterpret_cast<HDC>(wParam);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, ReasonColour);
    // The control's background is painted with the returned brush. It is a system brush, so nobody
    // has to delete it.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  case WM_CLOSE:
    // The default handling of WM_CLOSE would destroy the window; Close only hides it.
    Close();
    return 0;
  default:
    break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32SettingsWindow::OnCommand(WORD id, WORD code) {
  if (id == SaveId && code == BN_CLICKED) {
    OnSave();
    return;
  }
  if (id == CloseId && code == BN_CLICKED) {
    Close();
    return;
  }
  if (id == ProbeId && code == BN_CLICKED) {
    OnProbe();
    return;
  }
  // One test serves the three kinds of editor: EN_CHANGE comes from text lines, CBN_SELCHANGE from
  // lists and BN_CLICKED from check boxes.
  if (id >= FirstFieldId && id < FirstReasonId &&
      (code == EN_CHANGE || code == CBN_SELCHANGE || code == BN_CLICKED)) {
    CheckAll();
  }
}

void Win32SettingsWindow::Close() {
  // probing_ is left set, since ProbeFinished clears it when the form reports the end.
  if (probing_) {
    form_.CancelProbe();
  }
  ShowWindow(window_.Get(), SW_HIDE);
}

Text Win32SettingsWindow::ValueOf(const FieldControls& field) const {
  if (field.input == SettingsField::Input::Switch) {
    return SendMessageW(field.editor, BM_GETCHECK, 0, 0) == BST_CHECKED ? u"1" : u"0";
  }
  return WindowText(field.editor);
}

SettingsForm::Values Win32SettingsWindow::Values() const {
  SettingsForm::Values values;
  for (const auto& [key, field] : fields_) {
    values[key] = ValueOf(field);
  }
  return values;
}

HWND Win32SettingsWindow::Field(const Text& key) const {
  const auto found = fields_.find(key);
  return found == fields_.end() ? nullptr : found->second.editor;
}

HWND Win32SettingsWindow::Reason(const Text& key) const {
  const auto found = fields_.find(key);
  return found == fields_.end() ? nullptr : found->second.reason;
}

// Checks all the values together after each edit. The verdict must hold a reason for every field's
// key, because at() throws for one that is absent. Clearing the save error here removes a message
// about values that have since changed.
void Win32SettingsWindow::CheckAll() {
  const SettingsForm::Verdict verdict = form_.CheckValues(Values());
  for (const auto& [key, field] : fields_) {
    const Text& shown = verdict.reasons.at(key);
    // Unchanged reasons are left alone, so typing does not make every one of them flicker.
    if (WindowText(field.reason) != shown) {
      SetWindowTextW(field.reason, Wide(shown));
    }
  }
  EnableWindow(save_, verdict.allPass ? TRUE : FALSE);
  SetWindowTextW(saveError_, L"");
}

// On failure the window stays open with the form's message and the typed values, so the operator
// can correct them and try again.
void Win32SettingsWindow::OnSave() {
  const auto error = form_.Save(Values());
  if (error) {
    SetWindowTextW(saveError_, Wide(*error));
    return;
  }
  Close();
}

void Win32SettingsWindow::OnProbe() {
  // The same button starts and cancels. After a cancel its caption stays as it is until
  // ProbeFinished runs, so a new probe cannot start before the old one has reported its end.
  if (probing_) {
    form_.CancelProbe();
    return;
  }
  // Set before StartProbe, so that a probe ending inside that call is not marked as running
  // afterwards.
  probing_ = true;
  const Text cancel(CancelProbeCaption);
  SetWindowTextW(probe_, Wide(cancel));
  SetWindowTextW(probeResults_, L"");
  // The callbacks hold a weak pointer because a shared one would keep alive_ from ever expiring.
  // They must run on the window's thread: elsewhere the object could go between the test and its
  // use.
  std::weak_ptr<int> alive = alive_;
  form_.StartProbe(
      Values(),
      [this, alive](const Text& line) {
        if (alive.expired()) {
          return;
        }
        const Text shown = WindowText(probeResults_);
        // A multiline edit control breaks lines only at a carriage return and line feed pair; the
        // first line gets none before it.
        const Text added = (shown.empty() ? Text() : shown + u"\r\n") + line;
        SetWindowTextW(probeResults_, Wide(added));
      },
      [this, alive] {
        if (alive.expired()) {
          return;
        }
        ProbeFinished();
      });
}

// Leaves the results on view; the next probe clears them when it starts.
void Win32SettingsWindow::ProbeFinished() {
  probing_ = false;
  const Text caption(ProbeCaption);
  SetWindowTextW(probe_, Wide(caption));
}

} // namespace platform::win32
