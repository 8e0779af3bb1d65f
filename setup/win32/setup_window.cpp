/*
 * Runs the setup window as a Win32 modeless dialog built from IDD_SETUP_FORM. TSetupWindow is both
 * the view that the form model calls for boxes, busy work and errors, and the control access
 * through which the controller reads and writes controls by dialog id. RunSetupWindow sets up COM,
 * the common controls and the MsgBox handler, refuses a bad instance name, then Run pumps messages
 * until Close sets closed_. WM_COMMAND and up-down notifications become model handlers run through
 * controller_.Handle. Typed numbers wait in typed_ until their editor loses the focus or a save or
 * export accepts them.
 */
#include "setup/win32/setup_window.h"

#include <windows.h>
// After windows.h.
#include <commctrl.h>
#include <shobjidl.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text_tools.h"
#include "platform/wide_text_win32.h"
#include "setup/form/instance_name.h"
#include "setup/form/setup_form_controller.h"
#include "setup/form/setup_form_controls.h"
#include "setup/form/setup_form_ids.h"
#include "setup/form/setup_form_model.h"

namespace {

constexpr char kApplicationName[] = "Brovik Service Setup";
// The worker posts this message when its work ends. WM_APP values are free of system meanings.
constexpr UINT kBusyDone = WM_APP + 1;

// Message boxes of the window: the MsgBox flags are MessageBox's own.
int ShowMessageBox(const std::string& text, const std::string& title, int flags) {
    // MB_TASKMODAL disables the thread's top-level windows while the box is open.
    return MessageBoxW(GetActiveWindow(), Utf8ToWide(text).c_str(), Utf8ToWide(title).c_str(),
                       static_cast<UINT>(flags) | MB_TASKMODAL);
}

void ShowCurrentException() {
    MsgBox(CurrentExceptionText(), kApplicationName, MB_ICONERROR);
}

// A day of the back office as the date picker's SYSTEMTIME, and back.
SYSTEMTIME SystemTimeOf(TDateTime day) {
    // Only the date is copied; the time fields stay zero from the value-initialisation.
    const TDateTimeParts parts = TdtTools::Decode(day);
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(parts.Year);
    time.wMonth = static_cast<WORD>(parts.Month);
    time.wDay = static_cast<WORD>(parts.Day);
    return time;
}
TDateTime DayOf(const SYSTEMTIME& time) {
    return TdtTools::EncodeDate(time.wYear, time.wMonth, time.wDay);
}

// These deleters release the COM objects and free the shell string on every return path, throws
// included.
struct TComRelease {
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};
struct TCoTaskFree {
    void operator()(wchar_t* text) const noexcept { CoTaskMemFree(text); }
};

// The system's folder picker, opened on the starting folder; nothing on Cancel.
std::optional<std::string> PickFolder(HWND owner, const std::string& startFolder) {
    IFileOpenDialog* rawDialog = nullptr;
    // Only a failure to create the picker throws. Later failures return nothing, as Cancel does.
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&rawDialog)))) {
        throw EMTextException("Nie można otworzyć okna wyboru katalogu");
    }
    std::unique_ptr<IFileOpenDialog, TComRelease> dialog(rawDialog);
    DWORD options = 0;
    dialog->GetOptions(&options);
    // The dialog's own options are kept and folder picking is added, limited to existing
    // file-system paths.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    // An empty or unparsable start folder leaves the picker on its own default folder.
    if (!startFolder.empty()) {
        IShellItem* rawStart = nullptr;
        if (SUCCEEDED(SHCreateItemFromParsingName(Utf8ToWide(startFolder).c_str(), nullptr,
                                                  IID_PPV_ARGS(&rawStart)))) {
            std::unique_ptr<IShellItem, TComRelease> start(rawStart);
            dialog->SetFolder(start.get());
        }
    }
    // Show also fails when the user cancels, so Cancel ends here.
    if (FAILED(dialog->Show(owner))) {
        return std::nullopt;
    }
    IShellItem* rawResult = nullptr;
    if (FAILED(dialog->GetResult(&rawResult))) {
        return std::nullopt;
    }
    std::unique_ptr<IShellItem, TComRelease> result(rawResult);
    wchar_t* rawPath = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &rawPath))) {
        return std::nullopt;
    }
    std::unique_ptr<wchar_t, TCoTaskFree> path(rawPath);
    // The path is converted to UTF-8 and its slashes are normalised by WithForwardSlashes.
    return WithForwardSlashes(WideToUtf8(path.get()));
}

