// The crash report's file, written while another thread holds the lock of the process heap, as
// a library that crashed inside the heap leaves it: the write allocates nothing, so it finishes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeapFreeFile.h"
#include "TestFiles.h"

namespace {

struct HeapHolder {
    HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

DWORD WINAPI holdTheHeap(void* parameter) {
    auto* holder = static_cast<HeapHolder*>(parameter);
    HeapLock(GetProcessHeap());
    SetEvent(holder->holding);
    WaitForSingleObject(holder->release, INFINITE);
    HeapUnlock(GetProcessHeap());
    return 0;
}

struct Write {
    const win32::HeapFreeFile* file;
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Set once the write is done: the thread's end itself gives memory back to the heap.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool wrote = false;
};

DWORD WINAPI writeTheFile(void* parameter) {
    auto* write = static_cast<Write*>(parameter);
    static const char kReport[] = "framedemo: C:\\KIV.dll crashed in CAM_DumpFrame.\r\n";
    SetEvent(write->ready);
    WaitForSingleObject(write->go, INFINITE);
    write->wrote = write->file->write(kReport, sizeof kReport - 1);
    SetEvent(write->done);
    return 0;
}

TEST(HeapFreeFile, IsWrittenWhileAnotherThreadHoldsTheHeap) {
    const std::string path = test_files::freshTempFile("kiv-heap-free-report");
    const win32::HeapFreeFile file(test_files::widePath(path).c_str());
    ASSERT_TRUE(file.usable());

    // The writer runs its own code before the heap is held: a thread's start takes memory of
    // the process heap. While the heap is held, this thread touches nothing that might.
    Write write = {&file};
    HANDLE writer = CreateThread(nullptr, 0, writeTheFile, &write, 0, nullptr);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(WaitForSingleObject(write.ready, 10000), WAIT_OBJECT_0);
    HeapHolder holder;
    HANDLE holderThread = CreateThread(nullptr, 0, holdTheHeap, &holder, 0, nullptr);
    ASSERT_NE(holderThread, nullptr);
    const DWORD held = WaitForSingleObject(holder.holding, 10000);
    SetEvent(write.go);
    const DWORD waited =
        held == WAIT_OBJECT_0 ? WaitForSingleObject(write.done, 10000) : WAIT_FAILED;
    SetEvent(holder.release);
    WaitForSingleObject(holderThread, INFINITE);
    WaitForSingleObject(writer, INFINITE);
    ASSERT_EQ(held, WAIT_OBJECT_0) << "the heap was not held";
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the write waited for the heap";
    EXPECT_TRUE(write.wrote);
    const std::vector<std::string> lines = test_files::readLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "framedemo: C:\\KIV.dll crashed in CAM_DumpFrame.");
    DeleteFileA(path.c_str());
    CloseHandle(writer);
    CloseHandle(holderThread);
}

// A second write makes the file anew, and a path too long for it leaves it unusable, writing
// nothing.
TEST(HeapFreeFile, MakesTheFileAnewAndRefusesAPathTooLong) {
    const std::string path = test_files::freshTempFile("kiv-heap-free-again");
    const win32::HeapFreeFile file(test_files::widePath(path).c_str());
    ASSERT_TRUE(file.write("first, and longer\r\n", 19));
    ASSERT_TRUE(file.write("second\r\n", 8));
    EXPECT_EQ(test_files::readLines(path), std::vector<std::string>{"second"});
    DeleteFileA(path.c_str());

    const std::wstring tooLong = L"C:\\" + std::wstring(2 * MAX_PATH, L'x');
    const win32::HeapFreeFile refused(tooLong.c_str());
    EXPECT_FALSE(refused.usable());
    EXPECT_FALSE(refused.write("x", 1));
}

}  // namespace
