// framedemo end to end: the real executable under Wine, driven from outside its process.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Color.h"
#include "FrameControls.h"
#include "HeldCall.h"
#include "ProgramFixture.h"
#include "TestFiles.h"
#include "TestPicture.h"

namespace {

using testing::ElementsAre;

constexpr DWORD kDumpTimeoutMs = 30000;
constexpr DWORD kSettleTimeoutMs = 2000;
constexpr const char* kCompleteLog = "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete";

Color background() {
    return GetSysColor(COLOR_APPWORKSPACE);
}

// What the picture area shows after the built-in picture: its columns start at x = 2, each
// stream pixel two screen pixels wide; the rest is background.
Color expectedBuiltInPixel(int x, int y) {
    const int column = (x - 2) / 2;
    if (x < 2 || column >= test_picture::kColumns || y >= test_picture::kRows) {
        return background();
    }
    const test_picture::Rgb rgb = test_picture::pixelAt(column, y);
    return makeColor(rgb.red, rgb.green, rgb.blue);
}

bool showsBuiltInPicture(const driver::Picture& shown) {
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            if (shown.at(x, y) != expectedBuiltInPixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

class FramedemoTest : public ProgramFixture {
  protected:
    driver::RunningProgram& open(driver::Environment settings = {}) {
        driver::RunningProgram& running = start("framedemo.exe", std::move(settings));
        EXPECT_NE(running.waitForForm(kStartTimeoutMs), nullptr) << "no window";
        return running;
    }

    std::string log() const { return program->text(program->control(IDC_TEXT1)); }

    void dumpAndWait() {
        ASSERT_TRUE(program->clickAndWait(program->control(IDC_DF), kDumpTimeoutMs))
            << "the dump did not end";
    }

    driver::Picture picture() const {
        return driver::captureScreen(driver::clientRectOnScreen(program->control(IDC_PIC)));
    }

    // The window's own colour as the screen shows it, just inside its client area, beside the
    // picture area.
    COLORREF windowColourBesideThePicture() const {
        const RECT client = driver::clientRectOnScreen(program->form());
        return driver::captureScreen(
                   {client.left + 2, client.top + 2, client.left + 3, client.top + 3})
            .at(0, 0);
    }

    // Wine copies a window's drawing to the screen shortly after it is made, at the latest when
    // the program next waits for input; so the screen is read until it shows what is expected.
    template <typename Expectation>
    driver::Picture pictureOnceItShows(Expectation expected) const {
        driver::Picture shown;
        driver::waitUntil(kSettleTimeoutMs, [&] {
            shown = picture();
            return expected(shown);
        });
        return shown;
    }
};

TEST_F(FramedemoTest, LayoutAt96DpiMatchesTheStoredTwips) {
    open();
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(dpi, 96) << "the pixel figures below hold at 96 DPI";

    const SIZE client = program->clientSize();
    EXPECT_EQ(client.cx, 482);
    EXPECT_EQ(client.cy, 176);

    struct Expected {
        int id;
        const char* windowClass;
        const char* text;
        RECT rect;
    };
    const Expected expected[] = {
        {IDC_PIC, "FramePicture", "", {16, 16, 177, 161}},
        {IDC_DF, "Button", "Dump Frame", {272, 24, 393, 73}},
        {IDC_TEXT1, "Edit", "Text1", {208, 96, 457, 153}},
    };
    const std::vector<driver::ControlInfo> controls = program->controls();
    ASSERT_EQ(controls.size(), std::size(expected));
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.text);
        HWND window = program->control(want.id);
        ASSERT_NE(window, nullptr);
        char windowClass[64];
        GetClassNameA(window, windowClass, sizeof windowClass);
        EXPECT_STRCASEEQ(windowClass, want.windowClass);
        EXPECT_EQ(program->text(window), want.text);
        for (const driver::ControlInfo& control : controls) {
            if (control.id == want.id) {
                EXPECT_EQ(control.rect.left, want.rect.left);
                EXPECT_EQ(control.rect.top, want.rect.top);
                EXPECT_EQ(control.rect.right, want.rect.right);
                EXPECT_EQ(control.rect.bottom, want.rect.bottom);
            }
        }
    }

    const LONG logStyle = GetWindowLongA(program->control(IDC_TEXT1), GWL_STYLE);
    EXPECT_TRUE(logStyle & ES_MULTILINE);
    EXPECT_TRUE(logStyle & WS_VSCROLL);
    EXPECT_FALSE(logStyle & ES_READONLY);

    EXPECT_THAT(program->tabOrder(), ElementsAre(IDC_PIC, IDC_DF, IDC_TEXT1));
    EXPECT_EQ(program->focusedControlId(), IDC_PIC);
    closeCleanly();
}

TEST_F(FramedemoTest, DumpOfTheBuiltInPictureLogsEveryStageAndPaintsTheStream) {
    open();
    dumpAndWait();
    EXPECT_EQ(log(), kCompleteLog);

    const driver::Picture shown = pictureOnceItShows(showsBuiltInPicture);
    ASSERT_EQ(shown.width, 161);
    ASSERT_EQ(shown.height, 145);
    int wrong = 0;
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            if (shown.at(x, y) != expectedBuiltInPixel(x, y) && wrong++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                              << shown.at(x, y) << ", expected 0x" << expectedBuiltInPixel(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    // A few pixels as the screen must show them, written out as the system packs colours, so
    // that a wrong packing in the program (or in the helpers above) cannot pass both sides.
    struct KnownPixel {
        int x;
        int y;
        COLORREF colour;
    };
    const KnownPixel known[] = {
        {22, 10, RGB(255, 255, 0)}, {102, 10, RGB(255, 0, 0)},
        {122, 10, RGB(0, 0, 255)},  {82, 119, RGB(255, 140, 0)},
        {2, 142, RGB(0, 0, 96)},    {0, 10, GetSysColor(COLOR_APPWORKSPACE)},
    };
    for (const KnownPixel& pixel : known) {
        EXPECT_EQ(shown.at(pixel.x, pixel.y), pixel.colour)
            << "pixel (" << pixel.x << ", " << pixel.y << ")";
    }
    closeCleanly();
    EXPECT_THAT(loggedCallTexts(),
                ElementsAre("CAM_Init port=43 4F 4D 31 00 window=hidden -> 1", "CAM_Ping -> 1",
                            "CAM_DumpFrame zero=1 -> 1", "CAM_ClosePort -> 1"));
}

struct ResultCase {
    const char* ping;
    const char* dump;
    const char* log;
};

class FramedemoResultTest : public FramedemoTest, public testing::WithParamInterface<ResultCase> {};

// Only exactly 1 is success; values outside 16 bits neither crash nor wrap round to success.
// A failed port open changes nothing either.
TEST_P(FramedemoResultTest, OnlyOneIsSuccessAndTheDumpGoesOn) {
    const ResultCase& c = GetParam();
    open({{"KIV_PING_RESULT", c.ping}, {"KIV_DUMPFRAME_RESULT", c.dump}, {"KIV_INIT_RESULT", "0"}});
    dumpAndWait();
    EXPECT_EQ(log(), c.log);
    EXPECT_TRUE(showsBuiltInPicture(pictureOnceItShows(showsBuiltInPicture)));
    closeCleanly();
    EXPECT_EQ(lastLoggedCall(), "CAM_ClosePort -> 1");
}

INSTANTIATE_TEST_SUITE_P(
    Results, FramedemoResultTest,
    testing::Values(
        ResultCase{"1", "0", "Ping....OK\r\nDumping Frame....FAILED\r\nImage Dump Complete"},
        ResultCase{"0", "2", "Ping....FAILED\r\nDumping Frame....FAILED\r\nImage Dump Complete"},
        ResultCase{"2", "-1", "Ping....FAILED\r\nDumping Frame....FAILED\r\nImage Dump Complete"},
        ResultCase{"-1", "65537",
                   "Ping....FAILED\r\nDumping Frame....FAILED\r\nImage Dump Complete"},
        ResultCase{"65537", "-40000",
                   "Ping....FAILED\r\nDumping Frame....FAILED\r\nImage Dump Complete"},
        ResultCase{"-40000", "1", "Ping....FAILED\r\nDumping Frame....OK\r\nImage Dump Complete"}));

TEST_F(FramedemoTest, UntouchedBufferKeepsThePreviousPictureAndLogsNothingMore) {
    open({{"KIV_FRAME", "builtin|none"}, {"KIV_DUMPFRAME_RESULT", "0"}});
    dumpAndWait();
    const driver::Picture before = pictureOnceItShows(showsBuiltInPicture);
    ASSERT_TRUE(showsBuiltInPicture(before));

    dumpAndWait();
    EXPECT_EQ(log(), "Ping....OK\r\nDumping Frame....FAILED\r\n");
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kSettleTimeoutMs));
    Sleep(kNothingHappensMs);
    EXPECT_EQ(picture().pixels, before.pixels);
    closeCleanly();
    EXPECT_THAT(loggedCallTexts(), testing::Contains("CAM_DumpFrame zero=1 -> 0").Times(2));
}

// A library that reads the port into the buffer with a length of its own: at 64 KiB the read
// fits the buffer and its guard bytes, as it would fit a heap block; longer, the system refuses
// the read, and the library's dump fails as its own failure, with no report and no crash.
TEST_F(FramedemoTest, AReadWithALengthOfTheLibrarysOwnWorksUpTo64KiB) {
    struct Case {
        const char* length;
        const char* log;
    };
    const Case cases[] = {
        {"65536", kCompleteLog},
        {"131072", "Ping....OK\r\nDumping Frame....FAILED\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        DeleteFileA(logPath.c_str());
        open({{"KIV_READ_LENGTH", c.length}});
        dumpAndWait();
        EXPECT_EQ(log(), c.log);
        EXPECT_FALSE(program->findMessageBox().has_value());
        closeCleanly();
    }
}

// The library is loaded with the system's own error boxes off (a missing disk, a file that
// cannot be opened), so that the program's report is the only one; Wine never shows such a box,
// so the library's start-up code reads the loading thread's error mode itself.
TEST_F(FramedemoTest, TheLibraryIsLoadedWithTheSystemsErrorBoxesOff) {
    open({{"KIV_LOG_LOAD_ERROR_MODE", "1"}});
    const std::string first = firstLoggedCall();
    ASSERT_EQ(first.rfind("load error-mode=0x", 0), 0u) << first;
    const unsigned long mode = std::stoul(first.substr(first.find("0x") + 2), nullptr, 16);
    EXPECT_NE(mode & SEM_FAILCRITICALERRORS, 0u) << first;
    EXPECT_NE(mode & SEM_NOOPENFILEERRORBOX, 0u) << first;
    closeCleanly();
}

// High-contrast schemes with a black workspace: the picture area keeps a background of its
// own, apart from the window around it, and the camera's black pixels show against it. The
// window is black in one, middle grey (the first grey the area would take) in the other.
TEST_F(FramedemoTest, InABlackHighContrastSchemeThePictureAreaAndItsBlackPixelsShow) {
    for (const COLORREF windowColour : {RGB(0, 0, 0), RGB(128, 128, 128)}) {
        SCOPED_TRACE(windowColour == RGB(0, 0, 0) ? "black window" : "grey window");
        DeleteFileA(logPath.c_str());  // each run's calls on their own
        // The scheme is the session's: put back whatever happens, for the tests that follow.
        struct Scheme {
            const int elements[3] = {COLOR_BTNFACE, COLOR_APPWORKSPACE, COLOR_WINDOW};
            COLORREF saved[3] = {GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_APPWORKSPACE),
                                 GetSysColor(COLOR_WINDOW)};
            explicit Scheme(COLORREF window) {
                const COLORREF colours[3] = {window, RGB(0, 0, 0), RGB(0, 0, 0)};
                SetSysColors(3, elements, colours);
            }
            ~Scheme() { SetSysColors(3, elements, saved); }
        };
        std::optional<Scheme> scheme;
        scheme.emplace(windowColour);
        // A red pixel above a black one, then the frame end.
        open({{"KIV_FRAME", "file:" + frameFile({0, 1, 200, 0, 0, 0, 0, 0, 3})}});
        dumpAndWait();
        const driver::Picture shown = pictureOnceItShows(
            [](const driver::Picture& p) { return p.at(0, 0) == makeColor(200, 0, 0); });
        const COLORREF background = shown.at(100, 100);
        const COLORREF window = windowColourBesideThePicture();
        scheme.reset();
        EXPECT_EQ(window, windowColour) << "the scheme did not take";
        EXPECT_NE(background, window) << "the picture area has no edge against the window";
        EXPECT_EQ(shown.at(0, 1), RGB(0, 0, 0));
        EXPECT_NE(shown.at(0, 1), background) << "black camera pixels vanish";
        closeCleanly();
    }
}

// A scheme switched on while the program runs (by the stand-in, inside the program's process):
// the picture area takes its background at once, and a repaint and a later clear give the same
// one. With the window middle grey and the workspace black, that is light grey, RGB(192, 192,
// 192): neither black nor the window's colour.
TEST_F(FramedemoTest, AColourSchemeSwitchedOnWhileTheProgramRunsGivesThePictureOneBackground) {
    // The scheme is the session's: put back whatever happens, for the programs that follow.
    struct SavedScheme {
        const int elements[2] = {COLOR_BTNFACE, COLOR_APPWORKSPACE};
        const COLORREF saved[2] = {GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_APPWORKSPACE)};
        ~SavedScheme() { SetSysColors(2, elements, saved); }
    } savedScheme;
    open({{"KIV_FRAME", "file:" + frameFile({0, 1, 200, 0, 0, 3})},
          {"KIV_SWITCH_SCHEME_MS", "300"}});
    ASSERT_TRUE(driver::waitUntil(kSettleTimeoutMs, [&] {
        return windowColourBesideThePicture() == RGB(128, 128, 128);
    })) << "the scheme did not take";