// The busy dialog: the work runs on a helper thread while the dialog keeps the
// window painted and takes no input; it cannot be closed until the work is done.
struct TBusyWork {
    std::string Text;
    // Work points at the caller's function on RunWhileBusy's stack. It stays valid because the
    // thread is joined before that function returns.
    const std::function<void()>* Work = nullptr;
    // Error carries the worker's exception to the window's thread.
    std::exception_ptr Error;
    std::thread Worker;
    bool Done = false;
};

INT_PTR CALLBACK BusyProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    // The user data is still zero before WM_INITDIALOG, so the pointer is read from lParam there.
    auto* busy = reinterpret_cast<TBusyWork*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            busy = reinterpret_cast<TBusyWork*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetDlgItemTextW(dialog, IDC_BUSY_TEXT, Utf8ToWide(busy->Text).c_str());
            // The marquee bar runs with a 30 ms update interval.
            SendDlgItemMessageW(dialog, IDC_BUSY_BAR, PBM_SETMARQUEE, TRUE, 30);
            // The worker posts kBusyDone whether or not the work threw, so the dialog always ends
            // on the window's own thread.
            busy->Worker = std::thread([busy, dialog] {
                try {
                    (*busy->Work)();
                } catch (...) {
                    busy->Error = std::current_exception();
                }
                PostMessageW(dialog, kBusyDone, 0, 0);
            });
            return TRUE;
        }
        case kBusyDone:
            // EndDialog makes DialogBoxParamW return IDOK.
            busy->Done = true;
            EndDialog(dialog, IDOK);
            return TRUE;
        case WM_CLOSE:
        case WM_COMMAND:
            // Esc and the close box wait for the work.
            return TRUE;
        default:
            return FALSE;
    }
}

void RunWhileBusy(HWND window, const std::string& text, const std::function<void()>& work) {
    TBusyWork busy;
    busy.Text = text;
    busy.Work = &work;
    // 32514: the system's wait cursor (IDC_WAIT, which is a narrow resource name).
    const HCURSOR previous = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
    const INT_PTR shown = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_BUSY),
                                          window, BusyProc, reinterpret_cast<LPARAM>(&busy));
    SetCursor(previous);
    // Joining comes first, because destroying a joinable std::thread calls std::terminate and busy
    // dies at the end of this function.
    if (busy.Worker.joinable()) {
        busy.Worker.join();
    }
    // The worker's exception is rethrown only after the cursor is restored and the thread joined.
    if (busy.Error) {
        std::rethrow_exception(busy.Error);
    }
    // -1 means the dialog was never created, so no worker ran.
    if (shown == -1) {
        throw EMTextException("Nie można pokazać okna oczekiwania (błąd " +
                              std::to_string(GetLastError()) + ")");
    }
}

class TSetupWindow : private TSetupFormView, private TFormControlAccess {
public:
    // model_ is declared before controller_, so it is built first. controller_ gets this window
    // twice: as the view and as the control access.
    explicit TSetupWindow(const std::string& commandLine)
        : model_(*this), controller_(model_, *this, *this) {
        model_.SetInstanceName(commandLine);
    }

    int Run();

private:
    int Message(const std::string& text, const std::string& title, int flags) override {
        return ShowMessageBox(text, title, flags);
    }
    void RunWhileBusy(const std::string& text, const std::function<void()>& work) override {
        ::RunWhileBusy(dialog_, text, work);
    }
    void ShowError(const std::string& text) override {
        ShowMessageBox(text, kApplicationName, MB_ICONERROR);
    }

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInit();
    void OnCommand(int id, int code);
    void OnArrow(int arrowsId, bool up);
    void AcceptText(int editorId);

    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    std::string TextOf(int id) const;
    TDateTime DateOf(int id) const;

