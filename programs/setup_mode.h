#pragma once
// -setup: on Linux the configuration window is a program of its own beside this one
// (OstrelServiceSetup), so the service links no window libraries; on Windows this
// program opens the window itself, drawn with the system's own controls.

inline constexpr char kSetupProgramName[] = "OstrelServiceSetup";

// Linux: replaces this process with the window program, passing the same arguments;
// returns only when that cannot be done, after saying why on stderr, with
// kExitSetupUnavailable. Windows: shows the window until it is closed.
int RunSetupMode(char** argv);
