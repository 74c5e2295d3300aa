#pragma once
// What every JPEG decoder of the stand-ins asks of libjpeg, so that a small file cannot make it
// hold gigabytes or run through thousands of scans, and how a file that ends early is judged.
#include <cstdio>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace vcl::codec {

// Memory libjpeg may take for itself (coefficient arrays of progressive files, row buffers);
// above it decoding fails, as there is no backing store.
inline constexpr long kMaxJpegMemory = 512L << 20;
// Scans a progressive file may have; real files have about ten.
inline constexpr int kMaxJpegScans = 500;

struct TJpegLimits {
  jpeg_progress_mgr progress{};
  bool tooManyScans = false;
  // Where the data ended early, if they did: while the header was read, or in which scan
  // after how many completed rows of blocks.
  bool headerDone = false;
  bool truncated = false;
  int endScan = 0;
  JDIMENSION endRow = 0;

  // At least one row of blocks was decoded before the data ran out (or they did not).
  bool Decodable() const { return !truncated || endScan > 1 || endRow > 0; }
};

extern "C" inline void VmJpegProgress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  auto* limits = reinterpret_cast<TJpegLimits*>(c->progress);
  if (d->input_scan_number > kMaxJpegScans) {
    limits->tooManyScans = true;
    c->err->msg_code = JERR_BAD_SCAN_SCRIPT;
    c->err->msg_parm.i[0] = d->input_scan_number;
    (*c->err->error_exit)(c);
  }
}

// After jpeg_create_decompress; `limits` must live as long as the decompressor.
inline void ApplyJpegLimits(jpeg_decompress_struct& cinfo, TJpegLimits& limits) {
  cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  limits.progress.progress_monitor = VmJpegProgress;
  cinfo.progress = &limits.progress;
}

// For an emit_message hook: records the first premature end of data and tells whether it is
// fatal: within the header, or before a single row of blocks (then decoding the rest of a
// possibly huge picture from nothing is not worth it).
inline bool NoteJpegEnd(j_common_ptr c, int level) {
  // A marker in the middle of scan data ends that scan's data just as the end of the file does.
  const int code = c->err->msg_code;
  if (level != -1 || (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER) || !c->is_decompressor) return false;
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  auto* limits = reinterpret_cast<TJpegLimits*>(c->progress);
  if (!limits || !limits->headerDone) return code == JWRN_JPEG_EOF;
  if (!limits->truncated) {
    limits->truncated = true;
    limits->endScan = d->input_scan_number;
    limits->endRow = d->input_iMCU_row;
  }
  return !limits->Decodable();
}

}  // namespace vcl::codec
