#include "ProgramFixture.h"

#include "TestFiles.h"

#include <algorithm>

namespace {

constexpr const char* kInstalledLibrary = "C:\\KIV.dll";

}  // namespace

void ProgramFixture::SetUp() {
    installCameraLibrary("KIV.dll");
    logPath = test_files::freshTempFile("kiv-calls");
}

void ProgramFixture::TearDown() {
    program.reset();
    for (const std::string& path : filesToRemove) {
        DeleteFileA(path.c_str());
    }
    DeleteFileA(logPath.c_str());
}

void ProgramFixture::installCameraLibrary(const std::string& fileName) {
    DeleteFileA(kInstalledLibrary);
    RemoveDirectoryA(kInstalledLibrary);  // left by a test of a folder in the library's place
    if (!fileName.empty()) {
        const std::string source = test_files::buildFolder() + "\\" + fileName;
        ASSERT_TRUE(CopyFileA(source.c_str(), kInstalledLibrary, FALSE)) << source;
    }
}

driver::RunningProgram& ProgramFixture::start(const std::string& programName,
                                              driver::Environment settings) {
    settings.emplace_back("KIV_LOG", logPath);
    program = std::make_unique<driver::RunningProgram>(
        test_files::buildFolder() + "\\" + programName, settings);
    return *program;
}

std::vector<ProgramFixture::LoggedCall> ProgramFixture::loggedCalls() const {
    std::vector<LoggedCall> calls;
    for (const std::string& line : test_files::readLines(logPath)) {
        const std::size_t space = line.find(' ');
        calls.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
    }
    return calls;
}

std::vector<std::string> ProgramFixture::loggedCallTexts() const {
    std::vector<std::string> texts;
    for (const LoggedCall& call : loggedCalls()) {
        texts.push_back(call.call);
    }
    return texts;
}

std::string ProgramFixture::firstLoggedCall() const {
    const std::vector<std::string> calls = loggedCallTexts();
    return calls.empty() ? "(no call logged)" : calls.front();
}

std::string ProgramFixture::lastLoggedCall() const {
    const std::vector<std::string> calls = loggedCallTexts();
    return calls.empty() ? "(no call logged)" : calls.back();
}

void ProgramFixture::closeCleanly() {
    EXPECT_EQ(program->close(kExitTimeoutMs), std::optional<DWORD>(0));
    const std::vector<std::string> calls = loggedCallTexts();
    ASSERT_FALSE(calls.empty());
    const auto isClose = [](const std::string& call) {
        return call.rfind("CAM_ClosePort", 0) == 0;
    };
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), isClose), 1);
    EXPECT_TRUE(isClose(calls.back())) << calls.back();
}

std::string ProgramFixture::frameFile(const std::vector<unsigned char>& bytes) {
    const std::string path =
        test_files::freshTempFile("kiv-frame-" + std::to_string(filesToRemove.size()));
    test_files::writeBytes(path, bytes);
    filesToRemove.push_back(path);
    return path;
}
