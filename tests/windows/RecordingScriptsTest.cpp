// The package's record-on.cmd and record-off.cmd, run with cmd as a user runs them, from every
// state C:\KIV.dll and C:\KIV-camera.dll can be in, from folders of awkward names, and while a
// running program holds a library. The camera's library is a copy of the stand-in with a
// marker of its own, so that the test can tell it from any other file: it must never be lost,
// whatever the scripts are asked to do.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

constexpr const char* kLibrary = "C:\\KIV.dll";
constexpr const char* kCameraCopy = "C:\\KIV-camera.dll";
constexpr DWORD kScriptTimeoutMs = 60000;

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// What a file in C:\ is, as far as the test is concerned.
// A folder holds a file of its own, which must stay.
enum class Content { None, Camera, OtherCamera, CameraOfRecorderSize, Recorder, Folder };

const char* nameOf(Content content) {
    switch (content) {
        case Content::None:
            return "nothing";
        case Content::Camera:
            return "the camera's library";
        case Content::OtherCamera:
            return "another camera library";
        case Content::CameraOfRecorderSize:
            return "a camera library of the recording library's size";
        case Content::Recorder:
            return "the recording library";
        case Content::Folder:
            return "a folder";
    }
    return "?";
}

// The stand-in with a marker after its last section: still a library that loads, and a file
// of its own.
std::vector<unsigned char> cameraLibrary(const std::string& marker) {
    std::vector<unsigned char> bytes = fileBytes(test_files::buildFolder() + "\\KIV.dll");
    bytes.insert(bytes.end(), marker.begin(), marker.end());
    return bytes;
}

std::vector<unsigned char> bytesOf(Content content) {
    switch (content) {
        case Content::Camera:
            return cameraLibrary("the camera's own library");
        case Content::OtherCamera:
            return cameraLibrary("a camera library left from before");
        case Content::CameraOfRecorderSize: {
            // Not a library that loads: a file that only the bytes can tell from the recorder.
            std::vector<unsigned char> bytes = cameraLibrary("the camera's own library");
            bytes.resize(bytesOf(Content::Recorder).size());
            return bytes;
        }
        case Content::Recorder:
            return fileBytes(test_files::buildFolder() + "\\KIV_recorder.dll");
        case Content::None:
        case Content::Folder:
            break;
    }
    return {};
}

std::string fileInFolder(const char* folder) {
    return std::string(folder) + "\\notes.txt";
}

void removeAt(const char* path) {
    DeleteFileA(fileInFolder(path).c_str());
    RemoveDirectoryA(path);
    DeleteFileA(path);
}

void place(const char* path, Content content) {
    removeAt(path);
    if (content == Content::Folder) {
        CreateDirectoryA(path, nullptr);
        test_files::writeBytes(fileInFolder(path), {'k', 'e', 'e', 'p'});
    } else if (content != Content::None) {
        test_files::writeBytes(path, bytesOf(content));
    }
}

Content contentAt(const char* path) {
    if (!exists(path)) {
        return Content::None;
    }
    if (GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY) {
        return exists(fileInFolder(path).c_str()) ? Content::Folder : Content::None;
    }
    const std::vector<unsigned char> bytes = fileBytes(path);
    for (Content content : {Content::Camera, Content::OtherCamera, Content::CameraOfRecorderSize,
                            Content::Recorder}) {
        if (bytes == bytesOf(content)) {
            return content;
        }
    }
    ADD_FAILURE() << path << " holds a file of unknown content";
    return Content::None;
}

struct ScriptRun {
    std::string output;
    DWORD exitCode;
};

// Runs the script from the package's folder as a double-click does (`cmd /c ""PATH" "`), its
// output caught in a file and no key to press for its pause. Each run has a file of its own:
// under Wine the script's process may be seen to end while its handle on the last run's file
// is still being closed.
ScriptRun runScript(const std::string& folder, const std::string& script) {
    static int runs = 0;
    const std::string outputPath =
        test_files::freshTempFile("recording-script-" + std::to_string(++runs));
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(output, INVALID_HANDLE_VALUE) << outputPath;
    HANDLE noKeys = CreateFileA("NUL", GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = noKeys;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::string command = "cmd.exe /c \"\"" + folder + "\\" + script + ".cmd\" \"";
    PROCESS_INFORMATION process = {};
    ScriptRun run = {"", 0xFFFFFFFF};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &process)) {
        if (WaitForSingleObject(process.hProcess, kScriptTimeoutMs) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &run.exitCode);
        } else {
            TerminateProcess(process.hProcess, 1);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(noKeys);
    CloseHandle(output);
    const std::vector<unsigned char> bytes = fileBytes(outputPath);
    run.output.assign(bytes.begin(), bytes.end());
    DeleteFileA(outputPath.c_str());
    return run;
}

