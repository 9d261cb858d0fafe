#pragma once

// What the stand-in does with time inside a call, as slow and hanging libraries do: a call that
// hangs until told, a wait that serves the thread's messages, a call that reads its process's
// window titles again and again.
namespace standin {

// A call that does not return, and serves nothing, until the test sets the event of that name.
void hangUntilTold(const char* eventSetting);
// A wait of the setting's milliseconds inside the call, as a slow serial transfer's.
void waitAsSet(const char* millisecondsSetting);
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
