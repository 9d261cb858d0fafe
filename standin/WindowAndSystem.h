#pragma once

#include <windows.h>

// What the stand-in does to the program's window and to the system, as some libraries do: it
// takes the window down inside a call, switches the colour scheme, shows a box of its own, reads
// its process's window titles again and again, serves the thread's messages while it waits.
namespace standin {

// The first top-level window of this process that `matches` takes; null when none does.
HWND windowOfThisProcess(bool (*matches)(HWND window));
// The program's window, Form1, shown or not; null before it is made.
HWND programForm();
// Whether the program's window showed yet ("visible", "hidden"): whether the port was opened
// before the program's window appeared.
const char* windowState();
// A library that takes the program's window down inside its own call, as one that "cleans up"
// on an error might.
void destroyProgramWindow();
// A thread of the library's own that switches the colour scheme after the milliseconds given.
DWORD WINAPI switchSchemeLater(void* milliseconds);
// With KIV_READ_SCREEN_AT, logs the colour that the screen shows at that point of the program's
// window as a call begins: what reached the screen before it, which a test that samples the
// screen from outside could miss on a busy machine.
void logScreenColourAt();
// With KIV_LOG_SHUTDOWN_REASON, logs the reason the program's window gives the session to wait
// ("shutdown reason in FUNCTION: TEXT", or "(none)"): Windows tells it only to the window's own
// thread, which is the calling one inside a call.
void logShutdownReasonIfAsked(const char* function);
// The box of the library's own that KIV_SHOW_BOX asks for.
void showBoxIfAsked();

// A library that looks for its host window in each call, by the titles of its process's
// windows (KIV_READ_TITLES_MS).
void readWindowTitles(const char* function);
// A nested message loop of the kind a library built on a window-based serial control runs while
// it waits: everything the thread gets is dispatched, and a quit it takes is posted again when
// it ends, as a well-behaved nested loop does.
void serveMessagesWhileWaiting(const char* function,
                               const char* settingName = "KIV_SERVE_MESSAGES_MS");
// The same loop until the test sets the event that the setting names: the test then knows that
// what it sent or posted meanwhile was served inside the call.
void serveMessagesUntilTold(const char* function, const char* eventSetting);

}  // namespace standin
