/*
 * Runs the decoder program. It reads the picture from standard input, makes the libraries ready,
 * enters the sandbox, decodes through the given function and writes either the picture or an error
 * reply. Each failure after the reply descriptor exists is sent as the text of a TReason, and the
 * exit status is 2 only when that reply cannot be written. PrepareDecoding runs before
 * EnterSandbox so that what decoding needs is loaded while files can still be opened.
 */
#include "DecoderRun.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#include "DecoderSandbox.h"
#include "decoder/DecoderProtocol.h"

namespace decoder {

namespace {

// Retries interrupted writes and continues after partial ones; returns false on any other error.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Maps a reason to its text and the outcome to the exit status: 0 once the reply is written, 2
// when it could not be.
int Error(int fd, TReason reason) { return WriteErrorReply(fd, ReasonText(reason)) ? 0 : 2; }

}  // namespace

bool WriteErrorReply(int fd, const std::string& message) {
  // CutMessage bounds the text before its length goes into the header, so the length matches the
  // bytes sent.
  const std::string text = CutMessage(message);
  std::vector<uint8_t> out(kReplyMagic, kReplyMagic + 4);
  Put32(out, kStatusError);
  Put32(out, uint32_t(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return WriteAll(fd, out.data(), out.size());
}

bool WritePictureReply(int fd, const QImage& image) {
  bool translucent = false;
  for (int y = 0; y < image.height() && !translucent; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (row[x] >> 24 != 0xFF) {
        translucent = true;
        break;
      }
  }
  std::vector<uint8_t> out(kReplyMagic, kReplyMagic + 4);
  Put32(out, kStatusPicture);
  Put32(out, uint32_t(image.width()));
  Put32(out, uint32_t(image.height()));
  Put32(out, translucent ? kFlagTranslucent : 0);
  if (!WriteAll(fd, out.data(), out.size())) return false;
  // ARGB32 rows are B, G, R, A bytes on this little-endian machine.
  for (int y = 0; y < image.height(); ++y)
    if (!WriteAll(fd, image.constScanLine(y), size_t(image.width()) * 4)) return false;
  return true;
}

int RunDecoder(int argc, char** argv, TDecodeFunction decode) {
  // The reply goes to a copy of standard output; whatever the libraries print goes to standard
  // error instead, so it cannot mix with the reply.
  const int reply = ::dup(1);
  if (reply < 0 || ::dup2(2, 1) < 0) return 2;
  TPictureKind kind;
  // A bad command line and, below, an input read error are both reported as CannotStart.
  if (argc != 3 || !KindFromName(argv[1], kind)) return Error(reply, TReason::CannotStart);
  const long long maxPixels = std::strtoll(argv[2], nullptr, 10);
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(reply, TReason::CannotStart);
    if (n == 0) break;
    // The limit is checked before appending, so data never exceeds kMaxInputBytes.
    if (data.size() + size_t(n) > kMaxInputBytes) return Error(reply, TReason::OverLimit);
    data.insert(data.end(), buffer, buffer + n);
  }
  try {
    PrepareDecoding(kind);
    // EnterSandbox returns false when the process does not count exactly one thread, or cannot
    // count them. Decoding is then refused as Unconfined instead of running outside the sandbox.
    if (!EnterSandbox(reply)) return Error(reply, TReason::Unconfined);
    const QImage image = decode(kind, data.data(), data.size(), maxPixels);
    return WritePictureReply(reply, image) ? 0 : 2;
  } catch (const EDecodeError& e) {
    return Error(reply, e.Reason);
  } catch (const std::bad_alloc&) {
    return Error(reply, TReason::NoMemory);
  } catch (const std::exception&) {
    return Error(reply, TReason::Damaged);
  }
}

}  // namespace decoder
