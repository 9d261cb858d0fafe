// What the test kit's runner does with the camera's own library around the suites, on files of
// the test's own where any step can fail or the run can be cut off: the library is always at its
// place, or at its kept name with the record saying so, and it is back at the end.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>

#include "CameraLibraryKeeper.h"

namespace {

using test_kit::Files;
using test_kit::Places;
using test_kit::Run;

constexpr const char* kLibrary = "C:\\KIV.dll";
constexpr const char* kCamera = "C:\\KIV-camera.dll";
constexpr const char* kRecord = "C:\\KIV-tests-kept.txt";
constexpr const char* kMark = "C:\\KIV-tests-own-this-drive.txt";

class FakeFiles : public Files {
  public:
    std::map<std::string, std::string> files;
    std::set<std::string> held;
    std::set<std::string> refusedMoves;  // by the path moved from
    bool recordRefused = false;
    std::string heldFolder;  // a folder that cannot be removed

    bool exists(const std::string& path) override { return files.count(path) != 0; }
    bool isFolder(const std::string& path) override {
        return exists(path) && files[path] == "folder";
    }
    bool inUse(const std::string& path) override { return held.count(path) != 0; }
    bool move(const std::string& from, const std::string& to) override {
        if (refusedMoves.count(from) || !exists(from) || exists(to)) {
            return false;
        }
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    // The runner copies nothing, and looks for no marker.
    bool holds(const std::string&, const std::string&) override { return false; }
    bool copy(const std::string&, const std::string&) override { return false; }
    bool remove(const std::string& path) override { return files.erase(path) != 0; }
    bool removeFolder(const std::string& path) override {
        if (heldFolder == path) {
            return false;
        }
        for (auto file = files.begin(); file != files.end();) {
            file = file->first == path || file->first.rfind(path + "\\", 0) == 0 ? files.erase(file)
                                                                                 : std::next(file);
        }
        return true;
    }
    bool makeFolder(const std::string& path) override {
        if (exists(path)) {
            return isFolder(path);
        }
        files[path] = "folder";
        return true;
    }
    bool read(const std::string& path, std::string& text) override {
        if (!exists(path)) {
            return false;
        }
        text = files[path];
        return true;
    }
    bool write(const std::string& path, const std::string& text) override {
        if (recordRefused && path == kRecord) {
            return false;
        }
        files[path] = text;
        return true;
    }
};

// What a suite does: its own libraries at both places.
void theTestsRun(FakeFiles& files) {
    files.files.erase(kLibrary);
    files.files.erase(kCamera);
    files.files[kLibrary] = "stand-in";
    files.files[kCamera] = "stand-in";
}

TEST(CameraLibraryKeeperTest, TheCameraLibraryIsKeptDuringTheTestsAndBackAfterThem) {
    FakeFiles files;
    files.files = {{kLibrary, "camera"}, {kCamera, "camera behind the recorder"}};
    const auto kept = test_kit::keepTheCameraLibrary(files, Places{});
    ASSERT_TRUE(kept.ok) << kept.message;
    EXPECT_FALSE(files.exists(kLibrary));
    EXPECT_TRUE(files.exists(kMark));
    EXPECT_EQ(files.files["C:\\KIV-kept-by-the-tests-1.dll"], "camera");
    EXPECT_NE(kept.message.find("is kept at C:\\KIV-kept-by-the-tests-1.dll"), std::string::npos);
    theTestsRun(files);
    const auto back = test_kit::putTheCameraLibraryBack(files, Places{}, Run::this_);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{
                               {kLibrary, "camera"}, {kCamera, "camera behind the recorder"}}));
}

TEST(CameraLibraryKeeperTest, WithNoLibraryThereTheTestsLeaveNothingBehind) {
    FakeFiles files;
    ASSERT_TRUE(test_kit::keepTheCameraLibrary(files, Places{}).ok);
    theTestsRun(files);
    ASSERT_TRUE(test_kit::putTheCameraLibraryBack(files, Places{}, Run::this_).ok);
    EXPECT_TRUE(files.files.empty());
}

