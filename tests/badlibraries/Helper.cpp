/*
 * Exports one function that returns 1 for another library to import.
 */
#include "Helper.h"

extern "C" __declspec(dllexport) int kivHelperValue() {
    return 1;
}
