#include "Win32DialogWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "Win32Backend.h"
#include "platform/Dialog.h"

namespace platform::ui {
namespace {

// Posted to the dialog when the worker left changes for it.
constexpr UINT updateMessage = WM_APP + 2;

// The in-memory template: words, DWORD-aligned items, UTF-16 strings.
class TemplateWriter {
public:
    void word(WORD value) { bytes.push_back(value); }
    void dword(DWORD value)
    {
        word(LOWORD(value));
        word(HIWORD(value));
    }
    void text(const std::string& ansi)
    {
        if (!ansi.empty()) {
            const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
            std::wstring wide(static_cast<size_t>(n), L'\0');
            MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), n);
            for (wchar_t c : wide)
                word(static_cast<WORD>(c));
        }
        word(0);
    }
    void alignToDword()
    {
        if (bytes.size() % 2)
            word(0);
    }
    std::vector<WORD> take() { return std::move(bytes); }

private:
    std::vector<WORD> bytes;
};

DWORD controlStyle(const ControlTemplate& control)
{
    DWORD style = WS_CHILD | WS_VISIBLE | (control.tabStop ? WS_TABSTOP : 0);
    switch (control.kind) {
    case ControlTemplate::Kind::staticText:
        return style | SS_LEFT;
    case ControlTemplate::Kind::progressBar:
        return style | (control.bordered ? WS_BORDER : 0) | (control.smooth ? PBS_SMOOTH : 0);
    case ControlTemplate::Kind::pushButton:
        return style | BS_PUSHBUTTON;
    }
    return style;
}

std::vector<WORD> buildTemplate(const DialogTemplate& t)
{
    TemplateWriter w;
    w.word(1);      // dlgVer
    w.word(0xFFFF); // signature: DLGTEMPLATEEX
    w.dword(0);     // helpID
    w.dword(0);     // exStyle
    w.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_3DLOOK |
            (t.minimizeBox ? WS_MINIMIZEBOX : 0));
    w.word(static_cast<WORD>(t.controls.size()));
    w.word(0);
    w.word(0);
    w.word(static_cast<WORD>(t.width));
    w.word(static_cast<WORD>(t.height));
    w.word(0); // no menu
    w.word(0); // the standard dialog class
    w.text(t.caption);
    w.word(static_cast<WORD>(t.pointSize));
    w.word(FW_NORMAL);
    w.word(MAKEWORD(0, DEFAULT_CHARSET)); // italic, charset
    w.text(t.fontName);
    for (const ControlTemplate& c : t.controls) {
        w.alignToDword();
        w.dword(0); // helpID
        w.dword(0); // exStyle
        w.dword(controlStyle(c));
        w.word(static_cast<WORD>(c.x));
        w.word(static_cast<WORD>(c.y));
        w.word(static_cast<WORD>(c.width));
        w.word(static_cast<WORD>(c.height));
        w.dword(static_cast<DWORD>(c.id));
        switch (c.kind) {
        case ControlTemplate::Kind::staticText:
            w.word(0xFFFF);
            w.word(0x0082);
            break;
        case ControlTemplate::Kind::pushButton:
            w.word(0xFFFF);
            w.word(0x0080);
            break;
        case ControlTemplate::Kind::progressBar:
            w.text(PROGRESS_CLASSA);
            break;
        }
        w.text(c.text);
        w.word(0); // no creation data
    }
    return w.take();
}

HICON iconFrom(const IconImage& image)
{
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.size;
    header.bV5Height = -image.size; // top-down rows, as the RGBA data is
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                      nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour)
        return nullptr;
    auto* pixels = static_cast<unsigned char*>(bits);
    const size_t count = static_cast<size_t>(image.size) * static_cast<size_t>(image.size);
    for (size_t i = 0; i < count && i * 4 + 3 < image.rgba.size(); ++i) {
        pixels[i * 4 + 0] = image.rgba[i * 4 + 2];
        pixels[i * 4 + 1] = image.rgba[i * 4 + 1];
        pixels[i * 4 + 2] = image.rgba[i * 4 + 0];
        pixels[i * 4 + 3] = image.rgba[i * 4 + 3];
    }
    HBITMAP mask = CreateBitmap(image.size, image.size, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

} // namespace

Win32DialogWindow::Win32DialogWindow(Win32Backend& backend, Dialog& owner, const DialogTemplate& dialogTemplate)
    : backend(backend), owner(owner)
{
    for (const ControlTemplate& c : dialogTemplate.controls) {
        kinds[c.id] = c.kind;
        if (c.kind == ControlTemplate::Kind::progressBar)
            bars[c.id] = ProgressBarState{};
        else
            texts[c.id] = c.text;
    }
    const std::vector<WORD> memory = buildTemplate(dialogTemplate);
    handle = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                        reinterpret_cast<LPCDLGTEMPLATEA>(memory.data()), nullptr, dialogProc,
                                        reinterpret_cast<LPARAM>(this));
    // A bar holds 32-bit ranges; the template's bars start at 0 .. 100 as Windows' do.
    for (const auto& [id, bar] : bars)
        SendDlgItemMessageA(handle, id, PBM_SETRANGE32, static_cast<WPARAM>(bar.lower), bar.upper);
}