    constexpr COLORREF kLightGrey = RGB(192, 192, 192);
    // The test repaints nothing: the switch alone brings the new background (the system repaints
    // every visible window after a switch, and the program repaints the area on the colour
    // change's message).
    const driver::Picture repainted =
        pictureOnceItShows([&](const driver::Picture& p) { return p.at(100, 100) == kLightGrey; });
    EXPECT_EQ(repainted.at(100, 100), kLightGrey)
        << "the area kept the colour of the start: the program did not repaint it";
    EXPECT_EQ(repainted.at(0, 0), kLightGrey);
    // A repaint of the area shows its background alone, as it should: the switch's own repaints
    // are all served before the dump, or one that the system asks for late (its broadcast waits
    // for every window of the session, on a busy machine for long) would wipe the picture.
    ASSERT_TRUE(driver::waitUntil(kSettleTimeoutMs, [&] {
        const std::vector<std::string> calls = loggedCallTexts();
        return std::find(calls.begin(), calls.end(), "scheme switched") != calls.end();
    })) << "the switch did not end";
    ASSERT_TRUE(driver::waitUntilDrawn(program->form(), kSettleTimeoutMs));
    dumpAndWait();
    const driver::Picture cleared = pictureOnceItShows(
        [](const driver::Picture& p) { return p.at(0, 0) == makeColor(200, 0, 0); });
    EXPECT_EQ(cleared.at(0, 0), makeColor(200, 0, 0));
    EXPECT_EQ(cleared.at(100, 100), kLightGrey);
    EXPECT_EQ(cleared.at(150, 5), kLightGrey);
    closeCleanly();
}

