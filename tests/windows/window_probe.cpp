// What a user sees of the window under test that X cannot tell: run beside the program (same
// Wine prefix), it reads the windows of the program through the ordinary Win32 calls and prints
// one line of UTF-8.
//
//   window_probe box TITLE      the text of the message box of that title (its static text),
//                               "\n" for each line break; then a tab, the lines it is drawn on,
//                               and "whole" or "cut" for its caption (its width in the caption
//                               font, and half as much again for a window manager's larger font,
//                               against the room beside the icon and three caption buttons)
//   window_probe list           the open list of a combo box: "ITEMS VISIBLE" (items in the list,
//                               items shown at once), or "none"
//   window_probe selection TITLE  each combo box's selected text length in that window, left to right
//                               and top to bottom: "0 0 5"
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring textOf(HWND h) {
    // Another process's window: WM_GETTEXT is marshalled for us.
    std::wstring t(4096, L'\0');
    LRESULT n = ::SendMessageW(h, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<size_t>(std::max<LRESULT>(n, 0)));
    return t;
}

std::wstring classOf(HWND h) {
    wchar_t c[64] = {};
    ::GetClassNameW(h, c, 64);
    return c;
}

// The visible top-level window with exactly that title (the newest first in Z order).
HWND windowTitled(const std::wstring& title) {
    struct Find {
        std::wstring title;
        HWND found = nullptr;
    } find{title};
    ::EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            if (::IsWindowVisible(h) && textOf(h) == f->title) {
                f->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

RECT clientRectOf(HWND control, HWND window) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int box(const std::wstring& title) {
    HWND window = windowTitled(title);
    if (!window) return 1;
    HWND label = nullptr;
    for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (classOf(c) == L"Static" && !textOf(c).empty()) label = c;
    if (!label) return 1;
    std::wstring text = textOf(label);
    std::string shown;
    for (wchar_t ch : text) {
        if (ch == L'\r') continue;
        shown += ch == L'\n' ? std::string("\\n") : narrow(std::wstring(1, ch));
    }
    // Lines drawn: the text wrapped as the static control wraps it, in its font and width. The
    // font the label reports is the program's handle: the box's font, the message font, is made
    // again here (in the program's locale, which picks the glyphs: run_probe in e2e_window.sh).
    RECT r{};
    ::GetClientRect(label, &r);
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
    HFONT messageFont = ::CreateFontIndirectW(&m.lfMessageFont);
    HDC dc = ::GetDC(label);
    HGDIOBJ old = ::SelectObject(dc, messageFont);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    RECT wrapped{0, 0, r.right, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &wrapped,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    ::DeleteObject(messageFont);
    const long lines = tm.tmHeight > 0 ? (wrapped.bottom + tm.tmHeight / 2) / tm.tmHeight : 0;
    // The caption is whole when its text fits between the icon and the close box.
    HFONT captionFont = ::CreateFontIndirectW(&m.lfCaptionFont);
    dc = ::GetDC(window);
    old = ::SelectObject(dc, captionFont);
    std::wstring caption = textOf(window);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    ::DeleteObject(captionFont);
    RECT w{};
    ::GetWindowRect(window, &w);
    // Beside the icon, room for three caption buttons: under Wine the window manager draws the
    // caption, with a minimise and a maximise button too.
    const long room = (w.right - w.left) - ::GetSystemMetrics(SM_CXSMICON) - 3 * m.iCaptionWidth -
                      2 * ::GetSystemMetrics(SM_CXFRAME) - 8;
    if (size.cx * 3 / 2 <= room)
        std::printf("%s\t%ld\twhole\n", shown.c_str(), lines);
    else
        std::printf("%s\t%ld\tcut: %ld pixels of text, %ld of room\n", shown.c_str(), lines, size.cx * 3 / 2, room);
    return 0;
}

int list() {
    for (HWND h = ::FindWindowExW(nullptr, nullptr, L"ComboLBox", nullptr); h;
         h = ::FindWindowExW(nullptr, h, L"ComboLBox", nullptr)) {
        if (!::IsWindowVisible(h)) continue;
        RECT r{};
        ::GetClientRect(h, &r);
        LRESULT itemHeight = ::SendMessageW(h, LB_GETITEMHEIGHT, 0, 0);
        LRESULT count = ::SendMessageW(h, LB_GETCOUNT, 0, 0);
        if (itemHeight <= 0) return 1;
        std::printf("%ld %ld\n", static_cast<long>(count), static_cast<long>(r.bottom / itemHeight));
        return 0;
    }
    std::printf("none\n");
    return 0;
}

int selection(const std::wstring& title) {
    HWND window = windowTitled(title);
    if (!window) return 1;
    struct Combo {
        RECT at;
        long selected;
    };
    std::vector<Combo> combos;
    for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (classOf(c) != L"ComboBox") continue;
        DWORD both = static_cast<DWORD>(::SendMessageW(c, CB_GETEDITSEL, 0, 0));
        combos.push_back({clientRectOf(c, window), static_cast<long>(HIWORD(both)) - static_cast<long>(LOWORD(both))});
    }
    std::sort(combos.begin(), combos.end(), [](const Combo& a, const Combo& b) {
        return a.at.left != b.at.left ? a.at.left < b.at.left : a.at.top < b.at.top;
    });
    for (size_t i = 0; i < combos.size(); ++i) std::printf("%s%ld", i ? " " : "", combos[i].selected);
    std::printf("\n");
    return 0;
}

}  // namespace

int main() {
    // The titles are Japanese: the arguments are read as UTF-16, not in the ANSI code page.
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    const std::wstring what = argv[1];
    const std::wstring arg = argc > 2 ? argv[2] : L"";
    if (what == L"box") return box(arg);
    if (what == L"list") return list();
    if (what == L"selection") return selection(arg);
    return 2;
}
