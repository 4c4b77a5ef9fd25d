#include "app/win32/win32_backend.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <cwchar>

#include "formats/path_names.h"
#include "formats/wide.h"
#include "vcl/views.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TForm109";
constexpr int kFirstId = 100;
constexpr int kIconId = 1;
constexpr int kSigHup = 1, kSigTerm = 15;  // the POSIX numbers, as the Linux window reports them
// Where each dialog's last folder is kept between runs: a value Folder under a key per dialog.
constexpr wchar_t kDialogsKey[] = L"Software\\vqconv\\Dialogs\\";

std::wstring w(const std::string& s) { return formats::widen(s); }

std::string windowText(HWND h) {
    int n = ::GetWindowTextLengthW(h);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = ::GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<size_t>(std::max(n, 0)));
    return formats::narrow(text);
}

// Left and top of a control in the window's client area: the layout gives them relative to
// the control's parent, and every native control here is a child of the window itself (a
// group box does not pass its children's notifications on).
POINT origin(const TControl* c) {
    POINT p{0, 0};
    for (; c && !dynamic_cast<const TForm*>(c); c = c->Parent()) {
        p.x += c->Left;
        p.y += c->Top;
    }
    return p;
}

}  // namespace

std::wstring Win32Filter(const std::string& filter) {
    const vcl::FileFilter parsed = vcl::ParseFilter(filter);
    std::wstring out = w(parsed.description);
    out.push_back(L'\0');
    out += w(parsed.pattern);
    out.push_back(L'\0');
    out.push_back(L'\0');
    return out;
}

std::wstring Win32DefExt(const std::string& defaultExt) { return w(vcl::ExtensionOf(defaultExt)); }

Win32Backend::Win32Backend(HINSTANCE instance) : instance_(instance) {
    HDC screen = ::GetDC(nullptr);
    dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    if (dpi_ <= 0) dpi_ = 96;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Backend::WindowProc;
    wc.hInstance = instance_;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    wc.hIcon = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                                  ::GetSystemMetrics(SM_CXSMICON),
                                                  ::GetSystemMetrics(SM_CYSMICON), 0));
    ::RegisterClassExW(&wc);
}

Win32Backend::~Win32Backend() {
    if (window_) ::DestroyWindow(window_);
    if (font_) ::DeleteObject(font_);
}

HWND Win32Backend::HandleOf(const TComponent* component) const {
    auto it = handles_.find(component);
    return it == handles_.end() ? nullptr : it->second;
}

