// A program that crashes at once with an unhandled access violation, for the check that a crash
// under the test runner ends the process instead of waiting in a crash dialog.
#include <windows.h>

int main() {
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    return 0;
}
