// A program that loads the camera's library at C:\KIV.dll and keeps it loaded for a minute, as a
// test program that a crashed test left running does: the test kit's runner must end it before
// it puts the user's library back, which cannot be done while the file is loaded.
#include <windows.h>

int main() {
    if (LoadLibraryA("C:\\KIV.dll") == nullptr) {
        return 1;
    }
    Sleep(60000);
    return 0;
}
