/*
 * Checks a table that maps optional OS versions (major, minor, platform) to class numbers and to
 * whether each class is accepted. It also checks Event in manual-reset mode, in auto-reset mode
 * and when it is set from another thread. Each row feeds classify_os_version's result into
 * is_accepted_class, so the second expectation also depends on the class being right.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/sync/event.h"
#include "platform/sysinfo/sysinfo.h"

namespace quillon {
namespace {

using sysinfo::OsVersion;

TEST(Sysinfo, ClassTable) {
    struct Case {
        std::optional<OsVersion> v;
        int cls;
        bool accepted;
    };
    const Case cases[] = {
        {std::nullopt, -1, false},
        {OsVersion{3, 51, 2}, 0, true},     {OsVersion{3, 51, 1}, 0, true},
        {OsVersion{4, 0, 2}, 1, true},      {OsVersion{4, 0, 1}, 2, false},
        {OsVersion{4, 10, 1}, 3, false},    {OsVersion{4, 90, 1}, 4, false},
        {OsVersion{4, 10, 2}, 0, true},     {OsVersion{5, 0, 2}, 5, true},
        {OsVersion{5, 1, 2}, 6, true},      {OsVersion{5, 2, 2}, 7, true},
        {OsVersion{5, 1, 1}, 0, true},      {OsVersion{6, 0, 2}, 8, true},
        {OsVersion{6, 3, 1}, 8, true},      {OsVersion{7, 0, 2}, 9, false},
        {OsVersion{7, 5, 1}, 9, false},     {OsVersion{10, 0, 2}, 0, true},
        {OsVersion{3, 50, 2}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v ? std::to_string(c.v->major) + "." + std::to_string(c.v->minor) + "/" +
                               std::to_string(c.v->platform)
                         : std::string("none"));
        EXPECT_EQ(sysinfo::classify_os_version(c.v), c.cls);
        // Rows such as 4.0/1 (class 2) and 7.x (class 9) get a class number yet are rejected, so
        // acceptance is not simply class >= 0.
        EXPECT_EQ(sysinfo::is_accepted_class(sysinfo::classify_os_version(c.v)), c.accepted);
    }
    // With no argument the result must be 0, while an explicit nullopt gives -1.
    EXPECT_EQ(sysinfo::classify_os_version(), 0) << "Linux starts";
}

TEST(Event, ManualAndAutoReset) {
    using namespace std::chrono_literals;
    Event manual;
    EXPECT_FALSE(manual.wait(1ms));
    manual.set();
    EXPECT_TRUE(manual.wait(0ms));
    EXPECT_TRUE(manual.wait(0ms)) << "stays set";
    manual.reset();
    EXPECT_FALSE(manual.wait(1ms));

    // Constructed with false, a successful wait consumes the signal, so the following wait times
    // out.
    Event automatic(false);
    automatic.set();
    EXPECT_TRUE(automatic.wait(0ms));
    EXPECT_FALSE(automatic.wait(1ms)) << "one waiter takes it";
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
    using namespace std::chrono_literals;
    Event done;
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        done.set();
    });
    // The setter fires after about 20 ms; the ten-second limit only bounds a hang.
    EXPECT_TRUE(done.wait(10s));
    t.join();
}

}  // namespace
}  // namespace quillon
