// What record-on and record-off do to the files, on a set of files of the test's own, where any
// step can be made to fail: the camera's library is never lost, and nothing is said to be done
// that was not.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "RecordingSwitch.h"

namespace {

using recording_switch::Action;
using recording_switch::Files;
using recording_switch::Places;
using recording_switch::switchRecording;

// The test passes these three paths to the switch as its Places. FakeFiles also compares a move's
// target with this one to tell a move back from a first move.
constexpr const char* kLibrary = "C:\\KIV.dll";
constexpr const char* kCamera = "C:\\KIV-camera.dll";
constexpr const char* kRecorder = "D:\\package\\KIV_recorder.dll";

// Files by path, each holding a name for its content; "folder" for a folder.
class FakeFiles : public Files {
  public:
    // The tests compare this whole map with the expected one, so an entry added by a mere query
    // would show up as a change to the files.
    std::map<std::string, std::string> files;
    // Only inUse reads this; move, copy and remove go ahead on a held path. A switch that did not
    // ask first would change the files, and the held cases would then fail on their after map.
    std::set<std::string> held;
    // The steps the system refuses, by kind: "move", "copy", "remove", "move back".
    std::set<std::string> refusing;
    // A copy that leaves part of a file behind before it fails, as a full disk does.
    bool copyLeavesAPart = false;

