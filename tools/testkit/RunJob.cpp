#include "RunJob.h"

#include <string>

#include "RunnerReport.h"

namespace test_kit {
namespace {

HANDLE runJob = nullptr;
volatile LONG stopping = 0;
bool jobRefusedSaid = false;

// Whether the job has no live process; true when the system cannot say.
bool jobIsEmpty() {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    if (runJob == nullptr || !QueryInformationJobObject(runJob, JobObjectBasicAccountingInformation,
                                                        &accounting, sizeof accounting, nullptr)) {
        return true;
    }
    return accounting.ActiveProcesses == 0;
}

}  // namespace

void makeTheRunsJob() {
    runJob = CreateJobObjectW(nullptr, nullptr);
    if (runJob != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(runJob, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
}

bool intoTheJob(const PROCESS_INFORMATION& process, bool sayIfRefused) {
    if (runJob != nullptr && AssignProcessToJobObject(runJob, process.hProcess)) {
        return true;
    }
    if (sayIfRefused && !jobRefusedSaid) {
        jobRefusedSaid = true;
        say("run-tests: the suites' programs cannot be put in a job of the runner's (system "
            "error " +
            std::to_string(GetLastError()) +
            "), so a test program that crashes may live on and hold C:\\KIV.dll. Run run-tests "
            "from a Command Prompt of its own.\r\n");
    }
    return false;
}

bool haveTheRunsJob() {
    return runJob != nullptr;
}

void endTheJob() {
    if (runJob == nullptr) {
        return;
    }
    TerminateJobObject(runJob, 3);
    for (int waited = 0; waited < 100 && !jobIsEmpty(); ++waited) {
        Sleep(50);
    }
}

void stopTheRun() {
    InterlockedExchange(&stopping, 1);
}

bool runStopped() {
    return stopping != 0;
}

}  // namespace test_kit
