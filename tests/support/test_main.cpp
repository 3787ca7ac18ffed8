// The main of every test program: GoogleTest's run, with one exit status of its own. A run in which every
// test that ran was skipped (none passed, none failed) ends with CORVANE_TEST_SKIPPED_STATUS, which ctest
// takes as skipped (SKIP_RETURN_CODE on each suite's test, tests/CMakeLists.txt); a run in which any test
// passed is a pass, whatever else it skipped.
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest &run = *testing::UnitTest::GetInstance();
    if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0)
        return CORVANE_TEST_SKIPPED_STATUS;
    return status;
}
