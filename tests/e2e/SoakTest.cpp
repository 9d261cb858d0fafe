// Long use of each program in one run: what it holds of GDI objects, windows, kernel handles and
// memory must stay flat from the first tens of clicks to the last. A device context or brush
// leaked per pixel or per click is what this catches.
#include <windows.h>
#include <psapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "FrameControls.h"
#include "LampControls.h"
#include "ProgramFixture.h"

namespace {

constexpr DWORD kClickTimeoutMs = 30000;

struct ObjectCounts {
    int gdi;
    int windows;
    int handles;
};

class SoakTest : public ProgramFixture {
  protected:
    // The counts the stand-in library logged, in call order.
    std::vector<ObjectCounts> countsLogged() const {
        static const std::regex counts(" gdi=(\\d+) windows=(\\d+) handles=(\\d+)$");
        std::vector<ObjectCounts> found;
        for (const std::string& call : loggedCallTexts()) {
            std::smatch match;
            if (std::regex_search(call, match, counts)) {
                found.push_back({std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3])});
            }
        }
        return found;
    }

    // The process's private committed memory (what Windows calls its pagefile usage).
    SIZE_T privateBytes() const {
        PROCESS_MEMORY_COUNTERS memory = {};
        memory.cb = sizeof memory;
        EXPECT_TRUE(GetProcessMemoryInfo(program->processHandle(), &memory, sizeof memory));
        return memory.PagefileUsage;
    }

    void clickAndWait(int controlId) {
        ASSERT_TRUE(program->clickAndWait(program->control(controlId), kClickTimeoutMs));
    }

    void expectFlat(const ObjectCounts& early, const ObjectCounts& late) {
        std::printf(
            "objects early: gdi=%d windows=%d handles=%d; late: gdi=%d windows=%d "
            "handles=%d\n",
            early.gdi, early.windows, early.handles, late.gdi, late.windows, late.handles);
        EXPECT_LE(late.gdi, early.gdi + 2);
        EXPECT_EQ(late.windows, early.windows);
        EXPECT_LE(late.handles, early.handles + 2);
    }

    void expectMemoryFlat(SIZE_T early, SIZE_T late) {
        std::printf("private bytes early: %lu KiB, late: %lu KiB\n",
                    static_cast<unsigned long>(early / 1024),
                    static_cast<unsigned long>(late / 1024));
        EXPECT_LE(late, early + 1024 * 1024);
    }
};

TEST_F(SoakTest, ThreeHundredDumpsInARowHoldNothingMore) {
    start("framedemo.exe", {{"KIV_COUNT_OBJECTS", "20"}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr);
    SIZE_T memoryEarly = 0;
    for (int dump = 1; dump <= 300; ++dump) {
        clickAndWait(IDC_DF);
        if (dump == 30) {
            memoryEarly = privateBytes();
        }
    }
    const SIZE_T memoryLate = privateBytes();
    closeCleanly();

    // Two calls a dump, counted every 20th call: the third count is after 20 dumps.
    const std::vector<ObjectCounts> counts = countsLogged();
    ASSERT_GE(counts.size(), 30u);
    expectFlat(counts[3], counts.back());
    expectMemoryFlat(memoryEarly, memoryLate);
}

TEST_F(SoakTest, FiftyLightPairsAndAShowHoldNothingMore) {
    start("lampdemo.exe", {{"KIV_COUNT_OBJECTS", "10"}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr);
    SIZE_T memoryEarly = 0;
    for (int pair = 1; pair <= 50; ++pair) {
        clickAndWait(IDC_LIGHTON);
        clickAndWait(IDC_LIGHTOFF);
        if (pair == 15) {
            memoryEarly = privateBytes();
        }
    }
    program->click(program->control(IDC_LIGHTCLICK));
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kClickTimeoutMs);
    ASSERT_TRUE(box.has_value());
    program->pressOk(*box);
    ASSERT_TRUE(driver::waitUntil(kClickTimeoutMs, [&] { return !program->findMessageBox(); }));
    for (int click = 0; click < 10; ++click) {
        clickAndWait(click % 2 == 0 ? IDC_LIGHTON : IDC_LIGHTOFF);
    }
    const SIZE_T memoryLate = privateBytes();
    closeCleanly();

    // One call a click, counted every 10th call: the third count is after 10 pairs; the last
    // is after the show, before the window closed.
    const std::vector<ObjectCounts> counts = countsLogged();
    ASSERT_GE(counts.size(), 14u);
    expectFlat(counts[3], counts[counts.size() - 2]);
    expectMemoryFlat(memoryEarly, memoryLate);
}

}  // namespace
