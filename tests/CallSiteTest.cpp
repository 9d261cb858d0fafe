// Whether the bytes before a value found on a thread's stack end with a call, so that the value
// is a return address. The encodings are the x86 manual's: E8 is a call with a 32-bit relative
// operand; FF with 2 in the ModRM byte's reg field an indirect call, whose ModRM, SIB and
// displacement bytes end where the call returns; FF with 4 there is a jump, E9 a jump too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CallSite.h"

namespace {

struct CallCase {
    std::string name;
    std::vector<std::uint8_t> before;  // the bytes just before the address, the last one last
    bool followsACall;
};

class CallSiteTest : public testing::TestWithParam<CallCase> {};

TEST_P(CallSiteTest, TellsACallFromOtherCode) {
    const CallCase& c = GetParam();
    EXPECT_EQ(camera::call_site::endsWithACall(c.before.data(), c.before.size()), c.followsACall);
}

// Each call with a byte or two of other code in front, as in a function's body, where the
// window holds it.
const CallCase kCases[] = {
    {"DirectCall", {0x8B, 0x45, 0xE8, 0x10, 0x20, 0x30, 0x40}, true},
    {"DirectCallAtTheStartOfTheCode", {0xE8, 0x10, 0x20, 0x30, 0x40}, true},
    {"ThroughAnImportSlot", {0x50, 0xFF, 0x15, 0x00, 0x10, 0x40, 0x00}, true},
    {"ThroughARegister", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xD6}, true},
    {"ThroughARegisterWithTwoBytesOfCode", {0xFF, 0xD0}, true},
    {"ThroughMemoryAtARegister", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x10}, true},
    {"ThroughAnArgument", {0x90, 0x90, 0x90, 0x90, 0xFF, 0x55, 0x08}, true},
    {"ThroughTheTopOfTheStack", {0x90, 0x90, 0x90, 0x90, 0xFF, 0x14, 0x24}, true},
    {"ThroughTheStackWithAByteOffset", {0x90, 0x90, 0x90, 0xFF, 0x54, 0x24, 0x08}, true},
    {"ThroughTheStackWithALongOffset", {0xFF, 0x94, 0x24, 0x00, 0x01, 0x00, 0x00}, true},
    {"ThroughAnObjectsTable", {0x90, 0xFF, 0x90, 0x10, 0x00, 0x00, 0x00}, true},
    {"ThroughAScaledIndex", {0xFF, 0x14, 0x85, 0x00, 0x10, 0x40, 0x00}, true},
    {"ADirectJump", {0x90, 0x90, 0xE9, 0x10, 0x20, 0x30, 0x40}, false},
    {"AJumpThroughARegister", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xE0}, false},
    {"AJumpThroughAnImportSlot", {0x50, 0xFF, 0x25, 0x00, 0x10, 0x40, 0x00}, false},
    {"APushFromMemory", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x30}, false},
    {"PlainCode", {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10, 0x53}, false},
    // An FF /2 whose operand would need more bytes than end at the address.
    {"AnIndirectCallThatEndsElsewhere", {0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0x15}, false},
    {"TooLittleCodeForADirectCall", {0xE8, 0x10, 0x20, 0x30}, false},
    {"NoCode", {}, false},
};

INSTANTIATE_TEST_SUITE_P(Bytes, CallSiteTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CallCase>& info) {
                             return info.param.name;
                         });

}  // namespace
