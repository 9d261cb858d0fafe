#pragma once

// What the stand-in does with time inside a call, as slow and hanging libraries do: a call that
// hangs until told, a wait.
namespace standin {

// A call that does not return, and serves nothing, until the test sets the event of that name.
void hangUntilTold(const char* eventSetting);
// A wait of the setting's milliseconds inside the call, as a slow serial transfer's.
void waitAsSet(const char* millisecondsSetting);
}  // namespace standin
