// The functions that call setjmp hold no object with a destructor between the setjmp and the
// libjpeg calls; everything they touch after a jump lives in the session.
#include "imaging/ImagingJpegGlue.h"

#include <algorithm>
#include <cstring>

// clang-format off
#include <jerror.h>
// clang-format on

#include "rtl/Format.h"

namespace imaging::jpeg {

namespace {

constexpr int32_t kBufSize = 16384;

Session* SessionOf(j_common_ptr cinfo) { return static_cast<Session*>(cinfo->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->MsgCode = cinfo->err->msg_code;
  (*cinfo->err->format_message)(cinfo, err->Text);
  std::longjmp(err->Resume, 1);
}

// Called between the scans libjpeg takes in: past the scan limit the load stops as an error.
void Progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  Session* s = SessionOf(cinfo);
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  s->TooManyScans = true;
  s->Err.MsgCode = 0;
  std::snprintf(s->Err.Text, sizeof s->Err.Text, "The JPEG file has more than %d scans.", kMaxScans);
  std::longjmp(s->Err.Resume, 1);
}

// Warnings and trace messages are not shown.
void OutputMessage(j_common_ptr) {}

void InitErrorManager(Session& s) {
  jpeg_std_error(&s.Err.Pub);
  s.Err.Pub.error_exit = ErrorExit;
  s.Err.Pub.output_message = OutputMessage;
  s.Err.MsgCode = 0;
  s.Err.Text[0] = 0;
}

// ---- source manager

struct SourceManager {
  jpeg_source_mgr Pub;
  TImagingHandle Handle;
  // The buffer holds the end-of-image marker put there at the end of the data, not file bytes.
  bool FakeEnd;
  JOCTET Buffer[kBufSize];
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  int32_t got = 0;
  bool failed = false;
  try {
    got = JpegIO().Read(src->Handle, src->Buffer, kBufSize);
  } catch (...) {
    SessionOf(reinterpret_cast<j_common_ptr>(cinfo))->Pending = std::current_exception();
    failed = true;
  }
  if (failed) ERREXIT(cinfo, JERR_FILE_READ);  // outside the handler: the jump leaves nothing behind
  if (got <= 0) {
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    got = 2;
    src->FakeEnd = true;
  } else {
    src->FakeEnd = false;
  }
  src->Pub.next_input_byte = src->Buffer;
  src->Pub.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  while (count > static_cast<long>(src->Pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->Pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  src->Pub.next_input_byte += count;
  src->Pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// Hands the bytes libjpeg did not consume back to the handle.
void TermSource(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  if (src->FakeEnd || src->Pub.bytes_in_buffer == 0) return;
  try {
    JpegIO().Seek(src->Handle, -static_cast<int32_t>(src->Pub.bytes_in_buffer), smFromCurrent);
  } catch (...) {
    SessionOf(reinterpret_cast<j_common_ptr>(cinfo))->Pending = std::current_exception();
  }
}

// ---- destination manager

struct DestinationManager {
  jpeg_destination_mgr Pub;
  TImagingHandle Handle;
  JOCTET Buffer[kBufSize];
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dst->Pub.next_output_byte = dst->Buffer;
  dst->Pub.free_in_buffer = kBufSize;
}

void WriteOut(j_compress_ptr cinfo, int32_t count) {
  auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
  bool failed = false;
  try {
    if (count > 0) JpegIO().Write(dst->Handle, dst->Buffer, count);
  } catch (...) {
    SessionOf(reinterpret_cast<j_common_ptr>(cinfo))->Pending = std::current_exception();
    failed = true;
  }
  if (failed) ERREXIT(cinfo, JERR_FILE_WRITE);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
  WriteOut(cinfo, kBufSize);
  dst->Pub.next_output_byte = dst->Buffer;
  dst->Pub.free_in_buffer = kBufSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dst = reinterpret_cast<DestinationManager*>(cinfo->dest);
  WriteOut(cinfo, kBufSize - static_cast<int32_t>(dst->Pub.free_in_buffer));
}

}  // namespace

TIOFunctions& JpegIO() {
  thread_local TIOFunctions io;
  return io;
}

std::string Session::Message() const { return rtl::Format("JPEG Error %d: ", Err.MsgCode) + Err.Text; }

// ---- decompression

bool CreateDecompress(Session& s, TImagingHandle handle) {
  std::memset(&s.D, 0, sizeof s.D);
  InitErrorManager(s);
  s.D.err = &s.Err.Pub;
  s.D.client_data = &s;
  s.Handle = handle;
  s.Compress = false;
  if (setjmp(s.Err.Resume)) return false;
  jpeg_create_decompress(&s.D);
  s.Created = true;
  s.Progress.progress_monitor = Progress;
  s.TooManyScans = false;
  s.D.progress = &s.Progress;
  auto* src = static_cast<SourceManager*>(
      (*s.D.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&s.D), JPOOL_PERMANENT, sizeof(SourceManager)));
  src->Pub.init_source = InitSource;
  src->Pub.fill_input_buffer = FillInputBuffer;
  src->Pub.skip_input_data = SkipInputData;
  src->Pub.resync_to_restart = jpeg_resync_to_restart;
  src->Pub.term_source = TermSource;
  src->Pub.bytes_in_buffer = 0;
  src->Pub.next_input_byte = nullptr;
  src->Handle = handle;
  src->FakeEnd = false;
  s.D.src = &src->Pub;
  return true;
}

bool ReadHeader(Session& s) {
  if (setjmp(s.Err.Resume)) return false;
  jpeg_read_header(&s.D, TRUE);
  s.D.scale_num = 1;
  s.D.scale_denom = 1;
  s.D.do_block_smoothing = TRUE;
  return true;
}

bool StartDecompress(Session& s) {
  if (setjmp(s.Err.Resume)) return false;
  jpeg_start_decompress(&s.D);
  return true;
}

bool ReadRows(Session& s, uint8_t* bits, size_t stride) {
  if (setjmp(s.Err.Resume)) return false;
  while (s.D.output_scanline < s.D.output_height) {
    JSAMPROW row = bits + static_cast<size_t>(s.D.output_scanline) * stride;
    jpeg_read_scanlines(&s.D, &row, 1);
  }
  return true;
}

bool FinishDecompress(Session& s) {
  if (setjmp(s.Err.Resume)) return false;
  jpeg_finish_decompress(&s.D);
  return true;
}

// ---- compression

bool CreateCompress(Session& s, TImagingHandle handle) {
  std::memset(&s.C, 0, sizeof s.C);
  InitErrorManager(s);
  s.C.err = &s.Err.Pub;
  s.C.client_data = &s;
  s.Handle = handle;
  s.Compress = true;
  if (setjmp(s.Err.Resume)) return false;
  jpeg_create_compress(&s.C);
  s.Created = true;
  auto* dst = static_cast<DestinationManager*>(
      (*s.C.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&s.C), JPOOL_IMAGE, sizeof(DestinationManager)));
  dst->Pub.init_destination = InitDestination;
  dst->Pub.empty_output_buffer = EmptyOutputBuffer;
  dst->Pub.term_destination = TermDestination;
  dst->Handle = handle;
  s.C.dest = &dst->Pub;
  return true;
}

bool SetupCompress(Session& s, uint32_t width, uint32_t height, J_COLOR_SPACE in, int components, int quality,
                   bool progressive, int densityUnit, uint16_t xDensity, uint16_t yDensity) {
  if (setjmp(s.Err.Resume)) return false;
  s.C.image_width = width;
  s.C.image_height = height;
  s.C.input_components = components;
  s.C.in_color_space = in;
  jpeg_set_defaults(&s.C);
  jpeg_set_quality(&s.C, quality, TRUE);
  if (progressive) jpeg_simple_progression(&s.C);
  if (densityUnit > 0) {
    s.C.density_unit = static_cast<UINT8>(densityUnit);
    s.C.X_density = xDensity;
    s.C.Y_density = yDensity;
  }
  jpeg_start_compress(&s.C, TRUE);
  return true;
}

bool WriteRows(Session& s, const uint8_t* rows, size_t stride, uint32_t count) {
  const uint32_t first = s.C.next_scanline, end = first + std::min(count, s.C.image_height - first);
  if (setjmp(s.Err.Resume)) return false;
  while (s.C.next_scanline < end) {
    JSAMPROW row = const_cast<uint8_t*>(rows) + static_cast<size_t>(s.C.next_scanline - first) * stride;
    jpeg_write_scanlines(&s.C, &row, 1);
  }
  return true;
}

bool FinishCompress(Session& s) {
  if (setjmp(s.Err.Resume)) return false;
  jpeg_finish_compress(&s.C);
  return true;
}

void Destroy(Session& s) {
  if (!s.Created) return;
  s.Created = false;
  if (s.Compress)
    jpeg_destroy_compress(&s.C);
  else
    jpeg_destroy_decompress(&s.D);
}

}  // namespace imaging::jpeg
