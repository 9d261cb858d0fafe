#pragma once

#include <string>
#include <vector>

// A runner without the rights to change C:\KIV.dll asks for them once: it starts itself again
// with the administrator's rights, and shows that runner's report in its own window.
namespace test_kit {

inline constexpr char kNeedsRights[] =
    "run-tests: the tests change C:\\KIV.dll (and put back what is there), which needs "
    "administrator rights";

// Starts this runner again with the administrator's rights (the system asks the user), with the
// same arguments and the results folder made here, and shows its report here as it runs; its
// exit code.
int runAsAdministrator(const std::vector<std::string>& arguments, const std::wstring& kit,
                       const std::wstring& resultsFolder);

}  // namespace test_kit