void Win32Backend::SizeLabel(HWND label, const std::string& text) {
    // Labels size themselves to their text, as the VCL's AutoSize labels do.
    std::wstring t = w(text);
    HDC dc = ::GetDC(label);
    HGDIOBJ old = ::SelectObject(dc, font_);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    ::SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND Win32Backend::CreateControl(TComponent& component) {
    auto* control = dynamic_cast<TControl*>(&component);
    if (!control || dynamic_cast<TForm*>(&component)) return nullptr;
    const wchar_t* cls = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE;
    std::string text;
    if (auto* button = dynamic_cast<TButton*>(&component)) {
        cls = L"BUTTON";
        style |= BS_PUSHBUTTON;
        text = button->Caption;
    } else if (auto* group = dynamic_cast<TGroupBox*>(&component)) {
        cls = L"BUTTON";
        style |= BS_GROUPBOX;
        text = group->Caption;
    } else if (auto* label = dynamic_cast<TLabel*>(&component)) {
        cls = L"STATIC";
        style |= SS_LEFT | SS_NOPREFIX;
        text = label->Caption;
    } else if (auto* combo = dynamic_cast<TComboBox*>(&component)) {
        cls = L"COMBOBOX";
        style |= WS_VSCROLL | CBS_AUTOHSCROLL | CBS_DROPDOWN;
        text = combo->Text;
    } else if (dynamic_cast<TProgressBar*>(&component)) {
        cls = PROGRESS_CLASSW;
    } else {
        return nullptr;
    }
    if (vcl::TakesFocus(*control)) style |= WS_TABSTOP;
    POINT at = origin(control);
    const int id = kFirstId + static_cast<int>(byId_.size());
    HWND h = ::CreateWindowExW(0, cls, w(text).c_str(), style, Scale(at.x), Scale(at.y), Scale(control->Width),
                               Scale(control->Height), window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               instance_, nullptr);
    if (!h) return nullptr;
    byId_.push_back(&component);
    handles_[&component] = h;
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    if (auto* combo = dynamic_cast<TComboBox*>(&component)) {
        for (const auto& item : combo->Items()->items())
            ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w(item).c_str()));
        ::SetWindowTextW(h, w(combo->Text).c_str());
        // With version 6 of the common controls the list ignores the box's height and shows up
        // to 30 items; this holds it to kComboListItems, the rest by scrolling.
        ::SendMessageW(h, CB_SETMINVISIBLE, static_cast<WPARAM>(vcl::kComboListItems), 0);
        // The height of a drop-down combo box is its list's too: kComboListItems items.
        int field = static_cast<int>(::SendMessageW(h, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
        int item = static_cast<int>(::SendMessageW(h, CB_GETITEMHEIGHT, 0, 0));
        // Where the arrow leaves too little room for the longest text, the box grows to the inner
        // edge of its group at most: no text is cut.
        int width = Scale(control->Width);
        if (auto* parent = control->Parent(); parent && !dynamic_cast<TForm*>(parent)) {
            int room = Scale(parent->Width - control->Left) - 2 * ::GetSystemMetrics(SM_CXEDGE);
            std::vector<std::string> texts = combo->Items()->items();
            texts.push_back(combo->Text);
            int needed = 0;
            HDC dc = ::GetDC(h);
            HGDIOBJ old = ::SelectObject(dc, font_);
            for (const auto& t : texts) {
                std::wstring wt = w(t);
                SIZE size{};
                ::GetTextExtentPoint32W(dc, wt.c_str(), static_cast<int>(wt.size()), &size);
                needed = std::max<int>(needed, size.cx);
            }
            ::SelectObject(dc, old);
            ::ReleaseDC(h, dc);
            needed += ::GetSystemMetrics(SM_CXVSCROLL) + 4 * ::GetSystemMetrics(SM_CXEDGE);
            width = std::max(width, std::min(needed, room));
        }
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        if (::GetComboBoxInfo(h, &info) && info.hwndItem)
            ::SendMessageW(info.hwndItem, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
        ::SetWindowPos(h, nullptr, 0, 0, width, field + 8 + item * vcl::kComboListItems,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (auto* bar = dynamic_cast<TProgressBar*>(&component)) {
        // Segmented, as the classic control draws it: no visual style on this one.
        ::SetWindowTheme(h, L"", L"");
        dirtyProgress_ = bar;
        SyncProgress();
    } else if (dynamic_cast<TLabel*>(&component)) {
        SizeLabel(h, text);
    }
    return h;
}

HWND Win32Backend::BuildWindow(TForm& form) {
    if (window_) return window_;
    // The form's font (8 point Tahoma: 11 pixels at 96 DPI) and every size scale with the DPI;
    // the font by its point size, so rounding never makes text grow faster than the layout.
    const int points = ::MulDiv(-form.FontHeight, 72, 96);
    font_ = ::CreateFontW(-::MulDiv(points, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, w(form.FontName).c_str());
    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT r{0, 0, Scale(form.ClientWidth), Scale(form.ClientHeight)};
    ::AdjustWindowRectEx(&r, style, FALSE, 0);
    window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, w(form.Caption).c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance_,
                                this);
    handles_[&form] = window_;
    // Files dropped on a conversion's group start it.
    ::DragAcceptFiles(window_, TRUE);

    // Controls are made in tab order: a window's tab order is the order its children were made in.
    for (TControl* c : vcl::TabWalk(form)) CreateControl(*c);
    return window_;
}

void Win32Backend::Run(TApplication& app) {
    HWND window = BuildWindow(*app.MainForm());
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
}

void Win32Backend::Dispatch(MSG& msg) {
    if (window_ && msg.message == WM_KEYDOWN) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(window_, focus)) lastFocus_ = focus;
        erasing_ = msg.wParam == VK_BACK || msg.wParam == VK_DELETE;
        if (msg.wParam == VK_RETURN) {
            for (size_t i = 0; i < byId_.size(); ++i) {
                auto* button = dynamic_cast<TButton*>(byId_[i]);
                if (button && HandleOf(button) == focus) {
                    button->Click();
                    return;
                }
            }
        }
    }
    if (window_ && ::IsDialogMessageW(window_, &msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

void Win32Backend::Complete(HWND combo, const TComboBox& items) {
    const std::string text = windowText(combo);
    const std::wstring typed = w(text);
    if (typed.empty()) return;
    // Only a text typed at its end is completed: an edit in the middle stays as it is.
    DWORD start = 0, end = 0;
    ::SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start != end || end != typed.size()) return;
    // The items begin with a blank that nobody types (CB_FINDSTRING would want it).
    const vcl::Completion c = vcl::CompletionOf(items.Items()->items(), text);
    if (c.item < 0) return;
    const std::string& itemText = items.Items()->items()[static_cast<size_t>(c.item)];
    if (itemText == text) return;
    const std::wstring item = w(itemText);
    const size_t covered = w(itemText.substr(0, c.covered)).size();
    completing_ = true;
    ::SetWindowTextW(combo, item.c_str());
    ::SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(covered, -1));
    completing_ = false;
}

void Win32Backend::DropFiles(HDROP drop) {
    POINT at{};
    const bool inClientArea = ::DragQueryPoint(drop, &at) != 0;
    TDroppedFiles files;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(::DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        files.HasFolder = files.HasFolder || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
        files.Names.push_back(formats::narrow(name));
    }
    ::DragFinish(drop);
    if (!inClientArea) return;
    // Every control is a child of the window itself: the group is found by its place.
    for (TComponent* c : byId_) {
        auto* group = dynamic_cast<TGroupBox*>(c);
        if (!group || !group->OnDropFiles) continue;
        const POINT at0 = origin(group);
        RECT r{Scale(at0.x), Scale(at0.y), Scale(at0.x + group->Width), Scale(at0.y + group->Height)};
        if (::PtInRect(&r, at)) {
            group->DropFiles(files);
            return;
        }
    }
}

LRESULT CALLBACK Win32Backend::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Backend*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->Handle(hwnd, msg, wParam, lParam) : ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT Win32Backend::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: {
        int index = LOWORD(wParam) - kFirstId;
        if (index < 0 || index >= static_cast<int>(byId_.size())) break;
        TComponent* c = byId_[static_cast<size_t>(index)];
        if (auto* button = dynamic_cast<TButton*>(c); button && HIWORD(wParam) == BN_CLICKED) {
            button->Click();
            return 0;
        }
        if (auto* combo = dynamic_cast<TComboBox*>(c)) {
            HWND h = reinterpret_cast<HWND>(lParam);
            if (HIWORD(wParam) == CBN_EDITCHANGE) {
                if (!erasing_ && !completing_) Complete(h, *combo);
                combo->TextEdited(windowText(h));
            } else if (HIWORD(wParam) == CBN_KILLFOCUS) {
                // The text stays as typed, not highlighted, once the focus has moved on.
                COMBOBOXINFO info{};
                info.cbSize = sizeof info;
                if (::GetComboBoxInfo(h, &info) && info.hwndItem)
                    ::SendMessageW(info.hwndItem, EM_SETSEL, static_cast<WPARAM>(-1), 0);
            } else if (HIWORD(wParam) == CBN_SELCHANGE) {
                auto sel = ::SendMessageW(h, CB_GETCURSEL, 0, 0);
                if (sel != CB_ERR) combo->TextEdited(combo->Items()->items().at(static_cast<size_t>(sel)));
            }
            return 0;
        }
        break;
    }
    case WM_DROPFILES:
        DropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_ACTIVATE:
        // As dialogs do: the focused control is remembered when the window is left (for a file
        // dialog or a message box) and has the focus again when the window is back.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            if (focus && ::IsChild(hwnd, focus)) lastFocus_ = focus;
        } else if (lastFocus_ && ::IsWindow(lastFocus_) && ::IsChild(hwnd, lastFocus_) && !::IsIconic(hwnd)) {
            ::SetFocus(lastFocus_);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (lastFocus_ && ::IsWindow(lastFocus_) && ::IsChild(hwnd, lastFocus_)) {
            ::SetFocus(lastFocus_);
            return 0;
        }
        break;
    case WM_SETCURSOR:
        // The busy cursor over the window while a conversion runs, though not while it waits on
        // a dialog or a message box of its own.
        if (Application->Busy() && modal_ == 0) {
            ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // A close during a conversion stops it as a console's close does (at its next event
        // pump, or its commit before the first name changes, with nothing changed; a commit that
        // has begun renaming ends first); the window goes once the conversion has returned.
        if (Application->Busy()) {
            closePending_ = true;
            vcl::RequestInterrupt(kSigHup);
            return 0;
        }
        ::DestroyWindow(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        // Log-off or shut-down during a conversion: it stops at its next event pump and removes
        // what it wrote, and the program ends (as SIGTERM makes it on Linux). Until then the
        // session is asked to wait.
        if (Application->Busy()) {
            vcl::RequestInterrupt(kSigTerm);
            return FALSE;
        }
        return TRUE;
    case WM_DESTROY:
        window_ = nullptr;
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

// The folder a dialog was last confirmed in, in an earlier run; empty when none is kept or it is
// no folder now.
std::wstring rememberedFolder(const std::string& dialog) {
    const std::wstring key = kDialogsKey + w(dialog);
    std::vector<wchar_t> value(32768, L'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t) - sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Folder", RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
        ERROR_SUCCESS)
        return {};
    const std::wstring folder = value.data();
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return folder;
}

void rememberFolder(const std::string& dialog, const std::wstring& folder) {
    const std::wstring key = kDialogsKey + w(dialog);
    HKEY h = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return;  // not kept: the next run starts where Windows starts it
    ::RegSetValueExW(h, L"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(h);
}

// What the hook of an open dialog with a CheckName needs.
struct NameCheck {
    const TOpenDialog* dialog;
    std::wstring title;
};

// An open dialog's hook: a confirmed name CheckName finds wrong is told in a box over the
// dialog, and the dialog stays open for another.
UINT_PTR CALLBACK checkNameHook(HWND child, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        ::SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<OPENFILENAMEW*>(lParam)->lCustData);
        return 0;
    }
    if (msg != WM_NOTIFY) return 0;
    auto* notify = reinterpret_cast<OFNOTIFYW*>(lParam);
    if (notify->hdr.code != CDN_FILEOK) return 0;
    auto* check = reinterpret_cast<NameCheck*>(::GetWindowLongPtrW(child, GWLP_USERDATA));
    if (!check || !check->dialog->CheckName) return 0;
    const std::string wrong = check->dialog->CheckName(formats::narrow(notify->lpOFN->lpstrFile));
    if (wrong.empty()) return 0;
    FittedMessageBox(::GetParent(child), w(wrong), check->title, MB_OK | MB_ICONWARNING);
    ::SetWindowLongPtrW(child, DWLP_MSGRESULT, 1);
    return 1;
}

}  // namespace

bool Win32Backend::ExecuteDialog(TOpenDialog& d, bool save) {
    SyncProgress();
    std::wstring filter = Win32Filter(d.Filter);
    std::wstring title = w(d.Title);
    std::wstring defExt = Win32DefExt(d.DefaultExt);
    // The dialog starts at the last name confirmed (of its kind), in its folder; in a new run,
    // in the folder it was last confirmed in.
    std::wstring name = d.ProposesFileName() ? w(formats::baseNameOf(d.FileName)) : std::wstring();
    std::wstring folder = formats::baseNameOf(d.FileName).size() < d.FileName.size()
                              ? w(formats::folderOf(d.FileName))
                              : std::wstring();
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    if (d.FileName.empty()) folder = rememberedFolder(d.Name.empty() ? (save ? "save" : "open") : d.Name);
    std::vector<wchar_t> buffer(32768, L'\0');
    std::copy_n(name.begin(), std::min(name.size(), buffer.size() - 1), buffer.begin());
    NameCheck check{&d, title.empty() ? w(Application->Title) : title};

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window_;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // A save dialog asks before a chosen name that exists is replaced (No returns to it); an
    // open dialog takes only a file that exists (a name that does not is told in the dialog,
    // which stays open). The default extension is for names being saved.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLESIZING |
                (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    ofn.lpstrDefExt = save && !defExt.empty() ? defExt.c_str() : nullptr;
    if (!save && d.CheckName) {
        ofn.Flags |= OFN_ENABLEHOOK;
        ofn.lpfnHook = &checkNameHook;
        ofn.lCustData = reinterpret_cast<LPARAM>(&check);
    }
    ++modal_;
    BOOL ok = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    --modal_;
    ShowBusy();
    if (!ok) return false;
    d.FileName = formats::narrow(buffer.data());
    if (ofn.nFileOffset > 0 && ofn.nFileOffset < buffer.size())
        rememberFolder(d.Name.empty() ? (save ? "save" : "open") : d.Name, std::wstring(buffer.data(), ofn.nFileOffset));
    return true;
}

void Win32Backend::ShowMessage(const std::string& text) { ShowBox(text, MB_OK); }

bool Win32Backend::AskYesNo(const std::string& question) {
    return ShowBox(question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void Win32Backend::ShowException(const Exception& e) { ShowBox(e.Message, MB_OK | MB_ICONERROR); }

namespace {

// The message box being opened on this thread: the hook that fits it, its caption and text.
struct BoxFit {
    HHOOK hook = nullptr;
    std::wstring caption, text;
};
thread_local BoxFit* fitting = nullptr;

int textWidth(HDC dc, const std::wstring& text) {
    RECT r{0, 0, 0, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    return r.right - r.left;
}

// Widens a message box about to be shown: its text (measured without word breaks) on as few
// lines as it was written in, and its caption whole beside the icon and the close box. The
// buttons stay centred; the height stays as the box made it.
void fitBox(HWND box, const BoxFit& fit) {
    // The label is the static control that holds the text (its id differs between Windows and Wine).
    HWND label = nullptr;
    for (HWND child = ::GetWindow(box, GW_CHILD); child && !label; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        ::GetClassNameW(child, cls, 16);
        if (::lstrcmpiW(cls, L"Static") == 0 && ::GetWindowTextLengthW(child) > 0) label = child;
    }
    if (!label) return;
    RECT window{}, labelRect{};
    ::GetWindowRect(box, &window);
    ::GetWindowRect(label, &labelRect);
    ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&labelRect), 2);

    HDC dc = ::GetDC(label);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
    const int textW = textWidth(dc, fit.text) + 2;
    ::SelectObject(dc, old);

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT captionFont = ::CreateFontIndirectW(&metrics.lfCaptionFont);
    old = ::SelectObject(dc, captionFont);
    const int captionW = textWidth(dc, fit.caption);
    ::SelectObject(dc, old);
    ::DeleteObject(captionFont);
    ::ReleaseDC(label, dc);

    const int frame = 2 * (::GetSystemMetrics(SM_CXFRAME) + ::GetSystemMetrics(SM_CXPADDEDBORDER));
    // Room for the icon and three caption buttons, and half as much again for the text: under
    // Wine the window manager draws the caption, in its own font, with all three buttons.
    const int captionRoom = captionW * 3 / 2 + ::GetSystemMetrics(SM_CXSMICON) + 3 * metrics.iCaptionWidth + frame + 24;
    const int oldW = window.right - window.left;
    const int labelW = labelRect.right - labelRect.left;
    const int labelH = labelRect.bottom - labelRect.top;
    int grow = std::max({0, textW - labelW, captionRoom - oldW});
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    grow = std::min(grow, std::max(0, static_cast<int>(work.right - work.left) - oldW));
    if (grow == 0) return;

    ::SetWindowPos(label, nullptr, 0, 0, labelW + grow, labelH, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        ::GetClassNameW(child, cls, 16);
        if (child == label || ::lstrcmpiW(cls, L"Button") != 0) continue;
        RECT r{};
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
        ::SetWindowPos(child, nullptr, r.left + grow / 2, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::SetWindowPos(box, nullptr, window.left - grow / 2, window.top, oldW + grow, window.bottom - window.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// Fits the box once the box has laid itself out (its WM_INITDIALOG has returned) and before it is
// shown: nothing is moved once the window manager has placed it, and no activation is needed.
LRESULT CALLBACK fitHook(int code, WPARAM wParam, LPARAM lParam) {
    BoxFit* fit = fitting;
    if (!fit) return 0;
    HHOOK hook = fit->hook;
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG) {
        wchar_t cls[16] = {};
        ::GetClassNameW(call->hwnd, cls, 16);
        if (std::wcscmp(cls, L"#32770") == 0) {
            fitBox(call->hwnd, *fit);
            ::UnhookWindowsHookEx(hook);
            fit->hook = nullptr;
        }
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

int FittedMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    BoxFit fit;
    fit.caption = caption;
    fit.text = text;
    fit.hook = ::SetWindowsHookExW(WH_CALLWNDPROCRET, &fitHook, nullptr, ::GetCurrentThreadId());
    fitting = &fit;
    int answer = ::MessageBoxW(owner, fit.text.c_str(), fit.caption.c_str(), flags);
    fitting = nullptr;
    if (fit.hook) ::UnhookWindowsHookEx(fit.hook);
    return answer;
}

int Win32Backend::ShowBox(const std::string& text, UINT flags) {
    SyncProgress();
    ++modal_;
    int answer = FittedMessageBox(window_, w(text), w(Application->Title), flags);
    --modal_;
    ShowBusy();
    return answer;
}

void Win32Backend::Pump() {
    SyncProgress();
    MSG msg;
    bool quit = false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        Dispatch(msg);
    }
    if (quit) ::PostQuitMessage(0);  // for the main loop, once the conversion is done
}

void Win32Backend::SyncProgress() {
    if (!dirtyProgress_) return;
    if (HWND h = HandleOf(dirtyProgress_)) {
        const vcl::BarView view = vcl::ViewOf(*dirtyProgress_);
        ::SendMessageW(h, PBM_SETRANGE32, static_cast<WPARAM>(view.min), static_cast<LPARAM>(view.max));
        ::SendMessageW(h, PBM_SETPOS, static_cast<WPARAM>(view.position), 0);
    }
    dirtyProgress_ = nullptr;
}

void Win32Backend::PropertyChanged(TComponent& component, vcl::Change change) {
    HWND h = HandleOf(&component);
    if (!h) return;  // not built yet: the window takes every value when it is built
    if (auto* bar = dynamic_cast<TProgressBar*>(&component)) {
        dirtyProgress_ = bar;
        if (vcl::DrawsNow(component, change, Application->Busy())) SyncProgress();
        return;
    }
    if (change == vcl::Change::Caption) {  // the form's title too
        const std::string& caption = static_cast<TControl&>(component).Caption;
        ::SetWindowTextW(h, w(caption).c_str());
        if (dynamic_cast<TLabel*>(&component)) SizeLabel(h, caption);
    } else if (auto* combo = dynamic_cast<TComboBox*>(&component)) {
        if (change == vcl::Change::Items)
            ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(w(combo->Items()->items().back()).c_str()));
        ::SetWindowTextW(h, w(combo->Text).c_str());
    }
}

void Win32Backend::HandlerStarted() { ShowBusy(); }

void Win32Backend::ShowBusy() {
    // At once, without waiting for the mouse to move.
    if (Application->Busy() && modal_ == 0 && CursorOverWindow())
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
}

bool Win32Backend::CursorOverWindow() const {
    POINT at{};
    if (!window_ || !::GetCursorPos(&at)) return false;
    HWND under = ::WindowFromPoint(at);
    return under && (under == window_ || ::IsChild(window_, under));
}

void Win32Backend::HandlerFinished() {
    SyncProgress();
    if (CursorOverWindow())
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    // A close asked for during the conversion, or a stop asked by the session, ends the program.
    if ((closePending_ || vcl::InterruptCause() != 0) && window_) {
        closePending_ = false;
        ::DestroyWindow(window_);
    }
}
