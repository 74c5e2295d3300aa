/*
 * Compares rtl::Format output with expected text for each conversion, width, precision, argument
 * index and star argument. Mismatched or missing arguments must raise EConvertError. Also covers
 * Round's half-to-even rule, StrToInt and StrToFloat parsing, FloatToStr, the exception RTL_ASSERT
 * throws, and rewriting an exception's message while it is rethrown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/RtlMath.h"

using namespace rtl;

TEST(Format, FormatsEachTypeAsTheRuntimeLibraryDoes) {
  struct Case {
    std::string got, want;
  };
  // An int of -1 is shown by %x and %u as its 32-bit pattern, FFFFFFFF and 4294967295.
  int neg = -1;
  // Fixed-point output rounds the stored binary value. So 0.125, which is exact, gives 0.13, while
  // 1.005, stored just below, gives 1.00. Plain %f uses two decimals, %e fifteen significant
  // digits with a three-digit exponent, %n comma thousands groups, and precision in %e counts
  // significant digits, so 9.99 at .2 becomes 1.0E+001.
  const Case cases[] = {
      {Format("%d", 42), "42"},
      {Format("%d", -7), "-7"},
      {Format("%.3d", 7), "007"},
      {Format("%.3d", -7), "-007"},
      {Format("%5d|%-5d|", 12, 12), "   12|12   |"},
      {Format("%x", 255), "FF"},
      {Format("%.4x", 255), "00FF"},
      {Format("%x", neg), "FFFFFFFF"},
      {Format("%u", neg), "4294967295"},
      {Format("%d", int64_t(1) << 40), "1099511627776"},
      {Format("%s and %s", "a", std::string("b")), "a and b"},
      {Format("%.2s", "abcdef"), "ab"},
      {Format("%s", 'c'), "c"},
      {Format("%.2f", 3.14159), "3.14"},
      {Format("%f", 2.5), "2.50"},
      {Format("%.0f", 2.5), "3"},  // halves away from zero, unlike Round
      {Format("%.0f", -2.5), "-3"},
      {Format("%.2f", 0.125), "0.13"},
      {Format("%.2f", 1.005), "1.00"},  // 1.00499999999999989...
      {Format("%.1f", 0.96), "1.0"},
      {Format("%.2f", -0.001), "0.00"},
      {Format("%.3f", 1e-10), "0.000"},
      {Format("%.0f", 999.5), "1000"},
      {Format("%.0n", 1234567.0), "1,234,567"},
      {Format("%.2n", -1234.5), "-1,234.50"},
      {Format("%.2n", 999.0), "999.00"},
      {Format("%e", 1.0), "1.00000000000000E+000"},
      {Format("%g", 1.5), "1.5"},
      {Format("%g", 1e20), "1E20"},
      {Format("%g", 1.5e-7), "1.5E-7"},
      {Format("%g", 0.00001), "0.00001"},
      {Format("%g", 123456.0), "123456"},
      {Format("%.3g", 2.0 / 3.0), "0.667"},
      {Format("%e", -2.5e-7), "-2.50000000000000E-007"},
      {Format("%.2e", 9.99), "1.0E+001"},
      {Format("%1:s %0:s", "a", "b"), "b a"},
      {Format("%*d", 4, 5), "   5"},
      {Format("100%%"), "100%"},
      {Format("%p", reinterpret_cast<void*>(0xABCDEF)), "0000000000ABCDEF"},
  };
  // Each pair is compared after every call has run, so one throwing Format aborts the whole test.
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, MismatchedOrMissingArgumentsRaiseConvertError) {
  EXPECT_THROW(Format("%d", "x"), EConvertError);
  EXPECT_THROW(Format("%s", 1), EConvertError);
  EXPECT_THROW(Format("%f", 1), EConvertError);
  // Too few arguments, a lone "%" and an unknown type letter raise the same error as a type
  // mismatch.
  EXPECT_THROW(Format("%d %d", 1), EConvertError);
  EXPECT_THROW(Format("%d", true), EConvertError);
  EXPECT_THROW(Format("%", 1), EConvertError);
  EXPECT_THROW(Format("%q", 1), EConvertError);
  // A message text that holds format characters is only data when passed as an argument.
  EXPECT_EQ(Format("File \"%s\"", "100%s.png"), "File \"100%s.png\"");
}

// Exact halves go to the even neighbour: 2.5 gives 2 and -1.5 gives -2. 1e10 + 0.5 is exactly
// representable, so it is still a tie and goes to the even 10000000000.
TEST(Round, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, int64_t> cases[] = {{0.5, 0},    {1.5, 2},    {2.5, 2},
                                              {-0.5, 0},   {-1.5, -2},  {-2.5, -2},
                                              {2.4999, 2}, {2.5001, 3}, {1e10 + 0.5, 10000000000}};
  for (auto [v, want] : cases) EXPECT_EQ(Round(v), want) << v;
  // The float overload follows the same rule.
  EXPECT_EQ(Round(2.5f), 2);
}

// Blanks around the digits are allowed, and "$" or "0x" marks hex. INT32_MIN fits, while one past
// INT32_MAX throws. StrToFloat accepts only a dot as the decimal separator.
TEST(StrToInt, AcceptsDecimalAndHexAndRejectsTheRest) {
  EXPECT_EQ(StrToInt(" 12 "), 12);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(StrToInt("$FF"), 255);
  EXPECT_EQ(StrToInt("0x10"), 16);
  EXPECT_THROW(StrToInt("2147483648"), EConvertError);
  EXPECT_THROW(StrToInt("12a"), EConvertError);
  EXPECT_THROW(StrToInt(""), EConvertError);
  EXPECT_EQ(StrToIntDef("zz", 9), 9);
  EXPECT_DOUBLE_EQ(StrToFloat("1.25"), 1.25);
  EXPECT_THROW(StrToFloat("1,25"), EConvertError);
  EXPECT_EQ(FloatToStr(-1.0), "-1");
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  // Fifteen significant digits: 1/3 prints as fifteen 3s.
  EXPECT_EQ(FloatToStr(1.0 / 3.0), "0.333333333333333");
}

// FAIL() is reached only if RTL_ASSERT did not throw. The message carries the text followed by the
// source file name and line.
TEST(Assert, ThrowsInsteadOfAborting) {
  try {
    RTL_ASSERT(1 + 1 == 3, "Width must be positive");
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(e.Message().find("Width must be positive (FormatTest.cpp, line"), std::string::npos)
        << e.Message();
  }
}

// `throw;` rethrows the same object, so the changed message and the class name EReadError reach a
// handler for the base EStreamError.
TEST(Exception, MessageCanBeChangedOnTheWayUp) {
  try {
    try {
      throw EReadError("inner");
    } catch (Exception& e) {
      e.SetMessage("outer: " + e.Message());
      throw;
    }
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "outer: inner");
    EXPECT_STREQ(e.ClassName(), "EReadError");
  }
}
