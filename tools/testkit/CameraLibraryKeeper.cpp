#include "CameraLibraryKeeper.h"

#include <sstream>

namespace test_kit {
namespace {

// The record: a line "PLACE|KEPT-AT" for each library moved aside, "PLACE|" for a place that
// was empty (what a run's tests leave there is theirs), and "kit copy|FOLDER" and
// "suites' temporary folder|FOLDER" for the folders the run makes.
constexpr char kRunCopyEntry[] = "kit copy";
constexpr char kSuitesTempEntry[] = "suites' temporary folder";

// The record: a line "PLACE|KEPT-AT" for each library moved aside.
struct Kept {
    std::string place;
    std::string keptAt;
};

// A record that cannot be read gives the same empty list as one with no entries.
std::vector<Kept> readRecord(Files& files, const Places& places) {
    std::vector<Kept> kept;
    std::string text;
    if (!files.read(places.record, text)) {
        return kept;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // recordText ends lines with CR LF and getline removes only the LF. A CR left behind would
        // become part of keptAt and name a file that is not there.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Splits at the first bar, a character Windows does not allow in file names. Lines without
        // one are skipped.
        const std::size_t bar = line.find('|');
        if (bar != std::string::npos) {
            kept.push_back({line.substr(0, bar), line.substr(bar + 1)});
        }
    }
    return kept;
}

std::string recordText(const std::vector<Kept>& kept) {
    std::string text;
    for (const Kept& entry : kept) {
        text += entry.place + "|" + entry.keptAt + "\r\n";
    }
    return text;
}

// A name of the kit's own beside a place, that no file has yet: "C:\KIV-kept-by-the-tests-1.dll".
std::string freeName(Files& files, const std::string& place, const std::string& what) {
    // Cuts the extension, so "C:\KIV.dll" gives the stem "C:\KIV". If the name ending in -1 is
    // taken, -2 is tried, and so on.
    const std::string stem = place.substr(0, place.rfind('.'));
    for (unsigned number = 1;; ++number) {
        const std::string name = stem + "-" + what + "-" + std::to_string(number) + ".dll";
        if (!files.exists(name)) {
            return name;
        }
    }
}

// A free name in the folder of what was found after a run that was cut off:
// "C:\KIV-found-after-the-tests\KIV-1.dll"; "" when the folder cannot be made.
std::string foundName(Files& files, const Places& places, const std::string& place) {
    if (!files.makeFolder(places.found)) {
        return {};
    }
    const std::size_t slash = place.rfind('\\');
    const std::string file = slash == std::string::npos ? place : place.substr(slash + 1);
    const std::string stem = file.substr(0, file.rfind('.'));
    for (unsigned number = 1;; ++number) {
        const std::string name = places.found + "\\" + stem + "-" + std::to_string(number) + ".dll";
        if (!files.exists(name)) {
            return name;
        }
    }
}

// Undoes the moves made so far, before any test ran: nothing at a place is the tests' yet, so
// nothing is removed.
std::string rollBack(Files& files, const Places& places, const std::vector<Kept>& kept) {
    std::string message;
    bool allBack = true;
    for (const Kept& entry : kept) {
        if (entry.keptAt.empty()) {
            continue;  // the place was empty, and nothing of the tests' is there yet
        }
        files.move(entry.keptAt, entry.place);
        if (!files.exists(entry.place) || files.exists(entry.keptAt)) {
            message += "Your " + entry.place + " could not be put back: it is still " +
                       entry.keptAt + ". Move it back by hand.\r\n";
            allBack = false;
        }
    }
    if (allBack) {
        files.remove(places.record);
    }
    return message;
}

// Removes the run's folders that the record lists; what to say of them.
std::string removeTheRunFolders(Files& files, const std::vector<Kept>& kept, Run run) {
    std::string message;
    for (const Kept& entry : kept) {
        const bool copy = entry.place == kRunCopyEntry;
        if ((!copy && entry.place != kSuitesTempEntry) || !files.exists(entry.keptAt)) {
            continue;
        }
        const std::string what = copy ? "The copy of the kit" : "The temporary folder of the tests";
        if (!files.removeFolder(entry.keptAt)) {
            message += what + " at " + entry.keptAt +
                       " could not be removed; remove the folder by hand.\r\n";
        } else if (run == Run::anEarlierOne) {
            message += what + (copy ? " that it ran from, " : " it ran with, ") + entry.keptAt +
                       ", is removed.\r\n";
        }
    }
    return message;
}

}  // namespace

bool listTheRunFolder(Files& files, const Places& places, RunFolder kind, const std::string& path) {
    std::vector<Kept> kept = readRecord(files, places);
    kept.push_back({kind == RunFolder::kitCopy ? kRunCopyEntry : kSuitesTempEntry, path});
    return files.write(places.record, recordText(kept));
}

Outcome putTheCameraLibraryBack(Files& files, const Places& places, Run run) {
    const std::vector<Kept> kept = readRecord(files, places);
    // The suites that ran from the copy have ended, their job with them.
    std::string message = removeTheRunFolders(files, kept, run);
    bool allBack = true;
    for (const std::string& place : places.libraries) {
        const Kept* entry = nullptr;
        for (const Kept& candidate : kept) {
            if (candidate.place == place) {
                entry = &candidate;
            }
        }
        // The place was empty when the run began: whatever is there now is its tests'.
        const bool wasEmpty = entry != nullptr && entry->keptAt.empty();
        if (entry != nullptr && !wasEmpty && !files.exists(entry->keptAt)) {
            // Cut off between the record and the move: nothing of the place was moved.
            if (run == Run::anEarlierOne) {
                continue;
            }
            entry = nullptr;
        }
        if (files.exists(place) && !files.isFolder(place)) {
            if (run == Run::this_) {
                // This run's tests put it there: the place's own library is kept, or there was
                // none.
                if (!files.remove(place)) {
                    message += place +
                               " holds a library of the tests' that cannot be removed (a "
                               "program still has it loaded?)";
                    message +=
                        entry != nullptr ? "; yours stays at " + entry->keptAt + ".\r\n" : ".\r\n";
                    allBack = false;
                    continue;
                }
            } else if (entry != nullptr) {
                const std::string aside = foundName(files, places, place);
                if (!aside.empty()) {
                    files.move(place, aside);
                }
                if (aside.empty() || files.exists(place)) {
                    message += wasEmpty ? place +
                                              " holds a library that the cut run's tests "
                                              "left, and it could not be moved aside.\r\n"
                                        : place + " is taken, so yours stays at " + entry->keptAt +
                                              ". Move it back by hand.\r\n";
                    allBack = false;
                    continue;
                }
                message += "What was at " + place + " is now " + aside +
                           " (a library of the tests', or one put there since).\r\n";
            }
        }
        if (entry == nullptr || wasEmpty) {
            continue;
        }
        files.move(entry->keptAt, place);
        if (!files.exists(place) || files.exists(entry->keptAt)) {
            message += "Your " + place + " could not be put back: it is still " + entry->keptAt +
                       ". Move it back by hand.\r\n";
            allBack = false;
        } else {
            message += "Your " + place + " is back.\r\n";
        }
    }
    if (allBack) {
        files.remove(places.mark);
        files.remove(places.record);
    }
    return {allBack, message};
}

Outcome keepTheCameraLibrary(Files& files, const Places& places) {
    std::string message;
    if (files.exists(places.record)) {
        // A run that was cut off (a power cut, Task Manager) left its record: that run's kept
        // library goes back first.
        const Outcome back = putTheCameraLibraryBack(files, places, Run::anEarlierOne);
        message +=
            "An earlier run of the tests was cut off before it put the camera's library "
            "back; it is done now.\r\n" +
            back.message;
        if (!back.ok) {
            return {false, message + "Nothing else was changed.\r\n"};
        }
    }
    for (const std::string& place : places.libraries) {
        if (files.isFolder(place)) {
            return {false, message + place +
                               " is a folder; the tests need that place. Move the folder away, "
                               "then run the tests again. Nothing was changed.\r\n"};
        }
        if (files.exists(place) && files.inUse(place)) {
            return {false, message + place +
                               " is in use by a running program. Close framedemo, lampdemo and "
                               "every other program that uses the camera, then run the tests "
                               "again. Nothing was changed.\r\n"};
        }
    }
    std::vector<Kept> kept;
    for (const std::string& place : places.libraries) {
        if (!files.exists(place)) {
            // Recorded too: a run cut off after its tests put a library there leaves it to the
            // next start, which moves it aside instead of keeping it as the camera's.
            kept.push_back({place, ""});
            continue;
        }
        kept.push_back({place, freeName(files, place, "kept-by-the-tests")});
        // The record first: a run cut off during the move still knows where the library went.
        if (!files.write(places.record, recordText(kept))) {
            kept.pop_back();
            return {false, message + rollBack(files, places, kept) + "The record of where " +
                               place +
                               " is kept cannot be written, so it was not moved. The tests did "
                               "not run.\r\n"};
        }
        files.move(place, kept.back().keptAt);
        if (files.exists(place) || !files.exists(kept.back().keptAt)) {
            kept.pop_back();
            files.write(places.record, recordText(kept));
            return {false, message + place + " could not be moved aside. " +
                               rollBack(files, places, kept) + "The tests did not run.\r\n"};
        }
        message += "Your " + place + " is kept at " + kept.back().keptAt +
                   " while the tests run, and put back after them.\r\n";
    }
    // The whole record, the empty places in it, before the mark lets any test change them.
    if (!files.write(places.record, recordText(kept))) {
        return {false, message + rollBack(files, places, kept) +
                           "The record of the places the tests use cannot be written. The tests "
                           "did not run.\r\n"};
    }
    if (!files.write(places.mark, places.markText)) {
        return {false, message + rollBack(files, places, kept) +
                           "The tests' mark cannot be written in C:\\. The tests did not "
                           "run.\r\n"};
    }
    std::vector<std::string> keptPlaces;
    for (const Kept& entry : kept) {
        if (!entry.keptAt.empty()) {
            keptPlaces.push_back(entry.place);
        }
    }
    return {true, message, keptPlaces};
}

}  // namespace test_kit
