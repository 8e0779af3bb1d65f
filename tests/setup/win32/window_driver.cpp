/*
 * Starts the setup program as a child process and drives its dialog from outside through window
 * messages. TSetupWindowProcess owns the child's handles and ends it if still running when
 * destroyed; TWindowDriver borrows it to find dialogs by process id. WaitForWindow must run first,
 * since it stores the main dialog that Item, Click, Press and SaveScreenshot use. Message boxes
 * are found by polling the process's visible dialogs, skipping the main one and the busy one.
 */
#include "window_driver.h"

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/wide_text_win32.h"
#include "setup/form/setup_form_ids.h"

namespace {

using namespace std::chrono_literals;

// Wraps every argument in double quotes so paths with spaces stay one argument.
std::wstring QuotedArgument(const std::string& argument) {
    return L"\"" + Utf8ToWide(argument) + L"\"";
}

// The text a window holds now; GetWindowText would give a control of another
// process its text of creation.
std::string WindowText(HWND window) {
    // One extra wide character for the terminator WM_GETTEXT writes; the string then shrinks to
    // the count it reports copied, and an empty control gives an empty string.
    const auto length = static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                              reinterpret_cast<LPARAM>(text.data()))));
    return WideToUtf8(text);
}

std::string ClassOf(HWND window) {
    wchar_t name[64] = {};
    // Names longer than 63 characters are cut, which does not touch the short class names compared
    // here.
    GetClassNameW(window, name, 64);
    return WideToUtf8(name);
}

