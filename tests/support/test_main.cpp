/*
 * Runs every test in a fresh temporary HOME, which is deleted afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_home.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string home = quillon::test::make_temp_home();
    const int rc = RUN_ALL_TESTS();
    // Removal errors land in ec instead of throwing, so rc stands.
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
