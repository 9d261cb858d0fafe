// While the kit runs, a test program that crashes ends at once with its exception code, whatever
// the PC's crash settings: no Windows Error Reporting dialog and no just-in-time debugger (one
// that Visual Studio installed, or Wine's own) waiting on a window that nobody looks at.
//
// On Windows that is the error mode SEM_NOGPFAULTERRORBOX, which every program the runner starts
// inherits, and nothing of the PC's is changed. Wine does not pass the error mode on to the
// programs a program starts (it honours a program's own): there the automatic debugger's setting
// is also emptied for the run (in the 64-bit and the 32-bit programs' views of the registry) and
// put back afterwards.
#pragma once

#include <string>

namespace test_kit {

class CrashesEndAtOnce {
  public:
    // What it did, a line for the report; empty when there is nothing to say.
    std::string begin();
    // Puts back what begin changed; once, from whichever thread comes first.
    void putBack();

  private:
    struct Kept {
        bool changed = false;
        bool existed = false;
        unsigned long type = 0;
        std::wstring value;
    };
    Kept views_[2];
    volatile long putBack_ = 0;
};

}  // namespace test_kit