// The picture area uncovered while the library works (another window was over it): its repaint
// is due once the call returns, and is served before the new picture is drawn, which it would
// otherwise wipe at the next pass of the message loop.
TEST_F(FramedemoTest, ARepaintThatCameDueDuringTheDumpDoesNotWipeTheNewPicture) {
    HeldCall dump;
    open({{"KIV_FRAME", "file:" + frameFile({0, 1, 200, 0, 0, 3})},
          {"KIV_HANG_UNTIL", dump.name()}});
    program->click(program->control(IDC_DF));
    // The window's thread answers nothing while the handler runs: the library's log tells.
    ASSERT_TRUE(driver::waitUntil(kDumpTimeoutMs, [&] {
        const std::vector<std::string> calls = loggedCallTexts();
        return std::count(calls.begin(), calls.end(), "CAM_DumpFrame hangs") == 1;
    }));
    RedrawWindow(program->control(IDC_PIC), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    dump.release();
    ASSERT_TRUE(driver::waitUntil(kDumpTimeoutMs, [&] { return log() == kCompleteLog; }));
    ASSERT_TRUE(program->waitUntilNoHandlerRuns(kSettleTimeoutMs));
    // Read once no repaint is due any more and the program has waited for input since, when
    // what it drew is on the screen: a repaint served after the picture would show by now.
    ASSERT_TRUE(driver::waitUntilDrawn(program->form(), kSettleTimeoutMs));
    const driver::Picture shown = pictureOnceItShows(
        [](const driver::Picture& p) { return p.at(0, 0) == makeColor(200, 0, 0); });
    EXPECT_EQ(shown.at(0, 0), makeColor(200, 0, 0)) << "the repaint wiped the new picture";
    EXPECT_EQ(shown.at(1, 0), makeColor(200, 0, 0));
    EXPECT_EQ(shown.at(100, 100), background());
    closeCleanly();
}

TEST_F(FramedemoTest, StreamWithoutFrameEndPaintsButDoesNotReportCompletion) {
    // One red pixel, then the buffer's zeros: black pixels down the first column.
    const std::string file = frameFile({0, 1, 200, 0, 0});
    open({{"KIV_FRAME", "file:" + file}});
    dumpAndWait();
    EXPECT_EQ(log(), "Ping....OK\r\nDumping Frame....OK\r\n");
    const driver::Picture shown = pictureOnceItShows(
        [](const driver::Picture& p) { return p.at(0, 144) == makeColor(0, 0, 0); });
    EXPECT_EQ(shown.at(0, 0), makeColor(200, 0, 0));
    EXPECT_EQ(shown.at(1, 0), makeColor(200, 0, 0));
    EXPECT_EQ(shown.at(0, 1), makeColor(0, 0, 0));
    EXPECT_EQ(shown.at(0, 144), makeColor(0, 0, 0));
    EXPECT_EQ(shown.at(2, 0), background());
    closeCleanly();
}

TEST_F(FramedemoTest, TooManyColumnStartsStopTheDecodeWithoutEndingTheProgram) {
    // A red pixel, 16384 column starts, then a frame start that would clear the picture and a
    // frame end that would log completion, were they ever reached.
    std::vector<unsigned char> bytes(5 + 16384 + 2, 2);
    const unsigned char head[] = {0, 1, 200, 0, 0};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    bytes[bytes.size() - 2] = 1;
    bytes[bytes.size() - 1] = 3;
    open({{"KIV_FRAME", "file:" + frameFile(bytes) + "|builtin"}});
    dumpAndWait();
    EXPECT_EQ(log(), "Ping....OK\r\nDumping Frame....OK\r\n");
    const driver::Picture shown = pictureOnceItShows(
        [](const driver::Picture& p) { return p.at(0, 0) == makeColor(200, 0, 0); });
    EXPECT_EQ(shown.at(0, 0), makeColor(200, 0, 0));

    dumpAndWait();
    EXPECT_EQ(log(), kCompleteLog);
    closeCleanly();
}

TEST_F(FramedemoTest, PortOpensBeforeTheWindowShowsAndClosesOnceAsTheLastCall) {
    open();
    dumpAndWait();
    closeCleanly();
    const std::vector<std::string> calls = loggedCallTexts();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "CAM_Init port=43 4F 4D 31 00 window=hidden -> 1");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CAM_ClosePort -> 1"), 1);
    EXPECT_EQ(calls.back(), "CAM_ClosePort -> 1");
}

