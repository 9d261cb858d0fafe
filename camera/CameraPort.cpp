/*
 * Both functions drop the library's result, but a LibraryBindingError still reaches the caller.
 */
#include "CameraPort.h"

namespace camera::CameraPort {

void open(CameraLibrary& library) {
    library.init(kPortName);
}

void close(CameraLibrary& library) {
    library.closePort();
}

}  // namespace camera::CameraPort
