/*
 * Keeps a process-wide list of byte signatures, each with an offset and a graphic class, and finds
 * the class whose signature the data carry. Lookups walk the list from the back, so the newest of
 * two overlapping registrations wins. The stream lookup reads just enough bytes for the furthest
 * signature end, rewinds, and matches that buffer.
 */
#include "GraphicSignatures.h"

#include <algorithm>
#include <string>
#include <vector>

namespace imaging {

namespace {

struct Signature {
  std::string Bytes;
  size_t Offset;
  const vcl::TGraphicClassInfo* Class;
};

std::vector<Signature>& Signatures() {
  // A function-local static is built on its first call, so registrations made from other static
  // initialisers find the list already constructed.
  static std::vector<Signature> list;
  return list;
}

}  // namespace

void RegisterGraphicSignature(std::string_view signature, int offset,
                              const vcl::TGraphicClassInfo& graphicClass) {
  RTL_ASSERT(!signature.empty() && offset >= 0,
             "RegisterGraphicSignature: empty signature or negative offset");
  Signatures().push_back({std::string(signature), static_cast<size_t>(offset), &graphicClass});
}

void UnregisterGraphicSignatures(const vcl::TGraphicClassInfo& graphicClass) {
  auto& list = Signatures();
  std::erase_if(list, [&](const Signature& s) { return s.Class == &graphicClass; });
}

vcl::TGraphicClass GraphicClassForSignature(std::span<const uint8_t> data) {
  const auto& list = Signatures();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // A signature that would run past the data is skipped rather than read: 4 bytes at offset 8
    // need at least 12 bytes of data.
    if (it->Offset + it->Bytes.size() > data.size()) continue;
    if (std::equal(it->Bytes.begin(), it->Bytes.end(), data.begin() + it->Offset,
                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
      return it->Class;
  }
  return nullptr;
}

vcl::TGraphicClass GraphicClassForSignature(rtl::TStream& stream) {
  size_t need = 0;
  // With no signatures registered, need stays 0 and nothing is read. A short stream gives a
  // shorter buffer, whose too-long signatures are then skipped.
  for (const auto& s : Signatures()) need = std::max(need, s.Offset + s.Bytes.size());
  std::vector<uint8_t> head(need);
  const int64_t start = stream.Position();
  int64_t got = 0;
  while (got < static_cast<int64_t>(need)) {
    int64_t n = stream.Read(head.data() + got, static_cast<int64_t>(need) - got);
    if (n <= 0) break;
    got += n;
  }
  stream.SetPosition(start);
  head.resize(static_cast<size_t>(got));
  return GraphicClassForSignature(head);
}

}  // namespace imaging
