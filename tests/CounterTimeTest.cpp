// Timestamps of the call logs: a performance counter in milliseconds, exact for any reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CounterTime.h"

namespace {

// counter * 1000 leaves 64 bits past 2^63 / 1000 = 9223372036854775: after 35 days of uptime
// with a 3 GHz counter. The expected values are worked out exactly, outside the code.
TEST(CounterTimeTest, MillisecondsAreExactForAnyCounterReading) {
    struct Case {
        std::int64_t counter;
        std::int64_t frequency;
        std::int64_t milliseconds;
    };
    const Case cases[] = {
        {0LL, 10000000LL, 0LL},
        {9999999LL, 10000000LL, 999LL},
        {9223372036854775LL, 10000000LL, 922337203685LL},
        {9223372036854775807LL, 10000000LL, 922337203685477LL},
        {9999999LL, 3000000000LL, 3LL},
        {9223372036854774LL, 3000000000LL, 3074457345LL},
        {9223372036854776LL, 3000000000LL, 3074457345LL},
        {9223372036854775807LL, 3000000000LL, 3074457345618LL},
        {9223372036854776LL, 1000LL, 9223372036854776LL},
        {9223372036854775807LL, 1000LL, 9223372036854775807LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.counter) + " at " + std::to_string(c.frequency) + " Hz");
        EXPECT_EQ(counterToUnits(c.counter, c.frequency, 1000), c.milliseconds);
    }
    EXPECT_EQ(counterToUnits(25000000, 10000000, 1000000), 2500000);
}

}  // namespace