// A runner killed during the suites: its next start puts the library back first, and says so.
// What it finds at the place is moved aside, not deleted.
TEST(CameraLibraryKeeperTest, ARunCutOffIsPutRightAtTheNextStart) {
    FakeFiles files;
    files.files = {{kLibrary, "camera"}};
    ASSERT_TRUE(test_kit::keepTheCameraLibrary(files, Places{}).ok);
    theTestsRun(files);
    // Killed here. The next start:
    const auto next = test_kit::keepTheCameraLibrary(files, Places{});
    ASSERT_TRUE(next.ok) << next.message;
    EXPECT_NE(next.message.find("An earlier run of the tests was cut off"), std::string::npos);
    EXPECT_EQ(files.files["C:\\KIV-found-after-the-tests\\KIV-1.dll"], "stand-in");
    EXPECT_EQ(files.files["C:\\KIV-kept-by-the-tests-1.dll"], "camera");
    theTestsRun(files);
    ASSERT_TRUE(test_kit::putTheCameraLibraryBack(files, Places{}, Run::this_).ok);
    EXPECT_EQ(files.files[kLibrary], "camera");
    EXPECT_FALSE(files.exists(kRecord));
}

// The run's copy of the kit (made when the kit's folder has letters outside ASCII) is as large as
// the kit: it goes with the put-back, and a run cut off leaves it to its next start, which says
// so in one line.
constexpr const char* kRunCopy = "C:\\KIV-tests-kit-run";
constexpr const char* kSuitesTemp =
    "C:\\Users\\Łukasz\\AppData\\Local\\Temp\\camera-demos-tests-72";

void theKitIsCopied(FakeFiles& files) {
    files.files[kRunCopy] = "folder";
    files.files[std::string(kRunCopy) + "\\framedemo_e2e_tests.exe"] = "program";
}

TEST(CameraLibraryKeeperTest, TheRunsCopyOfTheKitGoesWithThePutBack) {
    FakeFiles files;
    files.files = {{kLibrary, "camera"}};
    ASSERT_TRUE(test_kit::keepTheCameraLibrary(files, Places{}).ok);
    ASSERT_TRUE(test_kit::listTheRunCopy(files, Places{}));
    theKitIsCopied(files);
    theTestsRun(files);
    const auto back = test_kit::putTheCameraLibraryBack(files, Places{}, Run::this_);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.message.find("copy"), std::string::npos) << back.message;
    files.files.erase(kCamera);
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{kLibrary, "camera"}}));
}

TEST(CameraLibraryKeeperTest, ACopyOfTheKitThatACutRunLeftIsRemovedAtTheNextStart) {
    for (const bool libraryThere : {true, false}) {
        SCOPED_TRACE(libraryThere ? "with a library kept" : "with nothing kept");
        FakeFiles files;
        if (libraryThere) {
            files.files = {{kLibrary, "camera"}};
        }
        ASSERT_TRUE(test_kit::keepTheCameraLibrary(files, Places{}).ok);
        ASSERT_TRUE(test_kit::listTheRunCopy(files, Places{}));
        theKitIsCopied(files);
        ASSERT_TRUE(test_kit::listTheRunFolder(files, Places{}, test_kit::RunFolder::suitesTemp,
                                               kSuitesTemp));
        files.files[kSuitesTemp] = "folder";
        files.files[std::string(kSuitesTemp) + "\\kiv-log-1.txt"] = "log";
        theTestsRun(files);
        // Killed here. The next start, from a folder in plain letters (no copy of its own):
        const auto next = test_kit::keepTheCameraLibrary(files, Places{});
        ASSERT_TRUE(next.ok) << next.message;
        EXPECT_NE(next.message.find("The copy of the kit that it ran from, C:\\KIV-tests-kit-run, "
                                    "is removed.\r\n"),
                  std::string::npos)
            << next.message;
        EXPECT_NE(next.message.find("The temporary folder of the tests it ran with, " +
                                    std::string(kSuitesTemp) + ", is removed.\r\n"),
                  std::string::npos)
            << next.message;
        EXPECT_FALSE(files.exists(kRunCopy));
        EXPECT_FALSE(files.exists(std::string(kRunCopy) + "\\framedemo_e2e_tests.exe"));
        EXPECT_FALSE(files.exists(kSuitesTemp));
        EXPECT_FALSE(files.exists(std::string(kSuitesTemp) + "\\kiv-log-1.txt"));
        theTestsRun(files);
        ASSERT_TRUE(test_kit::putTheCameraLibraryBack(files, Places{}, Run::this_).ok);
        if (libraryThere) {
            EXPECT_EQ(files.files[kLibrary], "camera");
        }
        EXPECT_FALSE(files.exists(kRecord));
        EXPECT_FALSE(files.exists(kRunCopy));
    }
}

