// vm_decoder <wmf|emf|jxr> <max pixels>: decodes the picture on standard input and writes the
// reply of DecoderProtocol.h on standard output.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "DecoderProtocol.h"
#include "PictureDecoder.h"

namespace {

// Loops because write may take only part of the buffer. An interrupted call is retried; any other
// error, or a write of nothing, gives false.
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

// Appends v lowest byte first, for the reply's 32-bit fields.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The message is cut to kMaxMessage bytes before its length is written, so the length field
// matches the bytes that follow it.
bool WriteError(int fd, std::string message) {
  if (message.size() > decoder::kMaxMessage) message.resize(decoder::kMaxMessage);
  std::vector<uint8_t> out(decoder::kReplyMagic, decoder::kReplyMagic + 4);
  Put32(out, decoder::kStatusError);
  Put32(out, uint32_t(message.size()));
  out.insert(out.end(), message.begin(), message.end());
  return WriteAll(fd, out.data(), out.size());
}

bool WritePicture(int fd, const QImage& image) {
  // The translucent flag is set when any pixel's alpha byte is below 0xFF. The scan stops at the
  // first such pixel, and the outer loop stops on the flag.
  bool translucent = false;
  for (int y = 0; y < image.height() && !translucent; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (row[x] >> 24 != 0xFF) {
        translucent = true;
        break;
      }
  }
  std::vector<uint8_t> out(decoder::kReplyMagic, decoder::kReplyMagic + 4);
  Put32(out, decoder::kStatusPicture);
  Put32(out, uint32_t(image.width()));
  Put32(out, uint32_t(image.height()));
  Put32(out, translucent ? decoder::kFlagTranslucent : 0);
  if (!WriteAll(fd, out.data(), out.size())) return false;
  // ARGB32 rows are B, G, R, A bytes on this little-endian machine.
  for (int y = 0; y < image.height(); ++y)
    if (!WriteAll(fd, image.constScanLine(y), size_t(image.width()) * 4)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The reply goes to a copy of standard output; whatever the libraries print goes to standard
  // error instead, so it cannot mix with the reply.
  const int reply = ::dup(1);
  if (reply < 0 || ::dup2(2, 1) < 0) return 2;
  decoder::TPictureKind kind;
  // Even a usage error is sent as an error reply. The exit status is 2 only when the reply itself
  // cannot be written, here and at every return below.
  if (argc != 3 || !decoder::KindFromName(argv[1], kind))
    return WriteError(reply, "usage: vm_decoder wmf|emf|jxr MAX_PIXELS") ? 0 : 2;
  // Text with no digits gives 0 from strtoll; that value is passed on to the decoder as the limit.
  const long long maxPixels = std::strtoll(argv[2], nullptr, 10);
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WriteError(reply, std::string("the file could not be read: ") + std::strerror(errno)) ? 0 : 2;
    if (n == 0) break;
    // Checked before each append, so the input never grows past kMaxInputBytes.
    if (data.size() + size_t(n) > decoder::kMaxInputBytes) return WriteError(reply, "the file is too large") ? 0 : 2;
    data.insert(data.end(), buffer, buffer + n);
  }
  try {
    // Decoders report errors as exceptions. std::bad_alloc is caught first, because it derives
    // from std::exception, so it gets its own message.
    const QImage image = decoder::DecodePicture(kind, data.data(), data.size(), maxPixels);
    return WritePicture(reply, image) ? 0 : 2;
  } catch (const std::bad_alloc&) {
    return WriteError(reply, "not enough memory for the picture") ? 0 : 2;
  } catch (const std::exception& e) {
    return WriteError(reply, e.what()) ? 0 : 2;
  }
}
