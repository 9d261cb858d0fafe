// An older build of the camera library's helper, as an install of another version leaves it: the
// same file name, without the function the camera's library imports from it.
extern "C" __declspec(dllexport) int kivHelperVersion() {
    return 1;
}
