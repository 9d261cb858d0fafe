// Measures the real programs under Wine, against the stand-in camera library:
//   - framedemo: from the click of "Dump Frame" to the end of its handler, for a full frame
//     from an instant library, against the 2.99 s the frame takes over the serial line;
//   - lampdemo: the gaps between the show's light commands, against the 500 ms waits;
//   - both: start-up to the window shown, and peak memory, against a bare Win32 window.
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
    return test_files::buildFolder() + "\\" + name;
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

struct StartUp {
    double milliseconds;
    double peakMiB;
};

bool measureStartUp(const std::string& name, StartUp& result) {
    std::vector<double> times;
    std::vector<double> peaks;
    for (int run = 0; run < 5; ++run) {
        const double start = nowMs();
        driver::RunningProgram running(program(name), {});
        while (running.waitForForm(0) == nullptr) {
            if (nowMs() - start > kTimeoutMs) {
                return false;
            }
            Sleep(1);
        }
        times.push_back(nowMs() - start);
        PROCESS_MEMORY_COUNTERS memory = {};
        memory.cb = sizeof memory;
        GetProcessMemoryInfo(running.processHandle(), &memory, sizeof memory);
        peaks.push_back(static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0));
        if (!running.close(kTimeoutMs)) {
            return false;
        }
    }
    result = {summarise(times).median, summarise(peaks).median};
    return true;
}

bool measureStartUps() {
    StartUp bare{};
    if (!measureStartUp("bare_window.exe", bare)) {
        return false;
    }
    std::printf("bare Win32 window: start-up to window shown %.0f ms, peak working set %.1f MiB\n",
                bare.milliseconds, bare.peakMiB);
    for (const char* name : {"framedemo.exe", "lampdemo.exe"}) {
        StartUp measured{};
        if (!measureStartUp(name, measured)) {
            return false;
        }
        std::printf(
            "%s: start-up %.0f ms (%.2f x bare), peak working set %.1f MiB (%.2f x bare) "
            "(target <= 1.5 x each)\n",
            name, measured.milliseconds, measured.milliseconds / bare.milliseconds,
            measured.peakMiB, measured.peakMiB / bare.peakMiB);
    }
    return true;
}

}  // namespace

int main() {
    const std::string library = program("KIV.dll");
    if (!CopyFileA(library.c_str(), "C:\\KIV.dll", FALSE)) {
        std::fprintf(stderr, "cannot install %s as C:\\KIV.dll\n", library.c_str());
        return 1;
    }
    const bool measured = measureDump() && measureShow() && measureStartUps();
    if (!measured) {
        std::fprintf(stderr, "a measurement failed\n");
    }
    return measured ? 0 : 1;
}
