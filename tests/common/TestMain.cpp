/*
 * Test entry point: isolates XDG folders before Google Test parses arguments.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"

int main(int argc, char** argv) {
  vmtest::SetUpHermeticEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
