#pragma once

#include <windows.h>

#include <string>

// A library call that the test holds until it lets it go on: the stand-in's CAM_DumpFrame waits
// for this event (KIV_HANG_UNTIL), or serves the thread's messages until it is set
// (KIV_DUMP_SERVES_MESSAGES_UNTIL). What the test must see or do while the call runs is then
// inside the call however busy the machine is, where a slow call of a fixed length leaves it a
// window that a test descheduled for long can miss. Made held; a program still in the call when
// the test ends is let go on.
class HeldCall {
  public:
    HeldCall();
    ~HeldCall();
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

    // The event's name, for the stand-in's setting.
    const std::string& name() const { return name_; }
    // The next call waits again.
    void hold() const;
    void release() const;

  private:
    std::string name_;
    HANDLE event_;
};
