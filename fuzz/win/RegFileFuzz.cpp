// Any bytes either parse, and then format and parse again to the same text, or are refused.
#include <cstdint>
#include <cstdlib>

#include "win/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  win::TRegTree tree;
  QString error;
  if (!win::ParseRegFile(bytes, tree, error)) return 0;
  const QByteArray once = win::FormatRegFile(tree);
  win::TRegTree again;
  if (!win::ParseRegFile(once, again, error) || win::FormatRegFile(again) != once) std::abort();
  return 0;
}
