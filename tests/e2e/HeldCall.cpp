#include "HeldCall.h"

#include <gtest/gtest.h>

#include <functional>

HeldCall::HeldCall() {
    // Named for the process and the test: tests run side by side in one Wine session.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string testName =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "";
    name_ = "kiv-hold-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(std::hash<std::string>()(testName));
    event_ = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
    EXPECT_NE(event_, nullptr) << "the event " << name_ << " cannot be made";
}

HeldCall::~HeldCall() {
    if (event_ != nullptr) {
        SetEvent(event_);
        CloseHandle(event_);
    }
}

void HeldCall::hold() const {
    ResetEvent(event_);
}

void HeldCall::release() const {
    SetEvent(event_);
}
