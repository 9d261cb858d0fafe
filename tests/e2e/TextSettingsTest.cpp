// The settings of other systems: a larger screen DPI, a large message font ("make text bigger"),
// and a Japanese locale. Each control's text must fit the control and have a glyph for each
// character. The stand-in library measures that inside the program's process, where the
// controls' font handles are good (KIV_MEASURE_CONTROLS), when the window unloads.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FrameControls.h"
#include "LampControls.h"
#include "TestFiles.h"
#include "ProgramFixture.h"

namespace {

constexpr DWORD kStepTimeoutMs = 5000;
constexpr DWORD kDumpTimeoutMs = 30000;

// Sets one value under HKEY_CURRENT_USER for the programs started afterwards, and puts back what
// was there when it ends.
class UserSetting {
  public:
    UserSetting(const char* key, const char* name, DWORD type, const void* data, DWORD size)
        : key_(key), name_(name) {
        DWORD oldType = 0;
        DWORD oldSize = sizeof old_;
        if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &oldType, old_,
                         &oldSize) == ERROR_SUCCESS) {
            oldType_ = oldType;
            oldSize_ = oldSize;
        }
        RegSetKeyValueA(HKEY_CURRENT_USER, key, name, type, data, size);
    }
    ~UserSetting() {
        if (oldType_) {
            RegSetKeyValueA(HKEY_CURRENT_USER, key_, name_, *oldType_, old_, oldSize_);
        } else {
            RegDeleteKeyValueA(HKEY_CURRENT_USER, key_, name_);
        }
    }
    UserSetting(const UserSetting&) = delete;
    UserSetting& operator=(const UserSetting&) = delete;

  private:
    const char* key_;
    const char* name_;
    std::optional<DWORD> oldType_;
    BYTE old_[512] = {};
    DWORD oldSize_ = 0;
};

// The DPI that a program that is not DPI-aware is given now, in this session.
int dpiGivenToAProgramThatIsNotDpiAware() {
    const test_files::ProgramEnd end = test_files::runToItsEnd("screen_dpi.exe", kStepTimeoutMs);
    return end.started && end.endedInTime ? static_cast<int>(end.exitCode) : -1;
}

// Why a DPI setting just made cannot be checked here, or empty when it can: it takes only when a
// program that is not DPI-aware, as the camera demos are, is then given that DPI.
std::string whyTheDpiSettingCannotBeChecked(int asked) {
    const int given = dpiGivenToAProgramThatIsNotDpiAware();
    if (given <= 0) {
        ADD_FAILURE() << "screen_dpi.exe did not tell the DPI";
        return "";
    }
    if (given == asked) {
        return "";
    }
    return "a program that is not DPI-aware is given " + std::to_string(given) +
           " DPI here after the setting of " + std::to_string(asked) +
           ": this platform reads the setting only at logon (Windows), or gives such programs 96 "
           "DPI at any setting (Windows 8.1 and later, which scale their windows, and Wine 10, "
           "which lacks the unscaled DPI that Windows 7 and Wine 8 give them), so the layout at "
           "that DPI cannot be reached here";
}

