#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CameraLibrary.h"
#include "CameraPort.h"
#include "FakeCamera.h"

namespace {

using camera::CameraLibrary;
using camera::LibraryBindingError;
using fake_camera::Call;

class CameraLibraryTest : public testing::Test {
  protected:
    void SetUp() override { fake_camera::state() = {}; }

    std::vector<Call>& calls() { return fake_camera::state().calls; }

    // Declared before library, which is constructed with it: members are built in this order and
    // destroyed in reverse.
    fake_camera::Loader loader;
    CameraLibrary library{loader, "C:\\KIV.dll"};
};

TEST_F(CameraLibraryTest, BindsNothingUntilAFunctionIsCalled) {
    EXPECT_TRUE(loader.loadedPaths.empty());
    EXPECT_TRUE(loader.foundNames.empty());
}

TEST_F(CameraLibraryTest, BindsEachFunctionOnceOnItsFirstCallAndOnlyThoseCalled) {
    library.ping();
    library.ping();
    library.trackLight(49);
    library.trackLight(48);
    library.ping();

    // Five calls, three of CAM_Ping and two of CAM_TrackLight, give two lookups in order of first
    // use. The path is loaded once for each function bound, so it appears twice.
    EXPECT_EQ(loader.foundNames, (std::vector<std::string>{"CAM_Ping", "CAM_TrackLight"}));
    EXPECT_EQ(loader.loadedPaths, (std::vector<std::string>{"C:\\KIV.dll", "C:\\KIV.dll"}));
    EXPECT_EQ(calls().size(), 5u);
}

TEST_F(CameraLibraryTest, PassesArgumentsAndResultsThrough) {
    // 65537 is 0x10001: cut to 16 bits it would become 1, the success value, so a result narrowed
    // on the way would show here.
    fake_camera::state().results = {{"CAM_Init", -40000},
                                    {"CAM_ClosePort", 7},
                                    {"CAM_TrackLight", 0},
                                    {"CAM_Ping", 65537},
                                    {"CAM_DumpFrame", 2}};
    std::vector<std::uint8_t> buffer(40001);

    EXPECT_EQ(library.init("AB"), -40000);
    EXPECT_EQ(library.trackLight(49), 0);
    EXPECT_EQ(library.ping(), 65537);
    EXPECT_EQ(library.dumpFrame(buffer.data()), 2);
    EXPECT_EQ(library.closePort(), 7);

    EXPECT_EQ(calls(), (std::vector<Call>{{"CAM_Init", "41 42 00"},
                                          {"CAM_TrackLight", "49"},
                                          {"CAM_Ping", ""},
                                          {"CAM_DumpFrame", ""},
                                          {"CAM_ClosePort", ""}}));
    EXPECT_EQ(fake_camera::state().lastDumpBuffer, buffer.data());
}

TEST_F(CameraLibraryTest, MissingLibraryNamesItsPath) {
    loader.libraryPresent = false;
    try {
        library.init("COM1");
        FAIL() << "expected a binding error";
    } catch (const LibraryBindingError& error) {
        EXPECT_STREQ(error.what(), "The library C:\\KIV.dll could not be loaded.");
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(CameraLibraryTest, MissingFunctionNamesItAndThePathWhileOthersStillWork) {
    loader.missingFunctions = {"CAM_ClosePort"};
    library.init("COM1");
    try {
        library.closePort();
        FAIL() << "expected a binding error";
    } catch (const LibraryBindingError& error) {
        EXPECT_STREQ(error.what(), "The library C:\\KIV.dll has no function CAM_ClosePort.");
    }
    // CAM_ClosePort leaves no entry, since its lookup gave no function to run.
    EXPECT_EQ(calls(), (std::vector<Call>{{"CAM_Init", "43 4F 4D 31 00"}}));
}

TEST(CameraResultTest, OnlyExactlyOneIsSuccess) {
    EXPECT_TRUE(camera::isCameraSuccess(1));
    for (std::int32_t failure : {0, 2, -1, 65537, -65535, -40000, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(camera::isCameraSuccess(failure)) << failure;
    }
}

TEST_F(CameraLibraryTest, PortOpensWithExactlyCom1AndNulAndClosesUnconditionally) {
    // Both results are 0, which isCameraSuccess rejects, and CAM_ClosePort is still expected after
    // the failed CAM_Init.
    fake_camera::state().results = {{"CAM_Init", 0}, {"CAM_ClosePort", 0}};
    camera::CameraPort::open(library);
    camera::CameraPort::close(library);
    EXPECT_EQ(calls(), (std::vector<Call>{{"CAM_Init", "43 4F 4D 31 00"}, {"CAM_ClosePort", ""}}));
}

// The port's close is the library's last call, made once in a process: a request that comes
// inside that call (a library that serves the window's messages there) or after it is not
// passed on.
TEST_F(CameraLibraryTest, ThePortIsClosedOnceWhoeverAsksAgainAndWhenever) {
    fake_camera::state().insideClosePort = [&] { camera::CameraPort::close(library); };
    camera::CameraPort::open(library);
    camera::CameraPort::close(library);
    camera::CameraPort::close(library);
    EXPECT_EQ(calls(), (std::vector<Call>{{"CAM_Init", "43 4F 4D 31 00"}, {"CAM_ClosePort", ""}}));
}

}  // namespace
