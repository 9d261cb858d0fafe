// The whole path to a serial camera: program, camera library, Wine's serial layer, a Linux
// device. The stand-in library runs in serial mode on COM1; the test is the camera, on COM2 at
// the other end of a pseudo-terminal pair.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Color.h"
#include "FrameControls.h"
#include "LampControls.h"
#include "ProgramFixture.h"
#include "CameraLine.h"
#include "TestPicture.h"

namespace {

using testing::HasSubstr;

// Plays the camera against the two demo programs, all from the test's own thread. SetUp opens and
// empties the camera's end before a test starts its program. A test then clicks a control, reads
// or writes raw bytes on the line and checks the result. The port check comes last, because it
// closes the program before reading the logged calls.
constexpr DWORD kWaitMs = 15000;

class SerialTest : public ProgramFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramFixture::SetUp());
        camera = openCameraLine("COM2", kWaitMs);
        ASSERT_NE(camera, INVALID_HANDLE_VALUE) << "COM2 is not mapped to the other end";
        // Bytes left on the line by an earlier test would otherwise be read as this program's
        // first command.
        PurgeComm(camera, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        // GoogleTest runs TearDown even when SetUp failed, so the port may never have been opened.
        if (camera != INVALID_HANDLE_VALUE) {
            CloseHandle(camera);
        }
    }

    driver::RunningProgram& open(const std::string& name) {
        driver::RunningProgram& running =
            start(name, {{"KIV_SERIAL", "1"}, {"KIV_SERIAL_TIMEOUT_MS", "10000"}});
        EXPECT_NE(running.waitForForm(kStartTimeoutMs), nullptr) << "no window";
        return running;
    }

    // One byte from the program's side of the line, or -1 if none came.
    int receivedByte() {
        unsigned char byte = 0;
        DWORD read = 0;
        // A read that times out still succeeds with a count of 0, so the count is checked too. A
        // real byte gives 0 to 255, never -1.
        return ReadFile(camera, &byte, 1, &read, nullptr) && read == 1 ? byte : -1;
    }

    void send(const std::vector<std::uint8_t>& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(camera, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    void closeAndExpectThePortClosed() {
        closeCleanly();
        const std::vector<std::string> calls = loggedCallTexts();
        // front() and back() are undefined on an empty vector, so this must stop the helper first.
        ASSERT_FALSE(calls.empty());
        EXPECT_THAT(calls.front(), HasSubstr("serial=opened"));
        EXPECT_EQ(calls.back(), "CAM_ClosePort serial=closed -> 1");
    }

    HANDLE camera = INVALID_HANDLE_VALUE;
};

TEST_F(SerialTest, LightCommandsArriveAsTheDigitBytes) {
    open("lampdemo.exe");
    // 49 is ASCII '1' and 48 is '0'. Reading after each click ties each byte to its button.
    for (const auto& [button, expected] :
         {std::pair{IDC_LIGHTON, 49}, std::pair{IDC_LIGHTOFF, 48}, std::pair{IDC_LIGHTON, 49}}) {
        program->click(program->control(button));
        EXPECT_EQ(receivedByte(), expected);
    }
    closeAndExpectThePortClosed();
}

TEST_F(SerialTest, AFrameSentDownTheLineIsPaintedAndLoggedComplete) {
    open("framedemo.exe");
    program->click(program->control(IDC_DF));
    send(test_picture::stream());

    const auto complete = [&] {
        return program->text(program->control(IDC_TEXT1)).find("Image Dump Complete") !=
               std::string::npos;
    };
    ASSERT_TRUE(driver::waitUntil(kWaitMs, complete)) << program->text(program->control(IDC_TEXT1));
    EXPECT_EQ(program->text(program->control(IDC_TEXT1)),
              "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete");

    const auto expected = [](int column, int row) {
        const test_picture::Rgb rgb = test_picture::pixelAt(column, row);
        return makeColor(rgb.red, rgb.green, rgb.blue);
    };
    driver::Picture shown;
    // The result is ignored because the checks below name the pixel that differs. Camera column c
    // covers screen columns 2c+2 and 2c+3, so 159 shows column 78; rows map one to one.
    driver::waitUntil(2000, [&] {
        shown = driver::captureScreen(driver::clientRectOnScreen(program->control(IDC_PIC)));
        return shown.at(2, 0) == expected(0, 0) && shown.at(159, 142) == expected(78, 142);
    });
    EXPECT_EQ(shown.at(2, 0), expected(0, 0));
    EXPECT_EQ(shown.at(3, 100), expected(0, 100));
    EXPECT_EQ(shown.at(80, 60), expected(39, 60));
    EXPECT_EQ(shown.at(159, 142), expected(78, 142));
    closeAndExpectThePortClosed();
}

}  // namespace
