// Measures the real programs under Wine, against the stand-in camera library:
//   - framedemo: from the click of "Dump Frame" to the end of its handler, for a full frame
//     from an instant library, against the 2.99 s the frame takes over the serial line;
//   - lampdemo: the gaps between the show's light commands, against the 500 ms waits;
//   - both: start-up to the window shown, and peak memory, against a bare Win32 window, in
//     rounds that alternate the programs so that a busy moment of the machine hits them alike.
//     framedemo's peak memory is also given after its dumps.
//
//   windows_benchmarks.exe                      everything
//   windows_benchmarks.exe --start-up [EXE...]  start-up and memory only, of the programs named
//                                               (paths, or names in the benchmark's folder;
//                                               default framedemo.exe and lampdemo.exe), to set
//                                               another build's programs beside this one's
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Driver.h"
#include "TestFiles.h"

namespace {

constexpr DWORD kTimeoutMs = 60000;
// 34,407 bytes of 10 bits each (start, 8 data, stop) at 115200 baud.
constexpr double kFrameTransferMs = 34407.0 * 10.0 / 115200.0 * 1000.0;

double nowMs() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct Summary {
    double minimum;
    double median;
    double maximum;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

std::string program(const std::string& name) {
    if (name.find('\\') != std::string::npos || name.find(':') != std::string::npos) {
        return name;
    }
    return test_files::buildFolder() + "\\" + name;
}

double peakWorkingSetMiB(HANDLE process) {
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(process, &memory, sizeof memory);
    return static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

bool measureDump() {
    driver::RunningProgram framedemo(program("framedemo.exe"), {});
    if (framedemo.waitForForm(kTimeoutMs) == nullptr) {
        return false;
    }
    HWND button = framedemo.controlWithText("Dump Frame");
    std::vector<double> times;
    for (int dump = 0; dump <= 10; ++dump) {
        const double start = nowMs();
        if (!framedemo.clickAndWait(button, kTimeoutMs)) {
            return false;
        }
        if (dump > 0) {  // the first dump also binds the library's functions
            times.push_back(nowMs() - start);
        }
    }
    const Summary dump = summarise(times);
    std::printf(
        "framedemo dump of a full frame, click to handler end: median %.1f ms "
        "(min %.1f, max %.1f) = %.2f %% of the %.0f ms transfer at 115200 baud "
        "(target <= 2 %%)\n",
        dump.median, dump.minimum, dump.maximum, 100.0 * dump.median / kFrameTransferMs,
        kFrameTransferMs);
    std::printf("framedemo peak working set after %zu full dumps: %.1f MiB\n", times.size() + 1,
                peakWorkingSetMiB(framedemo.processHandle()));
    return framedemo.close(kTimeoutMs).has_value();
}

bool measureShow() {
    const std::string log = test_files::freshTempFile("benchmark-show");
    driver::RunningProgram lampdemo(program("lampdemo.exe"), {{"KIV_LOG", log}});
    if (lampdemo.waitForForm(kTimeoutMs) == nullptr) {
        return false;
    }
    lampdemo.click(lampdemo.controlWithText("Start Show"));
    const std::optional<driver::MessageBoxInfo> box = lampdemo.waitForMessageBox(kTimeoutMs);
    if (!box) {
        return false;
    }
    std::vector<double> lights;
    for (const std::string& line : test_files::readLines(log)) {
        if (line.find("CAM_TrackLight") != std::string::npos) {
            lights.push_back(std::stod(line.substr(0, line.find(' '))));
        }
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < lights.size(); ++i) {
        gaps.push_back(lights[i] - lights[i - 1]);
    }
    if (gaps.size() != 31) {
        return false;
    }
    const Summary show = summarise(gaps);
    std::printf(
        "lampdemo show, 31 gaps between light commands: min %.0f ms, median %.0f ms, "
        "max %.0f ms (target median 500 to 520, max <= 550)\n",
        show.minimum, show.median, show.maximum);
    lampdemo.pressOk(*box);
    DeleteFileA(log.c_str());
    return lampdemo.close(kTimeoutMs).has_value();
}

// One start of the program: the time to its window shown, and its peak memory then.
bool startOnce(const std::string& path, std::vector<double>& times, std::vector<double>& peaks) {
    const double start = nowMs();
    driver::RunningProgram running(path, {});
    while (running.waitForForm(0) == nullptr) {
        if (nowMs() - start > kTimeoutMs) {
            return false;
        }
        Sleep(1);
    }
    times.push_back(nowMs() - start);
    peaks.push_back(peakWorkingSetMiB(running.processHandle()));
    return running.close(kTimeoutMs).has_value();
}

constexpr int kStartUpRounds = 11;

struct IdleThreads {
    HANDLE started;  // a semaphore each thread releases once
    HANDLE stop;
};

DWORD WINAPI waitUntilTold(void* parameter) {
    const auto* idle = static_cast<const IdleThreads*>(parameter);
    ReleaseSemaphore(idle->started, 1, nullptr);
    WaitForSingleObject(idle->stop, INFINITE);
    return 0;
}

// What the system's own bookkeeping of one thread that does nothing takes of a process's working
// set: the programs have one such thread besides their window's (the crash reporter's), and the
// bare window has none, so this much of their difference to it is the system's, not their code's.
double idleThreadKiB() {
    constexpr int kThreads = 4;
    IdleThreads idle = {CreateSemaphoreA(nullptr, 0, kThreads, nullptr),
                        CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    PROCESS_MEMORY_COUNTERS before = {};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    std::vector<HANDLE> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.push_back(CreateThread(nullptr, 64 * 1024, waitUntilTold, &idle,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    }
    for (int index = 0; index < kThreads; ++index) {
        WaitForSingleObject(idle.started, INFINITE);
    }
    PROCESS_MEMORY_COUNTERS after = {};
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    SetEvent(idle.stop);
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(idle.started);
    CloseHandle(idle.stop);
    return (static_cast<double>(after.WorkingSetSize) -
            static_cast<double>(before.WorkingSetSize)) /
           kThreads / 1024.0;
}

bool measureStartUps(const std::vector<std::string>& programs) {
    std::vector<std::string> paths = {program("bare_window.exe")};
    for (const std::string& name : programs) {
        paths.push_back(program(name));
    }
    std::vector<std::vector<double>> times(paths.size());
    std::vector<std::vector<double>> peaks(paths.size());
    for (int round = 0; round < kStartUpRounds; ++round) {
        for (std::size_t index = 0; index < paths.size(); ++index) {
            if (!startOnce(paths[index], times[index], peaks[index])) {
                std::fprintf(stderr, "%s did not start and close\n", paths[index].c_str());
                return false;
            }
        }
    }
    const double bareMs = summarise(times[0]).median;
    const double bareMiB = summarise(peaks[0]).median;
    std::printf(
        "bare Win32 window: start-up to window shown %.0f ms, peak working set %.1f MiB "
        "(medians of %d alternating rounds)\n",
        bareMs, bareMiB, kStartUpRounds);
    std::printf("one idle thread: %.0f KiB of working set on this system\n", idleThreadKiB());
    for (std::size_t index = 1; index < paths.size(); ++index) {
        const double ms = summarise(times[index]).median;
        const double mib = summarise(peaks[index]).median;
        std::printf(
            "%s: start-up %.0f ms (%.2f x bare, target <= 1.1 x), peak working set "
            "%.1f MiB (%.2f x bare, target <= 1.2 x)\n",
            programs[index - 1].c_str(), ms, ms / bareMs, mib, mib / bareMiB);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool startUpOnly = argc > 1 && std::string(argv[1]) == "--start-up";
    std::vector<std::string> programs;
    for (int index = 2; index < argc; ++index) {
        programs.emplace_back(argv[index]);
    }
    if (programs.empty()) {
        programs = {"framedemo.exe", "lampdemo.exe"};
    }
    if (const std::string refusal = test_files::whyTheCameraLibraryIsNotTheTests();
        !refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    const std::string library = program("KIV.dll");
    if (!CopyFileA(library.c_str(), "C:\\KIV.dll", FALSE)) {
        std::fprintf(stderr, "cannot install %s as C:\\KIV.dll\n", library.c_str());
        return 1;
    }
    const bool measured = startUpOnly ? measureStartUps(programs)
                                      : measureDump() && measureShow() && measureStartUps(programs);
    if (!measured) {
        std::fprintf(stderr, "a measurement failed\n");
    }
    return measured ? 0 : 1;
}
