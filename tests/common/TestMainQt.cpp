/*
 * Hermetic test entry with a QApplication, built after Google Test strips its flags.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "TestEnv.h"

int main(int argc, char** argv) {
  vmtest::SetUpHermeticEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
