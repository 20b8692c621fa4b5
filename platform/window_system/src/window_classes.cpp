#include <algorithm>
#include <cctype>
#include <cstring>

#include "system_access.h"
#include "system_colours.h"
#include "system_state.h"
#include "window_objects.h"

using namespace window_system;

namespace {

// Folds case so that "Edit" and "EDIT" reach the same entry; null becomes the empty key. The
// lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string class_key(LPCSTR name) {
    std::string key = name ? name : "";
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

// Stock objects are small fixed values; they are never freed.
constexpr UINT_PTR stock_application_icon = 0x7F00;
constexpr UINT_PTR stock_arrow_cursor = 0x7F00;

}  // namespace

namespace window_system {
// The map entry owns the object, so the returned pointer is good until UnregisterClassA erases the
// class.
const WindowClass* find_class(LPCSTR name) {
    if (!name) return nullptr;
    auto it = state().classes.find(class_key(name));
    return it == state().classes.end() ? nullptr : it->second.get();
}
bool is_application_icon(HICON icon) {
    return reinterpret_cast<UINT_PTR>(icon) == stock_application_icon;
}
}  // namespace window_system

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName || !wc->lpfnWndProc) {
        set_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = class_key(wc->lpszClassName);
    if (state().classes.count(key)) {
        set_error(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_unique<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->instance = wc->hInstance;
    cls->icon = wc->hIcon;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    // An integer resource id can be packed into this pointer. Copying it as a string would read
    // from a meaningless address, so only real strings are kept.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) cls->menu_name = wc->lpszMenuName;
    state().classes[key] = std::move(cls);
    // Atoms are only told apart from zero here.
    return static_cast<ATOM>(0xC000 + state().classes.size());
}

// A null wc turns the call into a plain existence test. The returned lpszClassName points into the
// class's own string, so it lasts only as long as the registration.
BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* wc) {
    const WindowClass* cls = find_class(name);
    if (!cls) {
        set_error(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (wc) {
        *wc = {};
        wc->style = cls->style;
        wc->lpfnWndProc = cls->proc;
        wc->hInstance = cls->instance;
        wc->hIcon = cls->icon;
        wc->hCursor = cls->cursor;
        wc->hbrBackground = cls->background;
        wc->lpszClassName = cls->name.c_str();
    }
    return TRUE;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
    const WindowClass* cls = find_class(name);
    if (!cls) {
        set_error(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    bool in_use = false;
    // Compares addresses, not names: each window holds the pointer that find_class returned when
    // it was created. Erasing a class in use would leave that pointer dangling.
    state().windows.for_each([&](std::uintptr_t, const Window& w) {
        if (w.window_class == cls) in_use = true;
    });
    if (in_use) {
        set_error(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    state().classes.erase(class_key(name));
    return TRUE;
}

UINT_PTR GetClassLongPtrA(HWND hwnd, int index) {
    Window* w = find_window(hwnd);
    if (!w) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const WindowClass* cls = w->window_class;
    switch (index) {
        case GCLP_HICON:
            return reinterpret_cast<UINT_PTR>(cls->icon);
        case GCLP_HCURSOR:
            return reinterpret_cast<UINT_PTR>(cls->cursor);
        case GCLP_HBRBACKGROUND:
            return reinterpret_cast<UINT_PTR>(cls->background);
        case GCL_STYLE:
            return cls->style;
        default:
            set_error(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
    Window* w = find_window(hwnd);
    if (!w || !buffer || size <= 0) {
        set_error(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Leaves room for the terminator: "#32770" with size 4 copies "#32" and returns 3. The check
    // above keeps size - 1 from going negative.
    std::size_t n = std::min<std::size_t>(w->window_class->name.size(), size - 1);
    std::memcpy(buffer, w->window_class->name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    // Only the stock icons exist: there are no resources.
    if (instance == nullptr && name == IDI_APPLICATION)
        return reinterpret_cast<HICON>(stock_application_icon);
    set_error(1813 /* resource type not found */);
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance == nullptr && name == IDC_ARROW)
        return reinterpret_cast<HCURSOR>(stock_arrow_cursor);
    set_error(1813);
    return nullptr;
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index > 30) return nullptr;
    // The index is shifted by one so that colour 0 does not become a null handle; indices 0 to 30
    // give 1 to 31.
    return reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(index + 1));
}

// Swaps the outer two bytes and leaves green in place: 0x00112233 becomes 0x00332211.
DWORD GetSysColor(int index) {
    display::Rgb rgb = system_colour(index);
    // COLORREF order: 0x00BBGGRR.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
