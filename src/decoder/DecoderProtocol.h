#pragma once
// What the picture decoder program (vm_decoder) and the picture classes that run it agree on.
//
// The program is started as `vm_decoder <kind> <max pixels>` (kind: wmf, emf or jxr) with the
// file's bytes on its standard input, and writes one reply on its standard output, all numbers
// little-endian:
//   "VMDR", u32 status
//   status 0: u32 width, u32 height, u32 flags (1: some pixel is not opaque), then width x
//             height pixels of 4 bytes B, G, R, A, rows top-down
//   status 1: u32 length (at most kMaxMessage), that many bytes of UTF-8 message: one of the
//             reason texts below
// Nothing may follow: each status has its largest reply, and the caller refuses one that grows
// past it as soon as it does. The program runs under the limits below, so a fault or a hang in
// the decoding libraries ends in a clear error on the caller's side and never in the caller's
// process.
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <string>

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

// Why a picture could not be read, by kind: the decoder's and its caller's only reasons, so the
// viewer can translate them.
enum class TReason : uint32_t {
  Damaged,
  NotThisKind,
  Unsupported,
  Empty,
  OverLimit,
  NoMemory,
  Crashed,
  TooLong,
  BadReply,
  CannotStart,
  Refused,
  Unconfined,  // the decoder could not give up what decoding does not need
  Cancelled,   // the caller gave up waiting
};
inline constexpr const char* kReasonTexts[] = {
    "the file's data are damaged",
    "the file is not a picture of this kind",
    "the file holds a kind of picture this program cannot show",
    "the file is empty",
    "the picture is larger than the pixel limit",
    "there is not enough memory for the picture",
    "the decoder stopped unexpectedly",
    "the decoder took too long",
    "the decoder gave a damaged reply",
    "the decoder cannot be started",
    "the decoder was refused an operation it is not allowed",
    "the decoder could not be confined",
    "the reading was cancelled",
};
static_assert(sizeof kReasonTexts / sizeof *kReasonTexts == size_t(TReason::Cancelled) + 1);
inline const char* ReasonText(TReason reason) { return kReasonTexts[size_t(reason)]; }

// `text` cut to at most `limit` bytes, never inside a UTF-8 character.
inline std::string CutMessage(std::string text, size_t limit = kMaxMessage) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Back over the continuation bytes (10xxxxxx) of a character the cut would split: at most
  // three, so a run of stray ones does not empty the text.
  for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
  if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = limit;
  text.resize(end);
  return text;
}

// How many bytes the reply may have in all, judged from its first `size` bytes: 0 when these
// already make it one no decoder sends (another magic or status, a message over the limit, a
// picture over the pixel limit), else the bound of its status (an unknown one when the status
// has not come yet).
inline uint64_t ReplyBound(const uint8_t* reply, size_t size, int64_t maxPixels) {
  auto u32 = [reply](size_t at) {
    return uint32_t(reply[at]) | uint32_t(reply[at + 1]) << 8 | uint32_t(reply[at + 2]) << 16 |
           uint32_t(reply[at + 3]) << 24;
  };
  for (size_t i = 0; i < 4 && i < size; ++i)
    if (reply[i] != uint8_t(kReplyMagic[i])) return 0;
  const uint64_t pixels = maxPixels > 0 ? uint64_t(maxPixels) : 0;
  if (size < 8) return kPictureHeaderSize + pixels * 4;
  switch (u32(4)) {
    case kStatusError:
      if (size < kErrorHeaderSize) return kErrorHeaderSize + kMaxMessage;
      return u32(8) > kMaxMessage ? 0 : kErrorHeaderSize + u32(8);
    case kStatusPicture: {
      if (size < kPictureHeaderSize) return kPictureHeaderSize + pixels * 4;
      const uint64_t area = uint64_t(u32(8)) * u32(12);
      return area == 0 || area > pixels ? 0 : kPictureHeaderSize + area * 4;
    }
    default:
      return 0;
  }
}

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
