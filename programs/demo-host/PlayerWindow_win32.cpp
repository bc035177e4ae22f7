#include "programs/demo-host/PlayerWindow_win32.h"

#include <commctrl.h>

#include <algorithm>

#include "programs/demo-host/DemoHostResources.h"
#include "windows/OwnedWindow_win32.h"
#include "windows/WideText_win32.h"

namespace {

constexpr wchar_t kClassName[] = L"TavenoDemoPlayer";
constexpr wchar_t kCaption[] = L"Taveno demo player";
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 200;
// The window shows what changed at most this often: a command costs the
// player its answer, not a redraw, and a burst of them costs one redraw.
constexpr UINT_PTR kDrawTimer = 2;
constexpr UINT kDrawDelayMs = 100;
constexpr std::size_t kMaxLogLines = 1000;
// Room beside a log line's text, so its last letter is not at the edge.
constexpr int kLogTextPadding = 8;

// The layout, in pixels at 96 dots per inch.
constexpr int kMargin = 12;
constexpr int kClientWidth = 540;
constexpr int kInnerWidth = kClientWidth - 2 * kMargin;
constexpr int kTitleTop = 10, kTitleHeight = 30;
constexpr int kInfoTop = 42, kInfoHeight = 18;
constexpr int kPositionTop = 64, kPositionHeight = 10;
constexpr int kPlaylistLabelTop = 86, kLabelHeight = 16;
constexpr int kPlaylistTop = 104, kPlaylistHeight = 112;
constexpr int kLogLabelTop = 228;
constexpr int kLogTop = 246, kLogHeight = 170;
constexpr int kClientHeight = kLogTop + kLogHeight + kMargin;  // without the status bar
constexpr int kNumberColumn = 40, kLengthColumn = 70;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

std::wstring Clock(std::uint32_t ms) {
  const std::uint32_t seconds = ms / 1000;
  wchar_t text[16];
  wsprintfW(text, L"%u:%02u", seconds / 60, seconds % 60);
  return text;
}

std::wstring StateText(PlayState state) {
  switch (state) {
    case PlayState::Playing:
      return L"Playing";
    case PlayState::Paused:
      return L"Paused";
    case PlayState::Stopped:
      return L"Stopped";
  }
  return {};
}

}  // namespace

PlayerWindow::~PlayerWindow() {
  Destroy();
  if (font_) DeleteObject(font_);
  if (titleFont_) DeleteObject(titleFont_);
}

bool PlayerWindow::Create(HINSTANCE instance, int show) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  font_ = CreateFontIndirectW(&metrics.lfMessageFont);
  LOGFONTW title = metrics.lfMessageFont;
  title.lfHeight = title.lfHeight * 5 / 3;
  title.lfWeight = FW_BOLD;
  titleFont_ = CreateFontIndirectW(&title);

  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = OwnedWindowProc<PlayerWindow, &PlayerWindow::OnMessage, WindowTexts::Wide>;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_DEMO_PLAYER));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return false;

  // The menu bar goes with the window when it is destroyed.
  const HMENU bar = CreateMenu();
  moduleMenu_ = CreatePopupMenu();
  AppendMenuW(moduleMenu_, MF_STRING | MF_GRAYED, IDM_START_MODULE, L"&Start Taveno again");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(moduleMenu_), L"&Module");

  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kStyle, TRUE, 0);
  CreateWindowExW(0, kClassName, kCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                  frame.bottom - frame.top, nullptr, bar, instance, this);
  if (!window_) {
    DestroyMenu(bar);
    return false;
  }
  CreateControls();
  // The status bar's height comes on top of the layout.
  RECT statusBar = {};
  GetWindowRect(status_, &statusBar);
  frame = {0, 0, kClientWidth, kClientHeight + (statusBar.bottom - statusBar.top)};
  AdjustWindowRectEx(&frame, kStyle, TRUE, 0);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(status_, WM_SIZE, 0, 0);
  ShowState();
  SetTimer(window_, kTickTimer, kTickMs, nullptr);
  ShowWindow(window_, show);
  return true;
}