struct TextCase {
    const char* name;
    int dpi;
    int messageFontPixels;  // 0: the system's own
    // The ANSI code page the locale must give, or 0. Wine takes the locale from the Unix
    // environment of the whole session, so a case with a locale of its own runs in a session
    // started with it (a CTest entry of its own), not through the programs' environment.
    UINT codepage;
    // Whether a font with the locale's glyphs is there: the user's own prefix may have none.
    bool eastAsianFont = true;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

// One "control" line of the stand-in's log, its fields by name.
using Measurement = std::map<std::string, std::string>;

Measurement parse(const std::string& line) {
    Measurement fields;
    const std::size_t faceAt = line.find(" face=");
    fields["face"] = faceAt == std::string::npos ? "" : line.substr(faceAt + 6);
    std::size_t start = line.find(' ') + 1;
    while (start > 0 && start < faceAt) {
        const std::size_t end = line.find(' ', start);
        const std::string field = line.substr(start, end - start);
        const std::size_t equals = field.find('=');
        fields[field.substr(0, equals)] = field.substr(equals + 1);
        start = end == std::string::npos ? 0 : end + 1;
    }
    return fields;
}

int number(const Measurement& m, const char* name) {
    const auto found = m.find(name);
    return found == m.end() ? -1 : std::atoi(found->second.c_str());
}

class TextSettingsTest : public ProgramFixture, public testing::WithParamInterface<TextCase> {
  protected:
    // Wine 10.0 reads the fonts of its session's font cache (a key that the session's first
    // program makes, in the server alone) back under names of garbage: each cached family also
    // comes as one named by the key's write time, four random characters. A face that the
    // program asks for and the system lacks (the message font's under an East Asian locale
    // without an East Asian font) may then be matched with one of those families, another face
    // with other widths: about once in three hundred sessions here, as the first character of
    // those names falls. A program started just after the key is gone makes it anew and reads
    // no family back. On Windows, and in a session without the key, there is nothing to remove.
    static void forgetWinesSessionFontCache() {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Cache");
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
        const DWORD dpi = static_cast<DWORD>(GetParam().dpi);
        dpiSetting_.emplace("Control Panel\\Desktop", "LogPixels", REG_DWORD, &dpi,
                            static_cast<DWORD>(sizeof dpi));
        if (const std::string why = whyTheDpiSettingCannotBeChecked(GetParam().dpi); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (GetParam().messageFontPixels > 0) {
            NONCLIENTMETRICSW metrics = {};
            metrics.cbSize = sizeof metrics;
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
            LOGFONTW font = metrics.lfMessageFont;
            font.lfHeight = -GetParam().messageFontPixels;
            font.lfWidth = 0;
            fontSetting_.emplace("Control Panel\\Desktop\\WindowMetrics", "MessageFont", REG_BINARY,
                                 &font, static_cast<DWORD>(sizeof font));
        }
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        fontSetting_.reset();
        dpiSetting_.reset();
    }

    driver::RunningProgram& open(const char* programName, driver::Environment settings) {
        settings.emplace_back("KIV_MEASURE_CONTROLS", "1");
        forgetWinesSessionFontCache();
        driver::RunningProgram& running = start(programName, settings);
        EXPECT_NE(running.waitForForm(kStartTimeoutMs), nullptr) << "no window";
        return running;
    }

    // The measurements the unload logged, by control ID.
    std::map<int, Measurement> measurements() const {
        std::map<int, Measurement> byId;
        for (const std::string& line : loggedCallTexts()) {
            if (line.rfind("control ", 0) == 0) {
                std::printf("%s\n", line.c_str());
                const Measurement m = parse(line);
                byId[number(m, "id")] = m;
            }
        }
        return byId;
    }

    // Every control with a text: the text fits its control and every character has a glyph.
    void expectEveryLabelFits(const std::map<int, Measurement>& controls,
                              std::initializer_list<int> labelled) {
        const int buttonEdges = 2 * GetSystemMetrics(SM_CXEDGE);
        for (int id : labelled) {
            SCOPED_TRACE("control " + std::to_string(id));
            ASSERT_EQ(controls.count(id), 1u) << "not measured";
            const Measurement& m = controls.at(id);
            EXPECT_EQ(number(m, "dpi"), GetParam().dpi) << "the DPI setting did not take";
            if (GetParam().codepage != 0) {
                EXPECT_EQ(number(m, "codepage"), static_cast<int>(GetParam().codepage))
                    << "the session does not run in the locale";
                if (GetParam().eastAsianFont) {
                    EXPECT_EQ(number(m, "missing-east-asian"), 0)
                        << m.at("face") << " cannot show the locale's own text";
                }
            }
            const std::string area = m.at("area");
            const int width = std::atoi(area.c_str());
            EXPECT_LE(number(m, "widest"), width - buttonEdges)
                << "the label is cut, in " << m.at("face");
            EXPECT_EQ(number(m, "missing"), 0) << "characters without a glyph in " << m.at("face");
        }
    }

  private:
    std::optional<UserSetting> dpiSetting_;
    std::optional<UserSetting> fontSetting_;
};

TEST_P(TextSettingsTest, LampdemoLabelsFitAndCanBeRead) {
    open("lampdemo.exe", {});
    closeCleanly();
    expectEveryLabelFits(measurements(), {IDC_LIGHTON, IDC_LIGHTOFF, IDC_LIGHTCLICK});
}

// The longest log a dump writes: both calls fail and the frame completes, three lines.
TEST_P(TextSettingsTest, FramedemoLabelAndLogFitAndCanBeRead) {
    open("framedemo.exe", {{"KIV_PING_RESULT", "0"}, {"KIV_DUMPFRAME_RESULT", "0"}});
    ASSERT_TRUE(program->clickAndWait(program->control(IDC_DF), kDumpTimeoutMs));
    ASSERT_TRUE(driver::waitUntil(kStepTimeoutMs, [&] {
        return program->text(program->control(IDC_TEXT1)) ==
               "Ping....FAILED\r\nDumping Frame....FAILED\r\nImage Dump Complete";
    }));
    closeCleanly();

    const std::map<int, Measurement> controls = measurements();
    expectEveryLabelFits(controls, {IDC_DF});
    ASSERT_EQ(controls.count(IDC_TEXT1), 1u);
    const Measurement& log = controls.at(IDC_TEXT1);
    EXPECT_EQ(number(log, "lines"), 3) << "a log line wraps";
    EXPECT_GE(number(log, "shown-lines"), 3) << "the log does not show its three lines";
    EXPECT_LE(number(log, "widest"), std::atoi(log.at("area").c_str()));
    EXPECT_EQ(number(log, "missing"), 0) << "characters without a glyph in " << log.at("face");
}

// At 240 DPI framedemo's window would be 1217 pixels wide, past the 1024 of the test's screen:
// it is laid out at the largest DPI at which it fits the work area, every control within it,
// and the picture keeps two screen pixels per camera pixel.
TEST_F(ProgramFixture, ALayoutTooLargeForTheScreenIsMadeToFitIt) {
    // At 240 DPI the layout is 1216 pixels wide: a wider screen (most PCs') holds it as it is.
    RECT screenArea = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &screenArea, 0));
    if (screenArea.right - screenArea.left >= 1217) {
        GTEST_SKIP() << "this screen's work area is " << screenArea.right - screenArea.left
                     << " pixels wide, large enough for the layout at 240 DPI (1216): there is "
                        "nothing to make fit here";
    }
    const DWORD dpi = 240;
    const UserSetting large("Control Panel\\Desktop", "LogPixels", REG_DWORD, &dpi,
                            static_cast<DWORD>(sizeof dpi));
    if (const std::string why = whyTheDpiSettingCannotBeChecked(240); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // One red pixel, then the frame end: the first column is two screen pixels wide.
    const std::string frame = frameFile({0, 1, 200, 0, 0, 3});
    start("framedemo.exe", {{"KIV_FRAME", "file:" + frame}});
    ASSERT_NE(program->waitForForm(kStartTimeoutMs), nullptr) << "no window";
    RECT workArea = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0));
    ASSERT_LT(workArea.right - workArea.left, 1217) << "the screen is large enough as it is";
    RECT window = {};
    GetWindowRect(program->form(), &window);
    EXPECT_LE(window.right - window.left, workArea.right - workArea.left);
    EXPECT_LE(window.bottom - window.top, workArea.bottom - workArea.top);
    const SIZE client = program->clientSize();
    for (const driver::ControlInfo& control : program->controls()) {
        SCOPED_TRACE(control.id);
        EXPECT_LE(control.rect.right, client.cx) << "a control is cut off";
        EXPECT_LE(control.rect.bottom, client.cy) << "a control is cut off";
    }
    // Still larger than at 96 DPI, where the window is 482 pixels wide.
    EXPECT_GT(client.cx, 900);

    ASSERT_TRUE(program->clickAndWait(program->control(IDC_DF), kDumpTimeoutMs));
    const RECT area = driver::clientRectOnScreen(program->control(IDC_PIC));
    driver::Picture shown;
    driver::waitUntil(kStepTimeoutMs, [&] {
        shown = driver::captureScreen(area);
        return shown.at(1, 0) == RGB(200, 0, 0);
    });
    EXPECT_EQ(shown.at(0, 0), RGB(200, 0, 0));
    EXPECT_EQ(shown.at(1, 0), RGB(200, 0, 0));
    EXPECT_NE(shown.at(2, 0), RGB(200, 0, 0)) << "a camera pixel is more than two pixels wide";
    closeCleanly();
}

