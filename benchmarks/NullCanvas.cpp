/*
 * Both drawing calls return at once and keep no state.
 */
#include "NullCanvas.h"

void NullCanvas::clear() {}

void NullCanvas::setPixel(int, int, Color) {}
