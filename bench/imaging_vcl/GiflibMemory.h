/*
 * Runs giflib's encoder and decoder over strings: writing appends each block to the caller's
 * string, and reading copies from a string at a position the source keeps. The string and source
 * must outlive the open GifFileType.
 */
#pragma once
// giflib over memory: encoding into a string and decoding from one.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vmbench {

inline GifFileType* GifOpenStringWriter(std::string& out, int& err) {
  return EGifOpen(
      &out,
      [](GifFileType* f, const GifByteType* d, int n) {
        // Every write is taken whole, so it always reports all n bytes written.
        static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(d), size_t(n));
        return n;
      },
      &err);
}

struct GifStringSource {
  const std::string* bytes;
  size_t pos = 0;
};

inline GifFileType* GifOpenStringReader(GifStringSource& source, int& err) {
  return DGifOpen(
      &source,
      [](GifFileType* f, GifByteType* d, int n) {
        auto* s = static_cast<GifStringSource*>(f->UserData);
        // Clamped to what is left, so a read near the end returns fewer bytes, zero at the end,
        // and pos never passes the size.
        const int k = int(std::min<size_t>(size_t(n), s->bytes->size() - s->pos));
        std::memcpy(d, s->bytes->data() + s->pos, size_t(k));
        s->pos += size_t(k);
        return k;
      },
      &err);
}

}  // namespace vmbench