// A new frame start clears the whole picture area: nothing of the previous picture is left
// round a smaller one.
TEST_F(FramedemoTest, ASmallFrameAfterTheFullPictureShowsOnTheBackgroundAlone) {
    const std::string small = frameFile({0, 1, 2, 200, 10, 20, 3});
    open({{"KIV_FRAME", "builtin|file:" + small}});
    dumpAndWait();
    ASSERT_TRUE(showsBuiltInPicture(pictureOnceItShows(showsBuiltInPicture)));

    dumpAndWait();
    const COLORREF backgroundColour = GetSysColor(COLOR_APPWORKSPACE);
    const auto onlyTheSmallFrame = [&](const driver::Picture& p) {
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const bool inFrame = y == 0 && (x == 2 || x == 3);
                if (p.at(x, y) != (inFrame ? RGB(200, 10, 20) : backgroundColour)) {
                    return false;
                }
            }
        }
        return true;
    };
    const driver::Picture shown = pictureOnceItShows(onlyTheSmallFrame);
    EXPECT_TRUE(onlyTheSmallFrame(shown)) << "pixel (2, 0) is 0x" << std::hex << shown.at(2, 0)
                                          << ", (20, 20) is 0x" << shown.at(20, 20);
    closeCleanly();
}

// What the log area shows on the screen: the rows of its text lines, each with the right end of
// its ink. Any pixel other than the edit's background is ink.
std::vector<int> inkedLineWidths(const driver::Picture& log) {
    const COLORREF paper = GetSysColor(COLOR_WINDOW);
    std::vector<int> widths;
    bool inLine = false;
    for (int y = 0; y < log.height; ++y) {
        int right = -1;
        for (int x = 0; x < log.width; ++x) {
            if (log.at(x, y) != paper) {
                right = x;
            }
        }
        if (right >= 0 && !inLine) {
            widths.push_back(right);
        } else if (right >= 0) {
            widths.back() = std::max(widths.back(), right);
        }
        inLine = right >= 0;
    }
    return widths;
}