    bool exists(const std::string& path) override { return files.count(path) != 0; }
    // Existence is asked first because operator[] would add an empty entry for a missing path,
    // which exists would then report as a file.
    bool isFolder(const std::string& path) override {
        return exists(path) && files[path] == "folder";
    }
    // The second argument is ignored: the content "recorder" is the one match, so "camera",
    // "other", "part" and "folder" all read as not being the recorder.
    bool holds(const std::string& path, const std::string&) override {
        return exists(path) && files[path] == "recorder";
    }
    bool inUse(const std::string& path) override { return held.count(path) != 0; }
    // Refuses a missing source and an occupied target, so a move never overwrites a file. The
    // target decides the kind: a move to kLibrary is a "move back", one to anywhere else a "move".
    // Refusing just "move back" therefore lets the camera's library go to kCamera and then holds
    // it there.
    bool move(const std::string& from, const std::string& to) override {
        const bool back = to == kLibrary;
        if (refusing.count(back ? "move back" : "move") || !exists(from) || exists(to)) {
            return false;
        }
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    // With copyLeavesAPart set, a refused copy still puts "part" at the target. The target is then
    // occupied, and a later move to it fails until remove has cleared it.
    bool copy(const std::string& from, const std::string& to) override {
        if (refusing.count("copy") || !exists(from) || exists(to)) {
            if (copyLeavesAPart) {
                files[to] = "part";
            }
            return false;
        }
        files[to] = files[from];
        return true;
    }
    // Also false for a path with no file, since erase then counts 0.
    bool remove(const std::string& path) override {
        if (refusing.count("remove")) {
            return false;
        }
        return files.erase(path) != 0;
    }
    // The switch makes no folder and keeps no file of its own.
    bool removeFolder(const std::string&) override { return false; }
    bool makeFolder(const std::string&) override { return false; }
    bool read(const std::string&, std::string&) override { return false; }
    bool write(const std::string&, const std::string&) override { return false; }
};

// One row of the table: the files at the start, what goes wrong, and the exit code, message and
// files expected afterwards. The recorder's own file at kRecorder is in neither map, because the
// test adds it and takes it out itself. The text in says need only occur somewhere in the message,
// but must match it exactly there, line breaks included.
struct SwitchCase {
    const char* name;
    Action action;
    std::map<std::string, std::string> before;
    std::set<std::string> refusing;
    bool copyLeavesAPart;
    std::set<std::string> held;
    int exitCode;
    const char* says;
    std::map<std::string, std::string> after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordingSwitchTest : public testing::TestWithParam<SwitchCase> {};

// Runs one switch on a fresh FakeFiles and checks the outcome in two ways: against the row's own
// expectations, and against two rules that apply to every row. The rules would still catch a lost
// library or a false message if a row's after map were itself written wrongly.
TEST_P(RecordingSwitchTest, TheCamerasLibraryIsNeverLost) {
    const SwitchCase& c = GetParam();
    FakeFiles files;
    files.files = c.before;
    // Present at the start of each case, so a copy from it fails because of refusing or an
    // occupied target, not for want of a recorder.
    files.files[kRecorder] = "recorder";
    files.refusing = c.refusing;
    files.copyLeavesAPart = c.copyLeavesAPart;
    files.held = c.held;
    const auto outcome = switchRecording(c.action, files, Places{kLibrary, kCamera, kRecorder});
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.message;
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
    // Taken out before the comparison, as the after maps do not list it.
    files.files.erase(kRecorder);
    EXPECT_EQ(files.files, c.after);
    // The camera's library is somewhere, whole, in every case.
    bool cameraKept = false;
    // Goes by content and not by path, so the library counts as kept at kLibrary as well as at
    // kCamera, while a "part" does not count.
    for (const auto& [path, content] : files.files) {
        cameraKept = cameraKept || content == "camera";
    }
    // A case that starts without "camera" content has nothing to lose and passes here:
    // OnWhenTheRecorderStandsAlone starts with "recorder" alone, OnWithNoLibrary with no files.
    EXPECT_TRUE(cameraKept || c.before.empty() ||
                std::none_of(c.before.begin(), c.before.end(),
                             [](const auto& file) { return file.second == "camera"; }));
    // A refusal says that nothing changed only where nothing did.
    if (outcome.message.find("Nothing was changed") != std::string::npos) {
        // In OnWhenTheCopyFails, for example, the message makes this claim, so the files must have
        // ended exactly as kOff again.
        EXPECT_EQ(files.files, c.before);
    }
}

using Map = std::map<std::string, std::string>;
// The two settled states: when off, the camera's library is in its own place; when on, the
// recorder is there and the camera's library is at kCamera.
const Map kOff = {{kLibrary, "camera"}};
const Map kOn = {{kLibrary, "recorder"}, {kCamera, "camera"}};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The failure rows show where a switch stops. With "copy" and "remove" refused
// and a part left behind, the camera's library is at kCamera, "part" stays at kLibrary, and that
// occupied path bars the move back. In OffWhenTheMoveBackFails the recorder is already removed
// when the move is refused, so only kCamera is left.
INSTANTIATE_TEST_SUITE_P(
    States, RecordingSwitchTest,
    testing::Values(
        SwitchCase{"On", Action::on, kOff, {}, false, {}, 0, "Recording is on.", kOn},
        SwitchCase{"Off", Action::off, kOn, {}, false, {}, 0, "Recording is off.", kOff},
        SwitchCase{"OnWhenOn", Action::on, kOn, {}, false, {}, 0, "already on", kOn},
        // The recorder with no camera's library behind it: on is not on, whatever C:\KIV.dll is.
        SwitchCase{"OnWhenTheRecorderStandsAlone",
                   Action::on,
                   {{kLibrary, "recorder"}},
                   {},
                   false,
                   {},
                   1,
                   "the camera's library is not at",
                   {{kLibrary, "recorder"}}},
        SwitchCase{"OffWhenOff", Action::off, kOff, {}, false, {}, 0, "already off", kOff},
        SwitchCase{"OnWithAStrayCopy",
                   Action::on,
                   {{kLibrary, "camera"}, {kCamera, "other"}},
                   {},
                   false,
                   {},
                   1,
                   "already exists",
                   {{kLibrary, "camera"}, {kCamera, "other"}}},
        SwitchCase{"OnWithAFolder",
                   Action::on,
                   {{kLibrary, "folder"}},
                   {},
                   false,
                   {},
                   1,
                   "is a folder",
                   {{kLibrary, "folder"}}},
        SwitchCase{"OnWhileHeld", Action::on, kOff, {}, false, {kLibrary}, 1, "is in use", kOff},
        SwitchCase{"OffWhileHeld", Action::off, kOn, {}, false, {kLibrary}, 1, "is in use", kOn},
        SwitchCase{"OnWhenTheMoveFails",
                   Action::on,
                   kOff,
                   {"move"},
                   false,
                   {},
                   1,
                   "could not be moved to C:\\KIV-camera.dll",
                   kOff},
        SwitchCase{"OnWhenTheCopyFails",
                   Action::on,
                   kOff,
                   {"copy"},
                   false,
                   {},
                   1,
                   "The camera's library is back at\r\nC:\\KIV.dll. Nothing was changed.",
                   kOff},
        SwitchCase{"OnWhenTheCopyLeavesAPart",
                   Action::on,
                   kOff,
                   {"copy"},
                   true,
                   {},
                   1,
                   "The camera's library is back at",
                   kOff},
        // Neither the part nor the move back goes: the camera's library is said to be where it
        // is, and not said to be back.
        SwitchCase{"OnWhenTheCopyAndTheMoveBackFail",
                   Action::on,
                   kOff,
                   {"copy", "move back"},
                   false,
                   {},
                   1,
                   "could\r\nnot be moved back: it is still C:\\KIV-camera.dll",
                   {{kCamera, "camera"}}},
        SwitchCase{"OnWhenThePartCannotBeRemoved",
                   Action::on,
                   kOff,
                   {"copy", "remove"},
                   true,
                   {},
                   1,
                   "it is still C:\\KIV-camera.dll",
                   {{kLibrary, "part"}, {kCamera, "camera"}}},
        SwitchCase{"OffWhenTheRemoveFails",
                   Action::off,
                   kOn,
                   {"remove"},
                   false,
                   {},
                   1,
                   "could not be removed. Nothing was changed.",
                   kOn},
        SwitchCase{"OffWhenTheMoveBackFails",
                   Action::off,
                   kOn,
                   {"move back"},
                   false,
                   {},
                   1,
                   "could not be moved back to C:\\KIV.dll",
                   {{kCamera, "camera"}}},
        SwitchCase{"OffWithTheRecorderGone",
                   Action::off,
                   {{kCamera, "camera"}},
                   {},
                   false,
                   {},
                   0,
                   "Recording is off.",
                   kOff},
        SwitchCase{"OffWithNothingToPutBack",
                   Action::off,
                   {{kLibrary, "recorder"}},
                   {},
                   false,
                   {},
                   1,
                   "there is nothing",
                   {{kLibrary, "recorder"}}},
        SwitchCase{
            "OnWithNoLibrary", Action::on, {}, {}, false, {}, 1, "C:\\KIV.dll is missing", {}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
