#pragma once

#include <windows.h>

// The recording library's hooks into the process: a handler frame around each call passed on,
// the system's last-chance filter for the other threads, and the camera library's own
// ExitProcess. Each writes its line to the recording before the program's own watch, or the
// process's end, comes; each line is put together with no allocation, since after a stack
// overflow only a few hundred bytes of stack are left.
namespace recorder {

// The note of a call that ended in an exception nothing in the camera library handled: linked in
// around the call, so the library's own handlers are asked first; it writes the line and passes
// the exception on unchanged, to the program's own watch. One on the stack of the call it is
// made for, for the length of the call.
class ForwardedCall {
  public:
    // buffer: CAM_DumpFrame's frame buffer, else null: a replay places a fault near it where it
    // lay relative to it, since the program's buffer lies elsewhere in every run.
    ForwardedCall(const char* function, const void* buffer);
    ~ForwardedCall();
    ForwardedCall(const ForwardedCall&) = delete;
    ForwardedCall& operator=(const ForwardedCall&) = delete;

    // The handler frame, in the system's form, followed by what its handler reads.
    struct Frame {
        EXCEPTION_REGISTRATION_RECORD registration;
        const char* function;
        const void* buffer;
    };

  private:
    Frame frame_;
    const char* outerCall_;
};

// Passes one call on to the camera's library inside the recorder's handler frame.
template <typename Call>
auto forwarded(const char* function, Call call, const void* buffer = nullptr) {
    const ForwardedCall underWay(function, buffer);
    return call();
}

// The last-chance filter for an exception that nothing handled on a thread other than the
// calling one (a camera library's own reading thread): recorded, then passed on to the
// program's own filter, which reports it. Set when the recorder is loaded, after the program set
// its own, and the program's put back when it is unloaded (FreeLibrary), unless another filter
// took the place after the recorder's.
void watchTheOtherThreads();
void stopWatchingTheOtherThreads();

// The camera library's own ExitProcess (its import of the function points here): no exception,
// and no return. Recorded with its exit code and the call it came in, then carried out.
void WINAPI libraryEndsTheProcess(UINT exitCode);

}  // namespace recorder