HWND PlayerWindow::Control(const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int width,
                           int height, HFONT font) {
  const HWND control = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                       window_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

void PlayerWindow::CreateControls() {
  title_ = Control(L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, kMargin, kTitleTop, kInnerWidth,
                   kTitleHeight, titleFont_);
  info_ = Control(L"STATIC", L"", SS_LEFTNOWORDWRAP, kMargin, kInfoTop, kInnerWidth, kInfoHeight, font_);
  position_ = Control(PROGRESS_CLASSW, L"", 0, kMargin, kPositionTop, kInnerWidth, kPositionHeight, font_);
  Control(L"STATIC", L"Playlist", SS_LEFTNOWORDWRAP, kMargin, kPlaylistLabelTop, kInnerWidth, kLabelHeight, font_);
  playlist_ = Control(WC_LISTVIEWW, L"", WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                      kMargin, kPlaylistTop, kInnerWidth, kPlaylistHeight, font_);
  Control(L"STATIC", L"Mailbox: the texts from Taveno and the player's answers", SS_LEFTNOWORDWRAP, kMargin,
          kLogLabelTop, kInnerWidth, kLabelHeight, font_);
  log_ = Control(L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL, kMargin,
                 kLogTop, kInnerWidth, kLogHeight, font_);
  status_ = Control(STATUSCLASSNAMEW, L"", 0, 0, 0, 0, 0, font_);

  ListView_SetExtendedListViewStyle(playlist_, LVS_EX_FULLROWSELECT);
  const int titleWidth = kInnerWidth - kNumberColumn - kLengthColumn - GetSystemMetrics(SM_CXVSCROLL) - 4;
  const struct {
    const wchar_t* name;
    int width;
    int format;
  } columns[] = {{L"#", kNumberColumn, LVCFMT_RIGHT}, {L"Title", titleWidth, LVCFMT_LEFT},
                 {L"Length", kLengthColumn, LVCFMT_RIGHT}};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = columns[i].format;
    column.cx = columns[i].width;
    column.pszText = const_cast<wchar_t*>(columns[i].name);
    SendMessageW(playlist_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  const auto& titles = player_.Titles();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    std::wstring cells[] = {std::to_wstring(i + 1), WideOf(titles[i], kWindows1252),
                            Clock(player_.TrackMs())};
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = cells[0].data();
    SendMessageW(playlist_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int sub = 1; sub < 3; ++sub) {
      item.iSubItem = sub;
      item.pszText = cells[sub].data();
      SendMessageW(playlist_, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
    }
  }
}

void PlayerWindow::Destroy() {
  if (window_) DestroyWindow(window_);
}

void PlayerWindow::Refresh() {
  stateChanged_ = true;
  DrawSoon();
}

void PlayerWindow::DrawSoon() {
  if (drawDue_ || !window_) return;
  drawDue_ = SetTimer(window_, kDrawTimer, kDrawDelayMs, nullptr) != 0;
}

void PlayerWindow::Draw() {
  KillTimer(window_, kDrawTimer);
  drawDue_ = false;
  if (stateChanged_) ShowState();
  stateChanged_ = false;
  ShowNewLogLines();
}

void PlayerWindow::ShowState() {
  if (!window_) return;
  const std::size_t track = player_.Track();
  SetWindowTextW(title_, WideOf(player_.Titles()[track], kWindows1252).c_str());
  const std::wstring info = StateText(player_.State()) + L"   \u00B7   track " + std::to_wstring(track + 1) +
                            L" of " + std::to_wstring(player_.Titles().size()) + L"   \u00B7   " +
                            Clock(player_.PositionMs()) + L" / " + Clock(player_.TrackMs()) +
                            L"   \u00B7   volume " + std::to_wstring(player_.Volume());
  SetWindowTextW(info_, info.c_str());
  SendMessageW(position_, PBM_SETRANGE32, 0, static_cast<LPARAM>(player_.TrackMs()));
  SendMessageW(position_, PBM_SETPOS, player_.PositionMs(), 0);
  if (track != shownTrack_) {
    if (shownTrack_ < player_.Titles().size()) SetNumber(shownTrack_, std::to_wstring(shownTrack_ + 1));
    SetNumber(track, L"\u00BB " + std::to_wstring(track + 1));
    shownTrack_ = track;
    ListView_SetItemState(playlist_, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(playlist_, static_cast<int>(track), LVIS_SELECTED, LVIS_SELECTED);
    ListView_EnsureVisible(playlist_, static_cast<int>(track), FALSE);
  }
}

void PlayerWindow::SetNumber(std::size_t track, std::wstring text) {
  LVITEMW item = {};
  item.iSubItem = 0;
  item.pszText = text.data();
  SendMessageW(playlist_, LVM_SETITEMTEXTW, track, reinterpret_cast<LPARAM>(&item));
}

void PlayerWindow::AddLog(const std::wstring& line) {
  if (!log_) return;
  newLogLines_.push_back(line);
  if (newLogLines_.size() > kMaxLogLines) newLogLines_.pop_front();
  DrawSoon();
}

// The new lines go in with the box's drawing off, the oldest go out, and
// the box is drawn once, scrolled to the last line.
void PlayerWindow::ShowNewLogLines() {
  if (!log_ || newLogLines_.empty()) return;
  SendMessageW(log_, WM_SETREDRAW, FALSE, 0);
  const LRESULT shown = SendMessageW(log_, LB_GETCOUNT, 0, 0);
  const std::size_t overflow = static_cast<std::size_t>(shown) + newLogLines_.size();
  for (std::size_t i = kMaxLogLines; i < overflow; ++i) SendMessageW(log_, LB_DELETESTRING, 0, 0);
  // A line wider than the box (the List answer) can be scrolled to.
  int widest = logWidth_;
  const HDC dc = GetDC(log_);
  const HGDIOBJ before = dc ? SelectObject(dc, font_) : nullptr;
  LRESULT last = 0;
  for (const std::wstring& line : newLogLines_) {
    last = SendMessageW(log_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SIZE size = {};
    if (dc && GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size))
      widest = std::max(widest, static_cast<int>(size.cx) + kLogTextPadding);
  }
  if (dc) {
    SelectObject(dc, before);
    ReleaseDC(log_, dc);
  }
  newLogLines_.clear();
  if (widest > logWidth_) {
    logWidth_ = widest;
    SendMessageW(log_, LB_SETHORIZONTALEXTENT, logWidth_, 0);
  }
  SendMessageW(log_, LB_SETTOPINDEX, last, 0);
  SendMessageW(log_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(log_, nullptr, TRUE);
}

void PlayerWindow::SetStatus(const std::wstring& text) {
  if (status_) SetWindowTextW(status_, text.c_str());
}

void PlayerWindow::SetModuleRunning(bool running) {
  if (!window_) return;
  EnableMenuItem(moduleMenu_, IDM_START_MODULE, MF_BYCOMMAND | (running ? MF_GRAYED : MF_ENABLED));
}

LRESULT PlayerWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      window_ = window;
      break;
    case WM_TIMER:
      if (wParam == kTickTimer) events_.tick();
      if (wParam == kDrawTimer) Draw();
      return 0;
    case WM_CLOSE:
      events_.close();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDM_START_MODULE) {
        events_.startModule();
        return 0;
      }
      break;
    case WM_DESTROY:
      KillTimer(window, kTickTimer);
      KillTimer(window, kDrawTimer);
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      moduleMenu_ = nullptr;
      log_ = nullptr;
      status_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
