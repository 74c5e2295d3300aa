/*
 * Checks TStringList's comma and delimited text parsing and quoting, sorted insertion with
 * case-insensitive lookup and the duplicate rules, and line splitting with name=value access.
 */
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/StringList.h"

using namespace rtl;

TEST(StringList, CommaTextSplitsOnBlanksUnlessQuoted) {
  TStringList l;
  // Unquoted blanks split like commas, a doubled quote inside quotes gives one quote, and the
  // trailing comma adds an empty last item.
  l.SetCommaText("a, b c,\"d e\",\"f\"\"g\",");
  EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"a", "b", "c", "d e", "f\"g", ""}));
  TStringList m;
  m.Add("x y");
  m.Add("z");
  EXPECT_EQ(m.CommaText(), "\"x y\",z");
  TStringList s;
  // With a strict delimiter only '|' splits, so "a b" stays whole.
  s.SetStrictDelimiter(true);
  s.SetDelimiter('|');
  s.SetDelimitedText(".BMP|.GIF|a b");
  EXPECT_EQ(s.ToVector(), (std::vector<std::string>{".BMP", ".GIF", "a b"}));
}

TEST(StringList, SortedCaseInsensitiveFindAndDuplicates) {
  TStringList l;
  l.SetSorted(true);
  l.Add("beta");
  l.Add("Alpha");
  l.Add("ALPHA");  // ignored duplicate
  l.Add("gamma");
  EXPECT_EQ(l.ToVector(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(l.IndexOf("BETA"), 1);
  int i;
  EXPECT_FALSE(l.Find("delta", i));
  // Find fails but leaves i at the insertion point, after "beta".
  EXPECT_EQ(i, 2);
  l.SetDuplicates(dupError);
  EXPECT_THROW(l.Add("alpha"), EListError);
  EXPECT_THROW(l.Get(9), EListError);
}

TEST(StringList, TextAndValues) {
  TStringList l;
  // CR LF, LF and a lone CR each end a line. Values finds the name without case, setting an empty
  // value removes that line, and Text ends every line with LF.
  l.SetText("a=1\r\nb=2\nc\r");
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Values("B"), "2");
  l.SetValue("a", "");
  EXPECT_EQ(l.Text(), "b=2\nc\n");
}
