// A picture class's file bytes in memory: what it saves, and loading it from bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "rtl/Streams.h"
#include "vcl/Graphics.h"

inline std::vector<uint8_t> SaveOf(vcl::TGraphic& g) {
  rtl::TMemoryStream s;
  g.SaveToStream(s);
  return s.Bytes();
}

inline void LoadInto(vcl::TGraphic& g, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  g.LoadFromStream(s);
}
