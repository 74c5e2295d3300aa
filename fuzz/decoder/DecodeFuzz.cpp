// The decoder program's decoding of one kind (FUZZ_DECODER_KIND), with the limits the program
// runs under: its processor time per input and its memory become libFuzzer's -timeout and
// -rss_limit_mb, its open-file limit and the network namespace are set on the process.
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/DecoderProtocol.h"
#include "decoder/PictureDecoder.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 22;

void LimitOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  decoder::TDecoderLimits limits = decoder::LimitsForPixels(kMaxPixels);
  limits.CpuSeconds = RLIM_INFINITY;  // a whole run's total here: per input through -timeout
  decoder::ApplyLimits(limits, false);
  if (unshare(CLONE_NEWNET) != 0) unshare(CLONE_NEWUSER | CLONE_NEWNET);
}

}  // namespace

// The program decodes one picture and ends: what a library keeps for the process's life (the
// font caches) or leaks on a broken file ends with it, also when the inputs are replayed.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Flags given last win: the decoder's own limits.
  static std::vector<char*> args;
  static std::string timeout, memory;
  const decoder::TDecoderLimits limits = decoder::LimitsForPixels(kMaxPixels);
  timeout = "-timeout=" + std::to_string(limits.CpuSeconds);
  memory = "-rss_limit_mb=" + std::to_string(limits.MemoryBytes >> 20);
  args.assign(*argv, *argv + *argc);
  args.push_back(timeout.data());
  args.push_back(memory.data());
  static char quiet[] = "-close_fd_mask=1";  // jxrlib reports every odd tag on standard output
  // The program decodes one picture and ends, so what a library leaks on a broken file ends
  // with it.
  static char leaks[] = "-detect_leaks=0";
  args.push_back(quiet);
  args.push_back(leaks);
  args.push_back(nullptr);
  *argc = int(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LimitOnce();
  decoder::TPictureKind kind;
  if (!decoder::KindFromName(FUZZ_DECODER_KIND, kind)) return 0;
  try {
    const QImage image = decoder::DecodePicture(kind, data, size, kMaxPixels);
    if (image.isNull() || int64_t(image.width()) * image.height() > kMaxPixels) __builtin_trap();
  } catch (const decoder::EDecodeError&) {
  }
  return 0;
}