// While the library works on a dump, the log already shows both of its lines on the screen:
// "Ping....OK" and the longer "Dumping Frame....". The call is held until they are seen, and the
// window's thread, inside it, serves no repaint meanwhile: only the program's own repaints
// before the call can have put them there.
TEST_F(FramedemoTest, TheLogIsOnTheScreenWhileTheLibraryWorks) {
    HeldCall dump;
    open({{"KIV_HANG_UNTIL", dump.name()}});
    HWND logWindow = program->control(IDC_TEXT1);
    for (int dumps = 1; dumps <= 4; ++dumps) {
        SCOPED_TRACE("dump " + std::to_string(dumps));
        dump.hold();
        program->click(program->control(IDC_DF));
        ASSERT_TRUE(driver::waitUntil(kDumpTimeoutMs, [&] {
            const std::vector<std::string> calls = loggedCallTexts();
            return std::count(calls.begin(), calls.end(), "CAM_DumpFrame hangs") == dumps;
        }));
        RECT area = driver::clientRectOnScreen(logWindow);
        area.right -= GetSystemMetrics(SM_CXVSCROLL);
        std::vector<int> lines;
        driver::waitUntil(kDumpTimeoutMs, [&] {
            lines = inkedLineWidths(driver::captureScreen(area));
            return lines.size() == 2;
        });
        dump.release();
        ASSERT_EQ(lines.size(), 2u) << "lines shown while the library works";
        EXPECT_GT(lines[1], lines[0]) << "the second line is not \"Dumping Frame....\"";
        ASSERT_TRUE(driver::waitUntil(kDumpTimeoutMs, [&] { return log() == kCompleteLog; }));
    }
    closeCleanly();
}

