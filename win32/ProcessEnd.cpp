#include "ProcessEnd.h"

namespace win32 {

void endThisProcessNow(UINT exitCode) {
    TerminateProcess(GetCurrentProcess(), exitCode);
    waitForGood();
}

void waitForGood() {
    for (;;) {
        Sleep(INFINITE);
    }
}

}  // namespace win32
