// Any bytes either parse, and then format and parse again to the same store (every key, value
// name, type and data byte) and the same text, or are refused.
#include <cstdint>
#include <cstdlib>

#include "win/RegFile.h"

namespace {

bool SameKey(const win::TRegKey& a, const win::TRegKey& b) {
  if (a.Name() != b.Name() || a.Values().size() != b.Values().size() ||
      a.Children().size() != b.Children().size())
    return false;
  for (size_t i = 0; i < a.Values().size(); ++i) {
    const win::TRegValue &x = a.Values()[i], &y = b.Values()[i];
    if (x.Name != y.Name || x.Type != y.Type || x.Data != y.Data) return false;
  }
  for (size_t i = 0; i < a.Children().size(); ++i)
    if (!SameKey(*a.Children()[i], *b.Children()[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  win::TRegTree tree;
  QString error;
  if (!win::ParseRegFile(bytes, tree, error)) return 0;
  const QByteArray once = win::FormatRegFile(tree);
  win::TRegTree again;
  if (!win::ParseRegFile(once, again, error) || win::FormatRegFile(again) != once) std::abort();
  for (const QString& root : win::RegRootNames())
    if (!SameKey(*tree.Root(root), *again.Root(root))) std::abort();
  return 0;
}