Win32DialogWindow::~Win32DialogWindow()
{
    backend.dialogGone(this);
    if (handle) {
        SetWindowLongPtrA(handle, GWLP_USERDATA, 0);
        DestroyWindow(handle);
    }
    for (HICON icon : icons)
        DestroyIcon(icon);
}

INT_PTR CALLBACK Win32DialogWindow::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        return TRUE;
    }
    auto* self = reinterpret_cast<Win32DialogWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self)
        return FALSE;
    switch (message) {
    case updateMessage:
        self->apply();
        return TRUE;
    case WM_COMMAND: {
        // Cancel: the button, Escape (IDCANCEL) and nothing else here.
        const int id = LOWORD(wParam);
        auto kind = self->kinds.find(id);
        if (id == IDCANCEL || (kind != self->kinds.end() && kind->second == ControlTemplate::Kind::pushButton)) {
            self->owner.onCancel();
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE:
        // The close box is the cancel command; the program destroys the window itself.
        self->owner.onCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

void Win32DialogWindow::setIcon(const IconResource& icon)
{
    if (!handle || icon.images.empty())
        return;
    auto largest = std::max_element(icon.images.begin(), icon.images.end(),
                                    [](const IconImage& a, const IconImage& b) { return a.size < b.size; });
    auto smallest = std::min_element(icon.images.begin(), icon.images.end(),
                                     [](const IconImage& a, const IconImage& b) { return a.size < b.size; });
    if (HICON big = iconFrom(*largest)) {
        icons.push_back(big);
        SendMessageA(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    }
    if (HICON little = iconFrom(*smallest)) {
        icons.push_back(little);
        SendMessageA(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(little));
    }
}

void Win32DialogWindow::setTitle(const std::string& title)
{
    if (handle)
        SetWindowTextA(handle, title.c_str());
}

void Win32DialogWindow::show()
{
    if (!handle)
        return;
    backend.setMainDialog(this);
    ShowWindow(handle, SW_SHOWNORMAL);
    SetForegroundWindow(handle);
    UpdateWindow(handle);
}

void Win32DialogWindow::post()
{
    if (posted || !handle)
        return;
    posted = PostMessageA(handle, updateMessage, 0, 0) != 0;
}

void Win32DialogWindow::setControlText(int id, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    texts[id] = text;
    pendingTexts[id] = text;
    post();
}

void Win32DialogWindow::setProgressRange(int id, int32_t lower, int32_t upper)
{
    std::lock_guard<std::mutex> lock(mutex);
    bars[id].setRange(lower, upper);
    pendingBars.push_back(id);
    post();
}

void Win32DialogWindow::setProgressPosition(int id, int32_t position)
{
    std::lock_guard<std::mutex> lock(mutex);
    bars[id].setPosition(position);
    pendingBars.push_back(id);
    post();
}

void Win32DialogWindow::apply()
{
    std::map<int, std::string> newTexts;
    std::map<int, ProgressBarState> newBars;
    {
        std::lock_guard<std::mutex> lock(mutex);
        posted = false;
        newTexts.swap(pendingTexts);
        for (int id : pendingBars)
            newBars[id] = bars[id];
        pendingBars.clear();
    }
    for (const auto& [id, text] : newTexts)
        SetDlgItemTextA(handle, id, text.c_str());
    for (const auto& [id, bar] : newBars) {
        SendDlgItemMessageA(handle, id, PBM_SETRANGE32, static_cast<WPARAM>(bar.lower), bar.upper);
        SendDlgItemMessageA(handle, id, PBM_SETPOS, static_cast<WPARAM>(bar.position), 0);
    }
}

ControlView Win32DialogWindow::viewControl(int id) const
{
    ControlView view;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto text = texts.find(id);
        auto bar = bars.find(id);
        view.found = text != texts.end() || bar != bars.end();
        if (text != texts.end())
            view.text = text->second;
        if (bar != bars.end())
            view.fraction = bar->second.fraction();
    }
    if (HWND control = handle ? GetDlgItem(handle, id) : nullptr) {
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, handle, reinterpret_cast<POINT*>(&r), 2);
        view.x = r.left;
        view.y = r.top;
        view.width = r.right - r.left;
        view.height = r.bottom - r.top;
    }
    return view;
}

} // namespace platform::ui
