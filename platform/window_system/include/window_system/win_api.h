/*
 * Declares the Win32 calls through which a program makes windows, receives messages, paints and
 * runs menus, and the WinMain it has to supply. A program registers a class, creates windows of it
 * and then loops over GetMessageA, TranslateMessage and DispatchMessageA; the last hands each
 * message to the window's procedure, which leaves what it does not handle to DefWindowProcA.
 * Start-up connects the display before it calls WinMain, so windows can be created from its first
 * line on.
 */
#pragma once

#include "window_system/win_constants.h"
#include "window_system/win_types.h"

// Errors.
DWORD GetLastError();
// Where 0 is both an answer and a failure, as with the length of an empty title, the Win32 way is
// to set the error to 0 before the call and read it after.
void SetLastError(DWORD error);

// Process and module.
void GetStartupInfoA(LPSTARTUPINFOA info);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// Start-up passes null here and gives the handle it gets to WinMain as the instance.
HMODULE GetModuleHandleA(LPCSTR name);
DWORD GetVersion();
DWORD GetCurrentThreadId();

// Window classes.
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR class_name, WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
UINT_PTR GetClassLongPtrA(HWND hwnd, int index);
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HBRUSH GetSysColorBrush(int index);
DWORD GetSysColor(int index);

// Windows.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL UpdateWindow(HWND hwnd);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetParent(HWND hwnd);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
// Returns the value it replaces. Code that swaps in its own GWLP_WNDPROC must keep that value and
// pass messages on through CallWindowProcA.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
HWND GetCapture();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetLastActivePopup(HWND owner);
int GetSystemMetrics(int index);

// Hooks.
HHOOK SetWindowsHookExA(int id, HOOKPROC proc, HINSTANCE instance, DWORD thread);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);

// Messages.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Returns before the message is handled, so a pointer to a local variable must not travel in
// wparam or lparam; SendMessageA waits for the answer.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
BOOL PostThreadMessageA(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// BOOL holds three answers in Win32: 0 for WM_QUIT, -1 for an error, another value for a message.
// A loop that tests only for non-zero goes on after an error.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
DWORD GetMessageTime();
DWORD GetMessagePos();
BOOL InSendMessage();

// Painting.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
// Pairs with BeginPaint, with the same window and the same PAINTSTRUCT.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);

// Menus.
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Takes the item out but leaves its drop-down menu alive for the caller to reuse or destroy;
// DeleteMenu destroys that menu as well.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT id_or_position, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT id_or_position, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT id_or_position, UINT flags);
int GetMenuStringA(HMENU menu, UINT id_or_position, LPSTR buffer, int size, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL DrawMenuBar(HWND hwnd);
// With TPM_RETURNCMD the BOOL carries the chosen command's id, and 0 when nothing was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);
BOOL EndMenu();

// Message boxes.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Metrics indices for GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXEDGE = 45;

// The program's entry point after start-up, supplied by the framework.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show_command);
