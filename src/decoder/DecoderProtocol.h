#pragma once
// What the picture decoder program (vm_decoder) and the picture classes that run it agree on.
//
// The program is started as `vm_decoder <kind> <max pixels>` (kind: wmf, emf or jxr) with the
// file's bytes on its standard input, and writes one reply on its standard output, all numbers
// little-endian:
//   "VMDR", u32 status
//   status 0: u32 width, u32 height, u32 flags (1: some pixel is not opaque), then width x
//             height pixels of 4 bytes B, G, R, A, rows top-down
//   status 1: u32 length (at most kMaxMessage), that many bytes of UTF-8 message
// It runs under the limits below, so a fault or a hang in the decoding libraries ends in a
// clear error on the caller's side and never in the caller's process.
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>

namespace decoder {

inline constexpr char kReplyMagic[4] = {'V', 'M', 'D', 'R'};
inline constexpr uint32_t kStatusPicture = 0;
inline constexpr uint32_t kStatusError = 1;
inline constexpr uint32_t kFlagTranslucent = 1;
inline constexpr size_t kPictureHeaderSize = 20;  // magic, status, width, height, flags
inline constexpr size_t kErrorHeaderSize = 12;    // magic, status, length
inline constexpr uint32_t kMaxMessage = 1024;
// Files larger than this are not handed to the decoder at all.
inline constexpr uint64_t kMaxInputBytes = uint64_t{256} << 20;

struct TDecoderLimits {
  uint64_t MemoryBytes;  // address space
  uint64_t CpuSeconds;
  uint64_t OpenFiles;
};

// Room for the libraries and the toolkit, the largest picture allowed and its decoding buffer
// (up to 8 bytes a pixel).
inline TDecoderLimits LimitsForPixels(int64_t maxPixels) {
  const uint64_t pixels = maxPixels > 0 ? uint64_t(maxPixels) : 0;
  return {(uint64_t{768} << 20) + pixels * 12, 10, 64};
}

// Applies the limits to the calling process; the address-space limit only when `memory` (tools
// that reserve large address ranges, such as the address sanitizer, cannot run under it). Only
// system calls: safe between fork and exec. False when one could not be set.
inline bool ApplyLimits(const TDecoderLimits& limits, bool memory) {
  bool ok = true;
  auto set = [&ok](int resource, uint64_t value) {
    const rlimit r{rlim_t(value), rlim_t(value)};
    if (setrlimit(resource, &r) != 0) ok = false;
  };
  if (memory) set(RLIMIT_AS, limits.MemoryBytes);
  set(RLIMIT_CPU, limits.CpuSeconds);
  set(RLIMIT_NOFILE, limits.OpenFiles);
  set(RLIMIT_CORE, 0);
  return ok;
}

}  // namespace decoder