struct Step {
    const char* script;  // "record-on" or "record-off"
    const char* says;    // a part of what the script prints
    DWORD exitCode;
};

struct StateCase {
    const char* name;
    Content libraryBefore;
    Content cameraCopyBefore;
    std::vector<Step> steps;
    Content libraryAfter;
    Content cameraCopyAfter;
    // Where the unpacked package is; the build folder when none is named.
    const char* packageFolder = nullptr;
    // The library that a running program (the test itself) has loaded while the scripts run.
    const char* heldLibrary = nullptr;
    // A file of the unpacked package that another program holds open, sharing nothing, while
    // the scripts run: the recording library then cannot be copied.
    const char* lockedPackageFile = nullptr;
};

constexpr const char* kPackageFiles[] = {"record-on.cmd", "record-off.cmd", "recording.exe",
                                         "KIV_recorder.dll"};

// The package's files unpacked into a folder, made with its parents; the folders made are
// listed deepest first, for removal.
std::vector<std::string> unpackPackageInto(const std::string& folder) {
    std::vector<std::string> made;
    for (size_t separator = folder.find('\\', 3);; separator = folder.find('\\', separator + 1)) {
        const std::string part = folder.substr(0, separator);
        if (CreateDirectoryA(part.c_str(), nullptr)) {
            made.insert(made.begin(), part);
        }
        if (separator == std::string::npos) {
            break;
        }
    }
    for (const char* file : kPackageFiles) {
        EXPECT_TRUE(CopyFileA((test_files::buildFolder() + "\\" + file).c_str(),
                              (folder + "\\" + file).c_str(), FALSE))
            << folder << "\\" << file;
    }
    return made;
}

void removePackage(const std::string& folder, const std::vector<std::string>& madeFolders) {
    for (const char* file : kPackageFiles) {
        DeleteFileA((folder + "\\" + file).c_str());
    }
    for (const std::string& made : madeFolders) {
        RemoveDirectoryA(made.c_str());
    }
}

