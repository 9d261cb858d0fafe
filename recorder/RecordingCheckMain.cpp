// recording_check CALLS.LOG: reads a recording's call log as the replay will, and prints what
// run.sh needs for its verdict, one line each:
//   ok CALLS PINGS DUMPS LIGHTS LONGEST-MS ENDED-INSIDE ENDING LAST-LINE EXCEPTION NUL-TAIL
//   dump LINE NAME                      for each dump the log names as saved
//   unsaved LINE                        for each dump that was not saved or whose line is cut
//   exception WORDS                     the words for the recorded exception, if any
// or one of
//   bad LINE TEXT                       line LINE is no call line
//   order LINE                          line LINE is out of order
//   empty                               the log holds no calls
//   large BYTES                         far more than a session records
//   unreadable REASON
// ENDED-INSIDE and EXCEPTION are "-" when there is none. Exit code 0 for "ok", 1 otherwise.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "CrashReport.h"
#include "RecordedSession.h"

namespace {

const char* endingName(recording::Ending ending) {
    switch (ending) {
        case recording::Ending::whole:
            return "whole";
        case recording::Ending::cut:
            return "cut";
        case recording::Ending::stopped:
            return "stopped";
        case recording::Ending::insideACall:
            return "inside";
        case recording::Ending::threadCrashed:
            return "thread";
        case recording::Ending::libraryExited:
            return "exited";
    }
    return "cut";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: recording_check CALLS.LOG\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
    if (!file) {
        std::printf("unreadable %s\n", std::strerror(errno));
        return 1;
    }
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > recording::kLargestCallLogBytes) {
        std::printf("large %lld\n", static_cast<long long>(size));
        return 1;
    }
    std::string log(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(log.data(), size)) {
        std::printf("unreadable %s\n", std::strerror(errno));
        return 1;
    }
    const recording::RecordedSession session = recording::readRecordedSession(log);
    switch (session.problem) {
        case recording::Problem::notACallLine:
            std::printf("bad %zu %s\n", session.problemLine, session.problemText.c_str());
            return 1;
        case recording::Problem::outOfOrder:
            std::printf("order %zu\n", session.problemLine);
            return 1;
        case recording::Problem::noCalls:
            std::printf("empty\n");
            return 1;
        case recording::Problem::none:
            break;
    }
    char code[16] = "-";
    if (session.exception) {
        std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(session.exception->code));
    } else if (session.exitCode) {
        std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(*session.exitCode));
    }
    std::printf("ok %zu %zu %zu %zu %u %s %s %zu %s %s\n", session.calls.size(), session.pings,
                session.dumps, session.lights, static_cast<unsigned>(session.longestMilliseconds),
                session.endedInside.empty() ? "-" : session.endedInside.c_str(),
                session.ending == recording::Ending::cut && session.lastLineCut
                    ? "cut-writing"
                    : endingName(session.ending),
                session.lastLine, code, session.nulTail ? "nul" : "-");
    for (const recording::RecordedCall& call : session.calls) {
        if (call.dump == recording::DumpKept::saved) {
            std::printf("dump %zu %s\n", call.line, call.dumpName.c_str());
        } else if (call.dump == recording::DumpKept::notSaved ||
                   call.dump == recording::DumpKept::unsaid) {
            std::printf("unsaved %zu\n", call.line);
        }
    }
    if (session.exception) {
        const char* words = camera::exceptionName(session.exception->code);
        std::printf("exception %s\n",
                    words != nullptr ? words : "of a kind this program does not name");
    }
    return 0;
}