// Real keys: Enter and Space click "Dump Frame"; Enter on the picture does nothing, and in the
// log it is a line break.
TEST_F(FramedemoTest, KeysClickDumpFrameAndLeaveTheOtherControlsTheirOwnKeys) {
    open();
    ASSERT_TRUE(driver::activate(program->form(), kSettleTimeoutMs));
    ASSERT_TRUE(program->waitForFocus(IDC_PIC, kSettleTimeoutMs));
    const auto pings = [&] {
        const std::vector<std::string> calls = loggedCallTexts();
        return std::count(calls.begin(), calls.end(), "CAM_Ping -> 1");
    };

    driver::pressKey(VK_RETURN);
    driver::pressKey(VK_TAB);
    ASSERT_TRUE(program->waitForFocus(IDC_DF, kSettleTimeoutMs));
    EXPECT_EQ(pings(), 0) << "Enter on the picture started a dump";
    EXPECT_EQ(log(), "Text1");

    for (WORD key : {VK_RETURN, VK_SPACE}) {
        const long before = static_cast<long>(pings());
        driver::pressKey(key);
        EXPECT_TRUE(driver::waitUntil(
            kDumpTimeoutMs, [&] { return pings() == before + 1 && log() == kCompleteLog; }))
            << "key " << key << " did not dump";
        ASSERT_TRUE(program->waitUntilNoHandlerRuns(kSettleTimeoutMs));
    }

    driver::pressKey(VK_TAB);
    ASSERT_TRUE(program->waitForFocus(IDC_TEXT1, kSettleTimeoutMs));
    driver::pressKey(VK_END, {VK_CONTROL});
    driver::pressKey(VK_RETURN);
    EXPECT_TRUE(driver::waitUntil(kSettleTimeoutMs, [&] {
        return log() == std::string(kCompleteLog) + "\r\n";
    })) << log();
    EXPECT_EQ(pings(), 2);
    closeCleanly();
}