// The visible dialogs of a process.
std::vector<HWND> DialogsOf(DWORD processId) {
    // The lambda cannot capture, as EnumWindows takes a plain function pointer, so the process id
    // and the results travel through lParam.
    struct TSearch {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<TSearch*>(lParam);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // "#32770" is the window class of standard dialogs, message boxes included; hidden
            // windows are skipped.
            if (owner == s->processId && IsWindowVisible(window) && ClassOf(window) == "#32770") {
                s->found.push_back(window);
            }
            // TRUE keeps the enumeration going over all top-level windows.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Deleter for memory allocated in the child process; unique_ptr calls it only for a non-null
// pointer.
struct TRemoteFree {
    HANDLE process;
    void operator()(void* memory) const noexcept { VirtualFreeEx(process, memory, 0, MEM_RELEASE); }
};

}  // namespace

TSetupWindowProcess::TSetupWindowProcess(const std::string& program,
                                         const std::vector<std::string>& arguments) {
    std::wstring commandLine = QuotedArgument(program);
    for (const std::string& argument : arguments) {
        commandLine += L" " + QuotedArgument(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may change the command line, so it gets the string's writable buffer; handles
    // are not inherited.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info_)) {
        throw std::runtime_error("cannot start " + program);
    }
}

TSetupWindowProcess::~TSetupWindowProcess() {
    // A zero wait only tests whether the process still runs; if so it is killed with code 99 and
    // given up to 10 seconds to end before the handles are closed.
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

std::optional<DWORD> TSetupWindowProcess::WaitForExit(std::chrono::milliseconds wait) {
    // A timeout and a failed wait both give nullopt.
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

HWND TWindowDriver::WaitForWindow(const std::string& title, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    // do-while checks at least once even with a zero wait, then polls every 100 ms until the
    // deadline.
    do {
        for (HWND dialog : DialogsOf(process_.Id())) {
            if (WindowText(dialog) == title) {
                // Stored for every later control lookup; the first dialog whose title matches
                // wins.
                window_ = dialog;
                return dialog;
            }
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    throw std::runtime_error("no window \"" + title + "\"");
}

HWND TWindowDriver::Item(int id) const {
    // GetDlgItem on a null window_ also gives null, so calls before WaitForWindow throw here.
    const HWND item = GetDlgItem(window_, id);
    if (item == nullptr) {
        throw std::runtime_error("no control " + std::to_string(id));
    }
    return item;
}

void TWindowDriver::SetText(int id, const std::string& text) {
    // The temporary wide string lives until the end of this statement, past the synchronous send.
    SendMessageW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Utf8ToWide(text).c_str()));
}

std::string TWindowDriver::Text(int id) const {
    return WindowText(Item(id));
}

void TWindowDriver::SetChecked(int id, bool checked) {
    // Changes only the state; the dialog gets no click notification, so its handlers do not run.
    SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TWindowDriver::Checked(int id) const {
    return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TWindowDriver::Enabled(int id) const {
    return IsWindowEnabled(Item(id)) != FALSE;
}

void TWindowDriver::Select(int id, int index) {
    // CB_SETCURSEL sends no selection-change notification; the window sees the new index only when
    // it reads the list.
    SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int TWindowDriver::Selected(int id) const {
    return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0));
}

// DTM_SETSYSTEMTIME carries a pointer that is not marshalled between processes, so the SYSTEMTIME
// is copied into memory allocated inside the child and freed when remote leaves scope, after the
// send has returned.
void TWindowDriver::SetDate(int id, TDateTime day) {
    const TDateTimeParts parts = TdtTools::Decode(day);
    // Only year, month and day are set; the time fields stay zero.
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(parts.Year);
    time.wMonth = static_cast<WORD>(parts.Month);
    time.wDay = static_cast<WORD>(parts.Day);
    std::unique_ptr<void, TRemoteFree> remote(
        VirtualAllocEx(process_.Handle(), nullptr, sizeof time, MEM_COMMIT, PAGE_READWRITE),
        TRemoteFree{process_.Handle()});
    if (!remote ||
        !WriteProcessMemory(process_.Handle(), remote.get(), &time, sizeof time, nullptr)) {
        throw std::runtime_error("cannot write the date into the window's process");
    }
    SendMessageW(Item(id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(remote.get()));
}

void TWindowDriver::Click(int id) {
    // Posted, so this returns at once and the test can wait for a box the button opens; lParam
    // carries the control's handle as a real click would.
    PostMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(id)));
}

int TWindowDriver::TextLimit(int id) const {
    return static_cast<int>(SendMessageW(Item(id), EM_GETLIMITTEXT, 0, 0));
}

void TWindowDriver::Press(int id) {
    // Sent, so this blocks until the handler finishes; a handler that opens a modal box would keep
    // it blocked.
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(id)));
}

void TWindowDriver::ChooseRadio(int id, std::initializer_list<int> group) {
    // Every member of the group is set, so the previous choice is cleared before the press.
    for (int other : group) {
        SetChecked(other, other == id);
    }
    Press(id);
}

TWindowBox TWindowDriver::WaitForBox(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    do {
        for (HWND dialog : DialogsOf(process_.Id())) {
            // The first other visible dialog is returned, so with two boxes open the choice
            // follows EnumWindows order.
            if (dialog == window_ || GetDlgItem(dialog, IDC_BUSY_TEXT) != nullptr) {
                continue;  // the window itself, or the busy dialog
            }
            TWindowBox box{dialog, WindowText(dialog), {}};
            // The box's text is its longest static text.
            EnumChildWindows(
                dialog,
                [](HWND child, LPARAM lParam) -> BOOL {
                    auto* found = reinterpret_cast<TWindowBox*>(lParam);
                    // Static children only; an icon control has no text and so never wins.
                    if (ClassOf(child) == "Static") {
                        const std::string text = WindowText(child);
                        if (text.size() > found->Text.size()) {
                            found->Text = text;
                        }
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&box));
            return box;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    throw std::runtime_error("no message box");
}

void TWindowDriver::Answer(const TWindowBox& box, int button) {
    // The button id doubles as the command id, as a message box expects, and the box then closes
    // itself.
    PostMessageW(box.Window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box.Window, button)));
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Waits up to 10 seconds for the box to be destroyed and returns quietly either way.
    while (IsWindow(box.Window) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
    }
}

void TWindowDriver::SaveScreenshot(const std::string& path) const {
    // Everything painted anew.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // A fixed second for the child to finish painting.
    std::this_thread::sleep_for(1s);
    // The client area: without a window manager the frame is not drawn.
    RECT rect{};
    GetClientRect(window_, &rect);
    // Two points map the rectangle to screen coordinates, which copying from the screen DC needs.
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // The bitmap is deselected before GetDIBits, which must not read a bitmap selected into a DC.
    SelectObject(memory, previous);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A positive height means rows stored bottom-up, the usual BMP order.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Rows are padded to a multiple of 4 bytes: width 101 gives 303 bytes, rounded up to 304.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<std::size_t>(stride) * height);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly; a 24-bit image has no palette.
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(std::filesystem::path(Utf8ToWide(path)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
}
