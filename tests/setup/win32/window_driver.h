#pragma once
// Drives the configuration window of another process as an operator would: finds
// it and its controls by id, types, ticks, picks and clicks, and reads and answers
// its message boxes.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/date_time.h"

// OstrelService.exe -setup, started as its own process; ended when still running.
class TSetupWindowProcess {
public:
    TSetupWindowProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~TSetupWindowProcess();
    TSetupWindowProcess(const TSetupWindowProcess&) = delete;
    TSetupWindowProcess& operator=(const TSetupWindowProcess&) = delete;

    DWORD Id() const { return info_.dwProcessId; }
    HANDLE Handle() const { return info_.hProcess; }
    // The exit code, or nothing when the process still runs after the wait.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds wait);

private:
    PROCESS_INFORMATION info_{};
};

// A message box of the window: its title and its text.
struct TWindowBox {
    HWND Window = nullptr;
    std::string Title;
    std::string Text;
};

class TWindowDriver {
public:
    explicit TWindowDriver(const TSetupWindowProcess& process) : process_(process) {}

    // Waits for the visible dialog of the process with this title; throws after the wait.
    HWND WaitForWindow(const std::string& title, std::chrono::milliseconds wait);
    HWND Window() const { return window_; }

    HWND Item(int id) const;
    void SetText(int id, const std::string& text);
    std::string Text(int id) const;
    void SetChecked(int id, bool checked);
    bool Checked(int id) const;
    bool Enabled(int id) const;
    void Select(int id, int index);
    int Selected(int id) const;
    // Sets a date picker, writing the date into the window's process for it.
    void SetDate(int id, TDateTime day);
    // Clicks a button the way its window hears it; returns at once, so the button
    // may open a box.
    void Click(int id);
    // Clicks a button that opens no box; returns once the window has handled it.
    void Press(int id);
    // The most characters the edit takes from typing.
    int TextLimit(int id) const;
    // A radio button of a group: ticks it, unticks the others, then presses it.
    void ChooseRadio(int id, std::initializer_list<int> group);

    // Waits for a message box of the process (a dialog other than the window and
    // the busy dialog); throws after the wait.
    TWindowBox WaitForBox(std::chrono::milliseconds wait);
    // Presses a button of the box (IDOK, IDYES, IDNO).
    void Answer(const TWindowBox& box, int button);

    // Writes what the window shows as a 24-bit BMP file.
    void SaveScreenshot(const std::string& path) const;

private:
    const TSetupWindowProcess& process_;
    HWND window_ = nullptr;
};
