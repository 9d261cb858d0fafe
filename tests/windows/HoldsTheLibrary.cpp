// A program that loads the camera's library at C:\KIV.dll and keeps it loaded for a minute, as a
// test program that a crashed test left running does: the test kit's runner must end it before
// it puts the user's library back, which cannot be done while the file is loaded.
#include <windows.h>

int main() {
    if (LoadLibraryA("C:\\KIV.dll") == nullptr) {
        // The system's reason, for the test's message.
        return static_cast<int>(GetLastError() != 0 ? GetLastError() : 1);
    }
    Sleep(60000);
    return 0;
}
