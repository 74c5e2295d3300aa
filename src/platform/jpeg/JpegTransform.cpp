// Lossless turns through TurboJPEG's transform, which moves the coefficient blocks and copies
// every marker.
#include <turbojpeg.h>

#include <cstring>

#include "jpeg/JpegLib.h"

namespace platform::jpeg {

namespace {

// Holds the TurboJPEG transform handle; H is null when tjInitTransform failed, which TurnLossless
// checks, and the destructor frees it on every way out, throws included.
struct TjHandle {
  tjhandle H = tjInitTransform();
  ~TjHandle() {
    if (H) tjDestroy(H);
  }
};

// Owns the output buffer that tjTransform allocates, until TurnLossless has copied it into a
// vector.
struct TjBuffer {
  unsigned char* P = nullptr;
  unsigned long Size = 0;
  ~TjBuffer() { tjFree(P); }
};

// Maps each TTurn to TurboJPEG's operation; TJXOP_NONE is reached only for a value outside the
// enumerators.
int TjOp(TTurn turn) {
  switch (turn) {
    case TTurn::Rotate90:
      return TJXOP_ROT90;
    case TTurn::Rotate180:
      return TJXOP_ROT180;
    case TTurn::Rotate270:
      return TJXOP_ROT270;
    case TTurn::FlipHorz:
      return TJXOP_HFLIP;
    case TTurn::FlipVert:
      return TJXOP_VFLIP;
    case TTurn::Transpose:
      return TJXOP_TRANSPOSE;
    case TTurn::Transverse:
      return TJXOP_TRANSVERSE;
  }
  return TJXOP_NONE;
}

}  // namespace

std::optional<std::vector<uint8_t>> TurnLossless(const uint8_t* data, size_t size, TTurn turn) {
  TjHandle tr;
  if (!tr.H) throw EJpegError(TErrorKind::Library, 0, "The JPEG transformer cannot start");
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  // Reading the header first separates input that is not JPEG, which throws, from input that
  // cannot be turned, which returns nothing.
  if (tjDecompressHeader3(tr.H, data, static_cast<unsigned long>(size), &w, &h, &subsamp, &colorspace) != 0)
    throw EJpegError(TErrorKind::Library, 0, std::string("Not a JPEG picture: ") + tjGetErrorStr2(tr.H));
  tjtransform xf;
  std::memset(&xf, 0, sizeof xf);
  xf.op = TjOp(turn);
  // Perfect or not at all: an imperfect transform would leave the edge blocks unturned.
  xf.options = TJXOPT_PERFECT;
  TjBuffer out;
  // One transform with flags 0; TurboJPEG allocates out.P and sets out.Size. Any failure,
  // including a size that TJXOPT_PERFECT rejects, gives nullopt.
  if (tjTransform(tr.H, data, static_cast<unsigned long>(size), 1, &out.P, &out.Size, &xf, 0) != 0)
    return std::nullopt;
  // Copied before the TjBuffer is freed.
  return std::vector<uint8_t>(out.P, out.P + out.Size);
}

}  // namespace platform::jpeg