// A copy that cannot be removed (a program of the user's has a file of it open) is named, and
// costs nothing of the library's put-back.
TEST(CameraLibraryKeeperTest, ACopyThatCannotBeRemovedIsNamedAndTheLibraryStillGoesBack) {
    FakeFiles files;
    files.files = {{kLibrary, "camera"}};
    ASSERT_TRUE(test_kit::keepTheCameraLibrary(files, Places{}).ok);
    ASSERT_TRUE(test_kit::listTheRunCopy(files, Places{}));
    theKitIsCopied(files);
    files.heldFolder = kRunCopy;
    theTestsRun(files);
    const auto back = test_kit::putTheCameraLibraryBack(files, Places{}, Run::this_);
    EXPECT_TRUE(back.ok) << back.message;
    EXPECT_NE(back.message.find("C:\\KIV-tests-kit-run could not be removed; remove the folder by "
                                "hand"),
              std::string::npos)
        << back.message;
    EXPECT_EQ(files.files[kLibrary], "camera");
}

// A place that was empty when a run began is in its record too: what a run cut off during its
// tests left there is its tests' library, or one put there since, and the next start moves it
// aside into the found folder, never deletes it, and never keeps it as the camera's own; that
// run leaves the place empty again.
TEST(CameraLibraryKeeperTest, WhatACutRunLeftAtAnEmptyPlaceIsMovedAsideNotKept) {
    FakeFiles files;
    ASSERT_TRUE(test_kit::keepTheCameraLibrary(files, Places{}).ok);
    EXPECT_EQ(files.files[kRecord], std::string(kLibrary) + "|\r\n" + kCamera + "|\r\n");
    theTestsRun(files);
    // Killed here. The next start:
    const auto next = test_kit::keepTheCameraLibrary(files, Places{});
    ASSERT_TRUE(next.ok) << next.message;
    EXPECT_NE(next.message.find("What was at C:\\KIV.dll is now "
                                "C:\\KIV-found-after-the-tests\\KIV-1.dll"),
              std::string::npos)
        << next.message;
    EXPECT_EQ(files.files["C:\\KIV-found-after-the-tests\\KIV-1.dll"], "stand-in");
    EXPECT_EQ(files.files["C:\\KIV-found-after-the-tests\\KIV-camera-1.dll"], "stand-in");
    EXPECT_TRUE(next.kept.empty()) << "a library of the tests' kept as the camera's";
    EXPECT_FALSE(files.exists("C:\\KIV-kept-by-the-tests-1.dll"));
    theTestsRun(files);
    ASSERT_TRUE(test_kit::putTheCameraLibraryBack(files, Places{}, Run::this_).ok);
    EXPECT_FALSE(files.exists(kLibrary));
    EXPECT_FALSE(files.exists(kCamera));
    EXPECT_FALSE(files.exists(kRecord));
}

// A runner cut off at any moment of its keeping or its putting back: the next start leaves the
// camera's library where it is, or puts it back, says nothing untrue of where it is, keeps what it
// finds in one folder, and runs; after that run everything is as it was before the first.
struct CutOffCase {
    const char* name;
    std::map<std::string, std::string> left;  // the files as the cut-off run left them
    const char* found;                        // what the next start finds at a place, or nullptr
};

void PrintTo(const CutOffCase& c, std::ostream* out) {
    *out << c.name;
}

class CameraLibraryKeeperCutOffTest : public testing::TestWithParam<CutOffCase> {};

constexpr const char* kKept1 = "C:\\KIV-kept-by-the-tests-1.dll";
constexpr const char* kKept2 = "C:\\KIV-camera-kept-by-the-tests-1.dll";
constexpr const char* kFoundFolder = "C:\\KIV-found-after-the-tests";
const std::string kBothKept =
    std::string(kLibrary) + "|" + kKept1 + "\r\n" + kCamera + "|" + kKept2 + "\r\n";