// A close request that comes while the library works is served once the dump has ended.
TEST_F(FramedemoTest, CloseRequestDuringADumpIsServedAfterIt) {
    open({{"KIV_DUMP_DELAY_MS", "1500"}});
    program->click(program->control(IDC_DF));
    PostMessageA(program->form(), WM_CLOSE, 0, 0);
    EXPECT_EQ(program->waitForExit(kDumpTimeoutMs), std::optional<DWORD>(0));
    EXPECT_THAT(loggedCallTexts(),
                ElementsAre("CAM_Init port=43 4F 4D 31 00 window=hidden -> 1", "CAM_Ping -> 1",
                            "CAM_DumpFrame zero=1 -> 1", "CAM_ClosePort -> 1"));
}

TEST_F(FramedemoTest, WithoutTheCameraLibraryNoWindowOpensAndTheErrorIsReported) {
    installCameraLibrary("");
    start("framedemo.exe");
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kStartTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no error report";
    EXPECT_EQ(box->caption, "framedemo");
    EXPECT_THAT(box->text, testing::HasSubstr("C:\\KIV.dll"));
    EXPECT_THAT(box->buttons, ElementsAre("OK"));
    EXPECT_EQ(program->waitForForm(0), nullptr);

    program->pressOk(*box);
    const std::optional<DWORD> exitCode = program->waitForExit(kExitTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end";
    EXPECT_EQ(*exitCode, 1u) << "a plain failure exit, not a crash";
}

// The program's one path for errors: a box titled "framedemo" that says what failed, then exit
// code 1 and no crash.
void expectErrorReportAndExitOne(driver::RunningProgram& running,
                                 const std::vector<std::string>& expectedText) {
    const std::optional<driver::MessageBoxInfo> box = running.waitForMessageBox(30000);
    ASSERT_TRUE(box.has_value()) << "no error report";
    EXPECT_EQ(box->caption, "framedemo");
    for (const std::string& text : expectedText) {
        EXPECT_THAT(box->text, testing::HasSubstr(text));
    }
    EXPECT_THAT(box->text, testing::Not(testing::ContainsRegex("%\\d"))) << "a raw insert";
    EXPECT_THAT(box->text, testing::Not(testing::HasSubstr(".."))) << "a doubled full stop";
    EXPECT_THAT(box->buttons, ElementsAre("OK"));
    running.pressOk(*box);
    const std::optional<DWORD> exitCode = running.waitForExit(15000);
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end";
    EXPECT_EQ(*exitCode, 1u) << "a plain failure exit, not a crash";
}

struct BrokenInstallCase {
    const char* name;
    // What stands at C:\KIV.dll: a library from the build folder, or one of the kinds below.
    const char* library;
    std::vector<std::string> report;
};

void PrintTo(const BrokenInstallCase& c, std::ostream* out) {
    *out << c.name;
}

class FramedemoBrokenInstallTest : public FramedemoTest,
                                   public testing::WithParamInterface<BrokenInstallCase> {
  protected:
    void placeLibrary(const std::string& kind) {
        const char* installed = "C:\\KIV.dll";
        installCameraLibrary("");
        const std::string standIn = test_files::buildFolder() + "\\KIV.dll";
        if (kind == "missing") {
        } else if (kind == "folder") {
            ASSERT_TRUE(CreateDirectoryA(installed, nullptr));
        } else if (kind == "empty") {
            test_files::writeBytes(installed, {});
        } else if (kind == "text") {
            const std::string text = "This is the camera's manual, not its library.\r\n";
            test_files::writeBytes(installed, std::vector<unsigned char>(text.begin(), text.end()));
        } else if (kind == "old-helper") {
            // The camera's library with an older helper beside it, where the loader looks.
            installCameraLibrary("KIV_needs_helper.dll");
            ASSERT_TRUE(CopyFileA((test_files::buildFolder() + "\\KIVHELPER_old.dll").c_str(),
                                  "C:\\KIVHELPER.dll", FALSE));
            filesToRemove.push_back("C:\\KIVHELPER.dll");
        } else if (kind == "truncated") {
            std::ifstream whole(standIn, std::ios::binary);
            std::vector<unsigned char> bytes(4096);
            whole.read(reinterpret_cast<char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            test_files::writeBytes(installed, bytes);
        } else {
            installCameraLibrary(kind);
        }
    }
};

TEST_P(FramedemoBrokenInstallTest, TheReportSaysWhatIsWrongWithTheLibrary) {
    if (const std::string wine = test_files::wineVersion();
        !wine.empty() && std::string(GetParam().library) == "old-helper") {
        GTEST_SKIP() << "Wine " << wine
                     << " loads a library whose imported function its dependency lacks, with a "
                        "stub in the function's place, where Windows refuses the load with "
                        "error 127; this shows only on Windows";
    }
    placeLibrary(GetParam().library);
    start("framedemo.exe");
    expectErrorReportAndExitOne(*program, GetParam().report);
    EXPECT_EQ(program->waitForForm(0), nullptr);
    installCameraLibrary("");
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, FramedemoBrokenInstallTest,
    testing::Values(
        BrokenInstallCase{"Missing",
                          "missing",
                          {"C:\\KIV.dll was not found. Copy the camera's library there.",
                           "\r\nSystem error 126"}},
        BrokenInstallCase{"Folder", "folder", {"C:\\KIV.dll is a folder", "\r\nSystem error 5"}},
        BrokenInstallCase{"Empty",
                          "empty",
                          {"C:\\KIV.dll is not a Windows library",
                           "\r\nSystem error 193: Bad EXE format for C:\\KIV.dll."}},
        BrokenInstallCase{
            "Text", "text", {"C:\\KIV.dll is not a Windows library", "\r\nSystem error 193"}},
        BrokenInstallCase{"Truncated",
                          "truncated",
                          {"C:\\KIV.dll is not a Windows library", "\r\nSystem error 193"}},
        BrokenInstallCase{"SixtyFourBit",
                          "KIV_64bit.dll",
                          {"C:\\KIV.dll is a 64-bit library; these programs need the camera's "
                           "32-bit library.",
                           "\r\nSystem error 193"}},
        BrokenInstallCase{"MissingDependency",
                          "KIV_needs_helper.dll",
                          {"C:\\KIV.dll needs KIVHELPER.dll, which is not installed on this "
                           "computer.",
                           "\r\nSystem error 126"}},
        BrokenInstallCase{"DependencyLacksAFunction",
                          "old-helper",
                          {"C:\\KIV.dll needs the function kivHelperValue from KIVHELPER.dll, "
                           "which this Windows's KIVHELPER.dll does not have.",
                           "\r\nSystem error 127"}},
        BrokenInstallCase{
            "StartUpFails",
            "KIV_startup_fails.dll",
            {"C:\\KIV.dll was found, but its start-up code failed.", "\r\nSystem error 1114"}},
        // The loader catches the fault of a start-up code that crashes, and says 998.
        BrokenInstallCase{"StartUpCrashes",
                          "KIV_startup_crashes.dll",
                          {"C:\\KIV.dll was found, but its start-up code crashed as the library "
                           "was loaded. The fault is in the camera's library",
                           "\r\nSystem error 998"}},
        BrokenInstallCase{"DecoratedNames",
                          "KIV_decorated.dll",
                          {"The library C:\\KIV.dll has no function CAM_Init. It exports it only "
                           "under the decorated name CAM_Init@4; the library must export the "
                           "plain name CAM_Init."}}),
    [](const testing::TestParamInfo<BrokenInstallCase>& info) { return info.param.name; });

TEST_F(FramedemoTest, LibraryWithoutClosePortWorksUntilTheWindowCloses) {
    installCameraLibrary("KIV_without_close.dll");
    open();
    dumpAndWait();
    EXPECT_EQ(log(), kCompleteLog);

    PostMessageA(program->form(), WM_CLOSE, 0, 0);
    const std::optional<driver::MessageBoxInfo> box = program->waitForMessageBox(kExitTimeoutMs);
    ASSERT_TRUE(box.has_value()) << "no error report";
    EXPECT_EQ(box->caption, "framedemo");
    EXPECT_THAT(box->text, testing::HasSubstr("CAM_ClosePort"));
    EXPECT_THAT(box->text, testing::HasSubstr("C:\\KIV.dll"));
    program->pressOk(*box);
    const std::optional<DWORD> exitCode = program->waitForExit(kExitTimeoutMs);
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end";
    EXPECT_EQ(*exitCode, 1u);
}

}  // namespace