    // The controls of the table, by their dialog ids.
    std::string Text(const TFormControl& control) const override { return TextOf(control.Id); }
    void SetText(const TFormControl& control, const std::string& text) override;
    bool Checked(const TFormControl& control) const override {
        return IsDlgButtonChecked(dialog_, control.Id) == BST_CHECKED;
    }
    void SetChecked(const TFormControl& control, bool checked) override {
        CheckDlgButton(dialog_, control.Id, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    // With no selection CB_GETCURSEL returns -1, and that is passed on.
    int Index(const TFormControl& control) const override {
        return static_cast<int>(SendDlgItemMessageW(dialog_, control.Id, CB_GETCURSEL, 0, 0));
    }
    void SetIndex(const TFormControl& control, int index) override {
        SendDlgItemMessageW(dialog_, control.Id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    void SetItems(const TFormControl& control, const std::vector<std::string>& items) override;
    TDateTime Date(const TFormControl& control) const override { return DateOf(control.Id); }
    void SetDate(const TFormControl& control, TDateTime day) override;
    void SetEnabled(const TEnabledControl& control, bool enabled) override {
        EnableWindow(Item(control.Id), enabled);
    }

    void Handle(const std::function<void()>& handler) { controller_.Handle(handler); }
    void Close();

    TSetupFormModel model_;
    TSetupFormController controller_;
    // Set by DialogProc on WM_INITDIALOG.
    HWND dialog_ = nullptr;
    // Ends Run's message loop.
    bool closed_ = false;
    // True while SetText writes a control, so the EN_CHANGE this causes is not taken as typing.
    bool showing_ = false;
    // The number editors whose text was typed and not yet accepted.
    std::set<int> typed_;
    // The list last given to SetItems.
    std::vector<std::string> shownItems_;
};

std::string TSetupWindow::TextOf(int id) const {
    const HWND control = Item(id);
    // The +1 leaves room for the terminating null. The string is then cut to the count actually
    // copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return WideToUtf8(text);
}

void TSetupWindow::SetText(const TFormControl& control, const std::string& text) {
    // The edit sends EN_CHANGE before SetDlgItemTextW returns, so the flag can be cleared right
    // after.
    showing_ = true;
    SetDlgItemTextW(dialog_, control.Id, Utf8ToWide(text).c_str());
    showing_ = false;
}

void TSetupWindow::SetItems(const TFormControl& control, const std::vector<std::string>& items) {
    // An equal list skips the rebuild. CB_RESETCONTENT would also drop the current selection.
    if (shownItems_ == items) {
        return;
    }
    SendDlgItemMessageW(dialog_, control.Id, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
        SendDlgItemMessageW(dialog_, control.Id, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(Utf8ToWide(item).c_str()));
    }
    shownItems_ = items;
}

TDateTime TSetupWindow::DateOf(int id) const {
    SYSTEMTIME time{};
    SendMessageW(Item(id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
    return DayOf(time);
}

void TSetupWindow::SetDate(const TFormControl& control, TDateTime day) {
    SYSTEMTIME time = SystemTimeOf(day);
    // GDT_VALID makes the picker show a date.
    SendMessageW(Item(control.Id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

void TSetupWindow::OnInit() {
    // The fixed lists are filled first, so the indices that ShowFormValues sets point at items.
    // FormShow runs last, after the values are shown.
    for (const char* day : SetupFormText::kWeekDays) {
        SendDlgItemMessageW(dialog_, IDC_CB_TYDZIEN, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(Utf8ToWide(day).c_str()));
    }
    for (int day = 1; day <= 31; ++day) {
        SendDlgItemMessageW(dialog_, IDC_CB_MIESIAC, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(std::to_wstring(day).c_str()));
    }
    for (const char* level : SetupFormText::kLogLevels) {
        SendDlgItemMessageW(dialog_, IDC_CB_POZIOM_LOGOWANIA, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(Utf8ToWide(level).c_str()));
    }
    for (int id : {IDC_DT_OD_DNIA, IDC_DT_OD, IDC_DT_DO}) {
        SendMessageW(Item(id), DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(L"yyyy-MM-dd"));
    }
    for (int id : {IDC_MED_START, IDC_MED_ILE_PLIKOW_LOGU, IDC_MED_ROZMIAR_PLIKOW_LOGU}) {
        SendDlgItemMessageW(dialog_, id, EM_SETLIMITTEXT, kMEditorTypedChars, 0);
    }
    SendDlgItemMessageW(dialog_, IDC_ED_PORT_FTP, EM_SETLIMITTEXT, kEdPortFTPMaxLength, 0);
    SendDlgItemMessageW(dialog_, IDC_ED_TIMEOUT, EM_SETLIMITTEXT, kEdTimeoutMaxLength, 0);
    ShowFormValues(model_.Values(), *this);
    Handle([this] { model_.FormShow(); });
}

void TSetupWindow::OnArrow(int arrowsId, bool up) {
    const TArrow arrow = up ? TArrow::Up : TArrow::Down;
    Handle([this, arrowsId, arrow] {
        switch (arrowsId) {
            case IDC_MED_START_ARROWS:
                model_.MEdStartButtonClick(arrow);
                break;
            case IDC_MED_ILE_PLIKOW_LOGU_ARROWS:
                model_.MEdIlePlikowLoguButtonClick(arrow);
                break;
            case IDC_MED_ROZMIAR_PLIKOW_LOGU_ARROWS:
                model_.MEdRozmiarPlikowLoguButtonClick(arrow);
                break;
            default:
                break;
        }
    });
}

void TSetupWindow::Close() {
    model_.Exit();
    closed_ = true;
    DestroyWindow(dialog_);
}

void TSetupWindow::AcceptText(int id) {
    // erase returns 0 when nothing was typed, so focus leaving an unchanged editor calls no model
    // method. For example, typing in the start editor and tabbing away accepts once; tabbing
    // through it again does nothing.
    if (typed_.erase(id) == 0) {
        return;
    }
    switch (id) {
        case IDC_MED_START:
            model_.MEdStartAcceptText(model_.Values().MEdStart);
            break;
        case IDC_MED_ILE_PLIKOW_LOGU:
            model_.MEdIlePlikowLoguAcceptText(model_.Values().MEdIlePlikowLogu);
            break;
        case IDC_MED_ROZMIAR_PLIKOW_LOGU:
            model_.MEdRozmiarPlikowLoguAcceptText(model_.Values().MEdRozmiarPlikowLogu);
            break;
        default:
            break;
    }
}

void TSetupWindow::OnCommand(int id, int code) {
    // A typed number is accepted when its editor loses the focus, or before a save
    // (F2 leaves the focus where it is).
    if (code == EN_CHANGE && !showing_) {
        // Any edit's id is recorded, but AcceptText acts only on the three number editors.
        typed_.insert(id);
        return;
    }
    if (code == EN_KILLFOCUS) {
        // Running through Handle shows any error from the accept.
        Handle([this, id] { AcceptText(id); });
        return;
    }
    if (code != BN_CLICKED) {
        return;
    }
    switch (id) {
        case IDC_RB_FTP:
        case IDC_RB_SFTP:
        case IDC_RB_SFTP_HASLO:
            Handle([this] { model_.UpdateTransferControls(); });
            break;
        case IDC_CB_OGRANICZ_PLIKI_LOG:
            Handle([] {});
            break;
        case IDC_CB_DOMYSLNY_PORT_FTP:
            Handle([this] { model_.CbDomyslnyPortFTPClick(); });
            break;
        case IDC_FTP_TEST:
            Handle([this] { model_.FTPTestClick(); });
            break;
        case IDC_B_EKSPORT:
            Handle([this] {
                // If the focused control has no typed text, AcceptText returns at once.
                AcceptText(GetDlgCtrlID(GetFocus()));
                model_.BEksportClick();
            });
            break;
        case IDC_SB_EKSPORT:
            Handle(
                [this] { model_.SBEksportChosen(PickFolder(dialog_, model_.Values().EdEksport)); });
            break;
        case IDC_SB_7ZIP:
            Handle([this] { model_.Sb7ZipChosen(PickFolder(dialog_, model_.Values().Ed7Zip)); });
            break;
        case IDC_ZAPISZ:
            Handle([this] {
                AcceptText(GetDlgCtrlID(GetFocus()));
                model_.ZapiszClick();
            });
            break;
        case IDC_WYJSCIE:
        // IDCANCEL comes from Esc.
        case IDCANCEL:
            Close();
            break;
        default:
            break;
    }
}

INT_PTR TSetupWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            OnInit();
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->code == UDN_DELTAPOS) {
                const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
                // The arrows only tell the direction; the model steps the text.
                OnArrow(static_cast<int>(header->idFrom), change->iDelta < 0);
                // Dialog procedures return notify results through DWLP_MSGRESULT. TRUE here makes
                // the up-down control refuse its own position change.
                SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        }
        case WM_CLOSE:
            Close();
            return TRUE;
        case WM_DESTROY:
            // The quit message ends GetMessageW, in case the loop has not yet seen closed_.
            PostQuitMessage(0);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK TSetupWindow::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that come before WM_INITDIALOG find no pointer and get default handling.
    auto* window = reinterpret_cast<TSetupWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        window = reinterpret_cast<TSetupWindow*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // dialog_ is set before OnMessage, so OnInit can use Item.
        window->dialog_ = dialog;
    }
    return window == nullptr ? FALSE : window->OnMessage(message, wParam, lParam);
}

int TSetupWindow::Run() {
    // The dialog is modeless and has no owner, so Run pumps its messages itself.
    const HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETUP_FORM), nullptr,
                           DialogProc, reinterpret_cast<LPARAM>(this));
    if (dialog == nullptr) {
        throw EMTextException("Nie można utworzyć okna konfiguracji (błąd " +
                              std::to_string(GetLastError()) + ")");
    }
    ShowWindow(dialog, SW_SHOW);
    MSG message;
    // The loop stops on closed_, on WM_QUIT (0) or on an error (-1).
    while (!closed_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // F2 saves, as the window's status bar says.
        if (message.message == WM_KEYDOWN && message.wParam == VK_F2 &&
            (message.hwnd == dialog || IsChild(dialog, message.hwnd))) {
            // SendMessageW saves at once. continue keeps F2 away from the dialog manager and the
            // focused control.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ZAPISZ, BN_CLICKED), 0);
            continue;
        }
        // IsDialogMessageW gives Tab navigation and turns Esc into IDCANCEL.
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}

struct TComScope {
    // The shell folder picker needs a single-threaded apartment.
    TComScope() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); }
    ~TComScope() { CoUninitialize(); }
};

}  // namespace

int RunSetupWindow(const std::string& commandLine) {
    // Declared first, so COM outlives the window.
    TComScope com;
    INITCOMMONCONTROLSEX controls{
        sizeof(INITCOMMONCONTROLSEX),
        ICC_DATE_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Routes MsgBox to Win32 boxes while the window runs. restore is destroyed before previous, so
    // its reference stays valid, and it puts the old handler back on every return.
    const TMsgBoxHandler previous = SetMsgBoxHandler(ShowMessageBox);
    struct TRestore {
        const TMsgBoxHandler& handler;
        ~TRestore() { SetMsgBoxHandler(handler); }
    } restore{previous};
    try {
        // The instance name is checked before any window exists, and a refusal exits with 1.
        if (const auto refusal = InstanceNameRefusal(commandLine)) {
            MsgBox(*refusal, "Błędna konfuguracja", MB_ICONERROR);
            return 1;
        }
        TSetupWindow window(commandLine);
        return window.Run();
    } catch (...) {
        ShowCurrentException();
        return 1;
    }
}
