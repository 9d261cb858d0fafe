#pragma once

#include <windows.h>

// The run's one job: every program of every suite runs in it. Its handle stays open for the whole
// run, so that Ctrl+C, a closed console or the session's end, which come on threads of their own,
// can end whatever runs without meeting a handle the main thread has just closed. And whether
// the run is being stopped: those threads say so, and the main thread stops between suites.
namespace test_kit {

// Made once, before the first suite; the job ends its programs when the runner ends.
void makeTheRunsJob();
// Puts a program in the job; false when the system refuses, said once with sayIfRefused (the
// last try): a runner that Windows 7 started in a job of its own cannot put them in another, nor
// start them outside it, unless that job lets them break away. Then crashed test programs may
// live on.
bool intoTheJob(const PROCESS_INFORMATION& process, bool sayIfRefused);
bool haveTheRunsJob();
// Ends every program of the job, and waits a while until the system has ended them: a dying test
// program may still have C:\KIV.dll mapped, and the put-back would fail under it.
void endTheJob();

void stopTheRun();
bool runStopped();

}  // namespace test_kit