TEST_P(CameraLibraryKeeperCutOffTest, TheNextStartPutsItRightAndSaysOnlyWhatIsTrue) {
    const CutOffCase& c = GetParam();
    FakeFiles files;
    files.files = c.left;
    const auto next = test_kit::keepTheCameraLibrary(files, Places{});
    ASSERT_TRUE(next.ok) << next.message;
    // Every file the message names as the camera's is there.
    for (const char* kept : {kKept1, kKept2}) {
        if (next.message.find(std::string("still ") + kept) != std::string::npos) {
            EXPECT_TRUE(files.exists(kept)) << next.message;
        }
    }
    if (c.found != nullptr) {
        EXPECT_EQ(files.files[std::string(kFoundFolder) + "\\KIV-1.dll"], c.found) << next.message;
    } else {
        EXPECT_FALSE(files.exists(kFoundFolder)) << next.message;
    }
    theTestsRun(files);
    const auto back = test_kit::putTheCameraLibraryBack(files, Places{}, Run::this_);
    ASSERT_TRUE(back.ok) << back.message;
    files.files.erase(kFoundFolder);
    files.files.erase(std::string(kFoundFolder) + "\\KIV-1.dll");
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{
                               {kLibrary, "camera"}, {kCamera, "camera behind the recorder"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CameraLibraryKeeperCutOffTest,
    testing::Values(
        // The record was written, the first move never came: the library never left its place.
        CutOffCase{"BeforeTheFirstMove",
                   {{kLibrary, "camera"},
                    {kCamera, "camera behind the recorder"},
                    {kRecord, std::string(kLibrary) + "|" + kKept1 + "\r\n"}},
                   nullptr},
        CutOffCase{
            "BeforeTheSecondMove",
            {{kKept1, "camera"}, {kCamera, "camera behind the recorder"}, {kRecord, kBothKept}},
            nullptr},
        CutOffCase{"DuringTheTests",
                   {{kLibrary, "stand-in"},
                    {kKept1, "camera"},
                    {kKept2, "camera behind the recorder"},
                    {kRecord, kBothKept},
                    {kMark, "mark"}},
                   "stand-in"},
        // The first library was back, the second not yet.
        CutOffCase{"DuringThePutBack",
                   {{kLibrary, "camera"},
                    {kKept2, "camera behind the recorder"},
                    {kRecord, kBothKept},
                    {kMark, "mark"}},
                   nullptr}),
    [](const testing::TestParamInfo<CutOffCase>& info) { return info.param.name; });

struct RefusalCase {
    const char* name;
    std::map<std::string, std::string> before;
    std::set<std::string> held;
    std::set<std::string> refusedMoves;
    bool recordRefused;
    const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class CameraLibraryKeeperRefusalTest : public testing::TestWithParam<RefusalCase> {};

// Refused before the tests run: every library stays where it was, and the tests do not start.
TEST_P(CameraLibraryKeeperRefusalTest, NothingIsLost) {
    const RefusalCase& c = GetParam();
    FakeFiles files;
    files.files = c.before;
    files.held = c.held;
    files.refusedMoves = c.refusedMoves;
    files.recordRefused = c.recordRefused;
    const auto outcome = test_kit::keepTheCameraLibrary(files, Places{});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    EXPECT_EQ(files.files, c.before);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CameraLibraryKeeperRefusalTest,
    testing::Values(
        RefusalCase{"AFolderAtThePlace", {{kLibrary, "folder"}}, {}, {}, false, "is a folder"},
        RefusalCase{"TheLibraryInUse",
                    {{kLibrary, "camera"}},
                    {kLibrary},
                    {},
                    false,
                    "is in use by a running program"},
        RefusalCase{"TheSecondMoveFails",
                    {{kLibrary, "camera"}, {kCamera, "camera behind the recorder"}},
                    {},
                    {kCamera},
                    false,
                    "C:\\KIV-camera.dll could not be moved aside"},
        RefusalCase{"TheRecordCannotBeWritten",
                    {{kLibrary, "camera"}},
                    {},
                    {},
                    true,
                    "cannot be written, so it was not moved"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