// The names of the files in C:\ that the rights check may make.
std::set<std::string> rightsProbeFiles() {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("C:\\KIV-record-rights*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            names.insert(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    return names;
}

void PrintTo(const StateCase& c, std::ostream* out) {
    *out << c.name;
}

// Probe files that an interrupted run of the scripts may have left: the name used before, and
// one of the names the check picks from now. A user without the rights could still write them.
constexpr const char* kStaleProbes[] = {"C:\\KIV-record-rights.tmp",
                                        "C:\\KIV-record-rights-1-1.tmp"};

class RecordingScriptsTest : public testing::TestWithParam<StateCase> {
  protected:
    void SetUp() override { ASSERT_EQ(test_files::whyTheCameraLibraryIsNotTheTests(), ""); }
    void TearDown() override {
        if (!test_files::whyTheCameraLibraryIsNotTheTests().empty()) {
            return;
        }
        for (const char* stale : kStaleProbes) {
            DeleteFileA(stale);
        }
        // The other tests expect the stand-in at C:\KIV.dll and nothing beside it.
        removeAt(kCameraCopy);
        removeAt(kLibrary);
        CopyFileA((test_files::buildFolder() + "\\KIV.dll").c_str(), kLibrary, FALSE);
    }
};

constexpr const char* kOn = "Recording is on.";
constexpr const char* kAlreadyOn = "Recording is already on";
constexpr const char* kOff = "Recording is off. The camera's library is back at C:\\KIV.dll.";
constexpr const char* kAlreadyOff = "Recording is already off";
constexpr const char* kNothingToPutBack = "there is nothing";
constexpr const char* kUnchanged = "Nothing was changed.";
constexpr const char* kInUse =
    "is in use by a running program. Close framedemo, lampdemo and every other";
const std::vector<unsigned char> kStaleProbeBytes = {'l', 'e', 'f', 't'};

TEST_P(RecordingScriptsTest, TheCamerasLibraryIsNeverLost) {
    const StateCase& c = GetParam();
    place(kLibrary, c.libraryBefore);
    place(kCameraCopy, c.cameraCopyBefore);
    const std::set<std::string> probesBefore = rightsProbeFiles();
    const std::string folder = c.packageFolder ? c.packageFolder : test_files::buildFolder();
    const std::vector<std::string> madeFolders =
        c.packageFolder ? unpackPackageInto(folder) : std::vector<std::string>{};
    HMODULE held = c.heldLibrary ? LoadLibraryA(c.heldLibrary) : nullptr;
    if (c.heldLibrary) {
        ASSERT_NE(held, nullptr) << c.heldLibrary << ": error " << GetLastError();
    }
    HANDLE locked = INVALID_HANDLE_VALUE;
    if (c.lockedPackageFile) {
        const std::string path = folder + "\\" + c.lockedPackageFile;
        locked = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(locked, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
    }
    for (const Step& step : c.steps) {
        SCOPED_TRACE(step.script);
        const ScriptRun run = runScript(folder, step.script);
        EXPECT_NE(run.output.find(step.says), std::string::npos) << run.output;
        EXPECT_EQ(run.exitCode, step.exitCode) << run.output;
        // The check for the rights to write in C:\ tries it, and leaves nothing behind.
        EXPECT_EQ(rightsProbeFiles(), probesBefore);
        // Every refusal says it changed nothing.
        if (step.exitCode != 0) {
            EXPECT_NE(run.output.find(kUnchanged), std::string::npos) << run.output;
        }
    }
    if (held) {
        FreeLibrary(held);
    }
    if (locked != INVALID_HANDLE_VALUE) {
        CloseHandle(locked);
    }
    if (c.packageFolder) {
        removePackage(folder, madeFolders);
    }
    EXPECT_EQ(contentAt(kLibrary), c.libraryAfter)
        << "C:\\KIV.dll holds " << nameOf(contentAt(kLibrary));
    EXPECT_EQ(contentAt(kCameraCopy), c.cameraCopyAfter)
        << "C:\\KIV-camera.dll holds " << nameOf(contentAt(kCameraCopy));
}

// Probe files left by an interrupted run are neither taken for the rights nor touched.
TEST_F(RecordingScriptsTest, StaleRightsProbesAreLeftAlone) {
    place(kLibrary, Content::Camera);
    place(kCameraCopy, Content::None);
    for (const char* stale : kStaleProbes) {
        test_files::writeBytes(stale, kStaleProbeBytes);
    }
    for (const char* script : {"record-on", "record-off"}) {
        SCOPED_TRACE(script);
        const ScriptRun run = runScript(test_files::buildFolder(), script);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        EXPECT_EQ(run.output.find("denied"), std::string::npos) << run.output;
        EXPECT_EQ(rightsProbeFiles(),
                  (std::set<std::string>{"KIV-record-rights-1-1.tmp", "KIV-record-rights.tmp"}));
    }
    for (const char* stale : kStaleProbes) {
        EXPECT_EQ(fileBytes(stale), kStaleProbeBytes) << stale;
    }
    EXPECT_EQ(contentAt(kLibrary), Content::Camera);
    EXPECT_EQ(contentAt(kCameraCopy), Content::None);
}

using C = Content;

INSTANTIATE_TEST_SUITE_P(
    States, RecordingScriptsTest,
    testing::Values(
        StateCase{
            "FreshInstall", C::Camera, C::None, {{"record-on", kOn, 0}}, C::Recorder, C::Camera},
        StateCase{"OnTwiceThenOffTwice",
                  C::Camera,
                  C::None,
                  {{"record-on", kOn, 0},
                   {"record-on", kAlreadyOn, 0},
                   {"record-off", kOff, 0},
                   {"record-off", kAlreadyOff, 0}},
                  C::Camera,
                  C::None},
        StateCase{"OffWhileRecordingIsOff",
                  C::Camera,
                  C::None,
                  {{"record-off", kAlreadyOff, 0}},
                  C::Camera,
                  C::None},
        StateCase{
            "LibraryMissing",
            C::None,
            C::None,
            {{"record-on", "C:\\KIV.dll is missing", 1}, {"record-off", kNothingToPutBack, 1}},
            C::None,
            C::None},
        StateCase{
            "StrayCameraCopy",
            C::Camera,
            C::OtherCamera,
            {{"record-on", "C:\\KIV-camera.dll already exists", 1}, {"record-off", kAlreadyOff, 0}},
            C::Camera,
            C::OtherCamera},
        StateCase{"RecorderWithNothingToPutBack",
                  C::Recorder,
                  C::None,
                  {{"record-off", kNothingToPutBack, 1}},
                  C::Recorder,
                  C::None},
        // Anything but a file at C:\KIV.dll is refused, and nothing moves.
        StateCase{"FolderAtTheLibrarysPlace",
                  C::Folder,
                  C::None,
                  {{"record-on", "C:\\KIV.dll is a folder, not a library", 1},
                   {"record-off", "C:\\KIV.dll is a folder, not a library", 1}},
                  C::Folder,
                  C::None},
        // Recording is on, and C:\KIV.dll went: record-on says where the camera's library is
        // and that record-off puts it back.
        StateCase{"RecordingOnAndTheRecorderGone",
                  C::None,
                  C::Camera,
                  {{"record-on", "Run record-off.cmd: it puts the camera's library back", 1},
                   {"record-off", kOff, 0}},
                  C::Camera,
                  C::None},
        // The recording library was deleted by hand: the camera's library goes back.
        StateCase{"RecorderDeletedByHand",
                  C::None,
                  C::Camera,
                  {{"record-off", kOff, 0}},
                  C::Camera,
                  C::None},
        // A file of the recording library's size is not taken for it: the bytes decide.
        StateCase{"CameraLibraryOfTheRecordersSize",
                  C::CameraOfRecorderSize,
                  C::None,
                  {{"record-off", kAlreadyOff, 0}, {"record-on", kOn, 0}, {"record-off", kOff, 0}},
                  C::CameraOfRecorderSize,
                  C::None},
        // The package unpacked where users have it: their folder names may hold any character.
        StateCase{"PackageInAFolderWithAnApostrophe",
                  C::Camera,
                  C::None,
                  {{"record-on", kOn, 0}, {"record-off", kOff, 0}},
                  C::Camera,
                  C::None,
                  "C:\\users\\O'Brien\\Downloads\\camera-demos"},
        StateCase{"PackageInAFolderWithSpaces",
                  C::Camera,
                  C::None,
                  {{"record-on", kOn, 0}, {"record-off", kOff, 0}},
                  C::Camera,
                  C::None,
                  "C:\\users\\Public\\Camera Demos 1.00 (x86) & more"},
        // A running program has the library loaded: nothing moves until it is closed.
        StateCase{"CameraLibraryInUse",
                  C::Camera,
                  C::None,
                  {{"record-on", kInUse, 1}},
                  C::Camera,
                  C::None,
                  nullptr,
                  kLibrary},
        // The camera's library was moved aside and the recording library cannot be copied: the
        // script puts the camera's library back, and says so only once it is back.
        StateCase{"RecorderCannotBeCopied",
                  C::Camera,
                  C::None,
                  {{"record-on",
                    "The recording library could not be copied to C:\\KIV.dll. The camera's "
                    "library is back at\r\nC:\\KIV.dll",
                    1}},
                  C::Camera,
                  C::None,
                  "C:\\users\\Public\\camera-demos-locked",
                  nullptr,
                  "KIV_recorder.dll"},
        // Where nothing would move, the state is said as it is.
        StateCase{"RecordingLibraryInUse",
                  C::Recorder,
                  C::Camera,
                  {{"record-on", kAlreadyOn, 0}, {"record-off", kInUse, 1}},
                  C::Recorder,
                  C::Camera,
                  nullptr,
                  kLibrary}),
    [](const testing::TestParamInfo<StateCase>& info) { return info.param.name; });

}  // namespace
