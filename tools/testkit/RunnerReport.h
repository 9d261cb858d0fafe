#pragma once

#include <windows.h>

#include <string>

// What run-tests says: in its window and, once the results folder is made, in report.txt there.
namespace test_kit {

inline constexpr wchar_t kReportName[] = L"report.txt";

void say(const std::string& text);

// From now on what is said goes into this file as well; the user sends it back with the rest,
// and a runner that asked for rights shows from it what the administrator's window reports.
void sayAlsoInto(const std::wstring& reportFile);

// What the report's first lines say of the machine.
std::string machineLines(bool libraryKept);

// What a file has had written to it since last asked, said here: a suite's log (--show-output),
// or the report of the administrator's runner. The file is opened once it is there.
class FileEcho {
  public:
    explicit FileEcho(std::wstring path);
    ~FileEcho();
    FileEcho(const FileEcho&) = delete;
    FileEcho& operator=(const FileEcho&) = delete;

    bool opened() const { return file_ != INVALID_HANDLE_VALUE; }
    void sayWhatIsNew();

  private:
    std::wstring path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace test_kit