// The user's click on the close button of a window whose library call hangs is found where the
// system shows that button. At 144 DPI Windows 8.1 and later scale the window of a program that
// is not DPI-aware by half again, while the low-level mouse hook's points are the screen's own;
// Wine 8 and Windows 7 give such a program 144 DPI and scale nothing, and Wine 10.0 gives it 96
// DPI and scales nothing either. A
// probe that is not DPI-aware, with a window like the form whose thread is not stuck, checks the
// close button's middle, the maximise button's, a point beside the window and the client area's
// middle, each where the system shows it.
TEST(TheUsersClose, IsFoundWhereTheSystemShowsTheCloseButton) {
    // Wine leaves a window's caption to the X window manager by default, and then finds no window
    // of its own at a point on the caption (WindowFromPoint names the desktop), as if none were
    // drawn there; the tests' display has no window manager. With this setting Wine draws the
    // caption itself, as Windows does. On Windows nothing is written.
    const char decorated[] = "N";
    std::optional<UserSetting> wineDrawsTheCaption;
    if (!test_files::wineVersion().empty()) {
        wineDrawsTheCaption.emplace("Software\\Wine\\X11 Driver", "Decorated", REG_SZ, decorated,
                                    static_cast<DWORD>(sizeof decorated));
    }
    for (const DWORD dpi : {96UL, 144UL}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        const UserSetting setting("Control Panel\\Desktop", "LogPixels", REG_DWORD, &dpi,
                                  static_cast<DWORD>(sizeof dpi));
        const test_files::ProgramEnd end =
            test_files::runToItsEnd("close_button_probe.exe", kStepTimeoutMs);
        ASSERT_TRUE(end.started && end.endedInTime) << "the probe did not run to its end";
        ASSERT_GE(end.exitCode, 100UL)
            << "checks failed (1 the close button missed, 2 the maximise button taken, 4 a point "
               "beside the window taken, 8 the client area taken, 64 nothing to check): "
            << end.exitCode;
        std::printf("the system shows the probe's window at %lu %%%s\n", end.exitCode,
                    end.exitCode == 100 && dpi != 96
                        ? ": it does not scale it here, so the mapping of the hook's points is "
                          "not put to the test (Windows reads the DPI at logon; Wine 10.0 gives "
                          "such a program 96 DPI and shows its window unscaled)"
                        : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TextSettingsTest,
    testing::Values(TextCase{"Dpi96MessageFont18px", 96, 18, 0},
                    TextCase{"Dpi96MessageFont24px", 96, 24, 0}, TextCase{"Dpi144", 144, 0, 0},
                    TextCase{"Dpi192", 192, 0, 0},
                    // Run alone, in a session under LANG=ja_JP.UTF-8.
                    TextCase{"JapaneseLocale", 96, 0, 932},
                    // The same in a prefix and a system without any
                    // East Asian font: the Latin labels and the log's
                    // lines still show at their size.
                    TextCase{"JapaneseLocaleWithoutEastAsianFont", 96, 0, 932, false}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

}  // namespace
