// libjpeg behind the classes of JpegLib.h. Every library call is made inside Guarded, the one
// function here that calls setjmp: it holds nothing with a destructor, and what a jump leaves
// behind lives in the Impl. Check throws after it has returned.
#include "jpeg/JpegLib.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

// clang-format off
#include <jpeglib.h>  // needs FILE and size_t first
#include <jerror.h>
// clang-format on

#include "rtl/Format.h"

namespace platform::jpeg {

namespace {

// Pub stays the first member: ErrorsOf turns the library's err pointer back into the whole
// ErrorState.
struct ErrorState {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  // Library unless a handler here sets EarlyEnd or TooManyScans before jumping.
  TErrorKind Kind = TErrorKind::Library;
  int Code = 0;
  char Text[JMSG_LENGTH_MAX] = {};
  int Warnings = 0;
  // The end rule's record: where the data ended early, if they did.
  TEndRule Rule = TEndRule::Complete;
  // Set by ReadHeader once the header was read; until then OnEmitMessage uses its header branch.
  bool HeaderDone = false;
  bool Truncated = false;
  // EndScan and EndRow record where the first early end was seen; later ones do not move them.
  int EndScan = 0;
  JDIMENSION EndRow = 0;
  // An exception of the caller's reader or writer, raised again after the library call.
  std::exception_ptr Pending;
  // Set once a call failed: the libjpeg object may then only be destroyed.
  bool Failed = false;

  // Decodable means at least one row of blocks can be shown. Ending in scan 1 at row 0 gives
  // false; scan 1 at row 3, or any point in scan 2 or later, gives true.
  bool Decodable() const { return !Truncated || EndScan > 1 || EndRow > 0; }
};

ErrorState& ErrorsOf(j_common_ptr c) { return *reinterpret_cast<ErrorState*>(c->err); }

extern "C" {

// Replaces libjpeg's default exit. It stores the code and formatted text, then jumps back into
// Guarded, since libjpeg must not continue after an error.
[[noreturn]] void OnErrorExit(j_common_ptr c) {
  ErrorState& e = ErrorsOf(c);
  e.Code = c->err->msg_code;
  (*c->err->format_message)(c, e.Text);
  std::longjmp(e.Jump, 1);
}

// Keeps libjpeg from printing messages; their text reaches callers through EJpegError.
void OnOutputMessage(j_common_ptr) {}

// Warnings are counted; under NeedOneRow an early end within the header, or before one row of
// blocks, ends decoding. A marker in the middle of scan data ends that scan's data just as the
// end of the file does.
void OnEmitMessage(j_common_ptr c, int level) {
  // Level -1 marks a warning; higher levels are trace messages and are ignored. num_warnings is
  // raised as libjpeg's own handler would.
  if (level != -1) return;
  ErrorState& e = ErrorsOf(c);
  ++e.Warnings;
  ++c->err->num_warnings;
  const int code = c->err->msg_code;
  if (e.Rule != TEndRule::NeedOneRow || !c->is_decompressor ||
      (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER))
    return;
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  bool fatal;
  if (!e.HeaderDone) {
    // Before the header is done, an end of data is fatal, but a stray marker is not.
    fatal = code == JWRN_JPEG_EOF;
  } else {
    if (!e.Truncated) {
      e.Truncated = true;
      e.EndScan = d->input_scan_number;
      e.EndRow = d->input_iMCU_row;
    }
    fatal = !e.Decodable();
  }
  if (!fatal) return;
  e.Kind = TErrorKind::EarlyEnd;
  // OnErrorExit then fills Code and Text from this warning's msg_code.
  OnErrorExit(c);
}

// Called between the scans libjpeg takes in: past the scan limit decoding stops as an error.
void OnProgress(j_common_ptr c) {
  // Decoding stops as an error as soon as the scan number being read exceeds kMaxScans.
  if (!c->is_decompressor || reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kMaxScans) return;
  ErrorState& e = ErrorsOf(c);
  e.Kind = TErrorKind::TooManyScans;
  // Code 0 makes EJpegError leave out the "JPEG Error %d: " prefix.
  e.Code = 0;
  std::snprintf(e.Text, sizeof e.Text, "The JPEG file has more than %d scans.", kMaxScans);
  std::longjmp(e.Jump, 1);
}

}  // extern "C"

// jpeg_std_error fills in the defaults first; only the exit and the two message hooks are
// replaced.
void InitErrors(ErrorState& e) {
  jpeg_std_error(&e.Pub);
  e.Pub.error_exit = OnErrorExit;
  e.Pub.emit_message = OnEmitMessage;
  e.Pub.output_message = OnOutputMessage;
}

// The one resume point. f makes libjpeg calls and creates nothing with a destructor.
template <class F>
bool Guarded(ErrorState& e, F&& f) {
  // A longjmp from a handler makes setjmp return non-zero here, so the call reports false. Because
  // the jump skips destructors, f must own no objects that have them.
  if (setjmp(e.Jump)) return false;
  f();
  return true;
}

// Order matters: the failure is marked first, then a caller's reader or writer exception is
// rethrown in preference to the JERR_FILE_READ or JERR_FILE_WRITE that carried it out. Pending is
// cleared so it is thrown only once.
void Check(ErrorState& e, bool ok) {
  if (!ok) e.Failed = true;
  if (e.Pending) {
    std::exception_ptr pending = std::exchange(e.Pending, nullptr);
    std::rethrow_exception(pending);
  }
  if (!ok) throw EJpegError(e.Kind, e.Code, e.Text);
}

// After any failure, every later call throws the stored error again instead of touching the
// libjpeg object.
void RequireUsable(const ErrorState& e) {
  if (e.Failed) throw EJpegError(e.Kind, e.Code, e.Text);
}

}  // namespace

// ---------------------------------------------------------------- errors

EJpegError::EJpegError(TErrorKind kind, int code, std::string text)
    : rtl::Exception(
          kind == TErrorKind::TooManyScans || code == 0 ? text : rtl::Format("JPEG Error %d: ", code) + text),
      FKind(kind),
      FCode(code),
      FText(std::move(text)) {}

bool EJpegError::OutOfMemory() const { return FKind == TErrorKind::Library && FCode == JERR_OUT_OF_MEMORY; }
bool EJpegError::BadPrecision() const { return FKind == TErrorKind::Library && FCode == JERR_BAD_PRECISION; }

// The result is 255 - ink, scaled by 255 - black and rounded. A non-Adobe pixel with c = 0 and k =
// 128 becomes c 255 and k 127, so red = (255·127 + 127) / 255 = 127. Bytes are written blue,
// green, red, with an opaque fourth byte when outBytes is 4.
void CmykToBgr(const uint8_t* cmyk, uint8_t* out, uint32_t width, bool adobe, int outBytes) {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, out += outBytes) {
    uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!adobe) {  // Adobe stores 255 - ink; others the ink itself
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = uint8_t((y * k + 127) / 255);
    out[1] = uint8_t((m * k + 127) / 255);
    out[2] = uint8_t((c * k + 127) / 255);
    if (outBytes == 4) out[3] = 0xFF;
  }
}

// ---------------------------------------------------------------- decoding

struct TDecoder::Impl {
  // Zeroed before jpeg_create_decompress, and err is set first, because the create call may
  // already fail.
  jpeg_decompress_struct D;
  ErrorState Err;
  jpeg_progress_mgr Progress{};
  // Set only after creation succeeded, so that the destructor destroys only a created object.
  bool Created = false;
  // Owned here: opened by the path constructor and closed by ~Impl after the decompressor is
  // destroyed.
  std::FILE* File = nullptr;
  // A reader's source manager and its buffer.
  struct Source {
    jpeg_source_mgr Pub;
    bool FakeEnd;  // the buffer holds the end-of-image marker put there at the end of the data
  } Src{};
  TReader Reader;
  // Holds at least 16 bytes, so the two-byte end marker put in at the end of the data always fits.
  std::vector<JOCTET> Buffer;
  THeader Header;
  // Output choices.
  std::optional<TPixelLayout> Layout;
  unsigned ScaleNum = 1, ScaleDenom = 1;
  bool Smoothing = true;
  // 0 means no quantization was requested; SetQuantize limits the value to 0..256.
  int Colours = 0;
  // True when a CMYK or YCCK file is decoded as CMYK and converted to BGR or BGRX by CmykToBgr,
  // row by row, through CmykRow.
  bool ConvertCmyk = false;
  std::vector<uint8_t> CmykRow;
  // Three bytes per colour, in output component order; filled by Start.
  std::vector<uint8_t> ColourMap;

  Impl() {
    std::memset(&D, 0, sizeof D);
    InitErrors(Err);
    D.err = &Err.Pub;
    D.client_data = this;
    Check(Err, Guarded(Err, [&] { jpeg_create_decompress(&D); }));
    Created = true;
    // max_memory_to_use is set only after creation, once D.mem exists.
    D.mem->max_memory_to_use = kMaxMemory;
    Progress.progress_monitor = OnProgress;
    D.progress = &Progress;
  }
  ~Impl() {
    if (Created) jpeg_destroy_decompress(&D);
    if (File) std::fclose(File);
  }

  // Applies the output choices to the decompressor.
  void Apply() {
    RequireUsable(Err);
    const bool cmykFile = Header.Space == TColorSpace::CMYK || Header.Space == TColorSpace::YCCK;
    ConvertCmyk = false;
    // With no layout chosen, libjpeg's own out_color_space (Header.NaturalOutput) stays in place.
    if (Layout) {
      switch (*Layout) {
        case TPixelLayout::Gray:
          D.out_color_space = JCS_GRAYSCALE;
          break;
        case TPixelLayout::BGR:
          D.out_color_space = cmykFile ? JCS_CMYK : JCS_EXT_BGR;
          ConvertCmyk = cmykFile;
          break;
        case TPixelLayout::BGRX:
          D.out_color_space = cmykFile ? JCS_CMYK : JCS_EXT_BGRX;
          ConvertCmyk = cmykFile;
          break;
        case TPixelLayout::RGB:
          D.out_color_space = JCS_RGB;
          break;
        case TPixelLayout::RGBX:
          D.out_color_space = JCS_EXT_RGBX;
          break;
        case TPixelLayout::CMYK:
          D.out_color_space = JCS_CMYK;
          break;
      }
    }
    D.scale_num = ScaleNum;
    D.scale_denom = ScaleDenom;
    D.do_block_smoothing = Smoothing ? TRUE : FALSE;
    // Colours 0 leaves quantize_colors as it already was.
    if (Colours > 0) {
      D.quantize_colors = TRUE;
      D.desired_number_of_colors = Colours;
    }
  }
};

namespace {

using DImpl = TDecoder::Impl;

DImpl& DecoderOf(j_decompress_ptr d) { return *static_cast<DImpl*>(d->client_data); }

extern "C" {

void InitReaderSource(j_decompress_ptr) {}

// Reads up to a buffer's worth from the caller's reader. When the data run out, an end-of-image
// marker is put in, so libjpeg finishes the image as if the file ended there. The EOF warning may
// itself end decoding under NeedOneRow. The count is capped at the buffer size in case the reader
// reports more than was asked.
boolean FillReaderBuffer(j_decompress_ptr d) {
  DImpl& s = DecoderOf(d);
  int64_t got = 0;
  bool failed = false;
  try {
    got = s.Reader.Read(s.Buffer.data(), s.Buffer.size());
  } catch (...) {
    s.Err.Pending = std::current_exception();
    failed = true;
  }
  if (failed) ERREXIT(d, JERR_FILE_READ);  // outside the handler: the jump leaves nothing behind
  if (got <= 0) {
    WARNMS(d, JWRN_JPEG_EOF);
    s.Buffer[0] = 0xFF;
    s.Buffer[1] = JPEG_EOI;
    got = 2;
    s.Src.FakeEnd = true;
  } else {
    s.Src.FakeEnd = false;
  }
  s.Src.Pub.next_input_byte = s.Buffer.data();
  s.Src.Pub.bytes_in_buffer = static_cast<size_t>(std::min<int64_t>(got, int64_t(s.Buffer.size())));
  return TRUE;
}

void SkipReaderData(j_decompress_ptr d, long count) {
  if (count <= 0) return;
  jpeg_source_mgr& src = DecoderOf(d).Src.Pub;
  // Refills until the rest of the skip fits: skipping 100 bytes with 30 buffered drops those 30,
  // refills, and repeats.
  while (count > static_cast<long>(src.bytes_in_buffer)) {
    count -= static_cast<long>(src.bytes_in_buffer);
    FillReaderBuffer(d);
  }
  src.next_input_byte += count;
  src.bytes_in_buffer -= static_cast<size_t>(count);
}

// Hands the bytes libjpeg did not use back to the reader.
void TermReaderSource(j_decompress_ptr d) {
  DImpl& s = DecoderOf(d);
  // Nothing is returned for the inserted end marker, for an empty buffer, or for a reader that
  // cannot unread.
  if (s.Src.FakeEnd || s.Src.Pub.bytes_in_buffer == 0 || !s.Reader.Unread) return;
  try {
    s.Reader.Unread(s.Src.Pub.bytes_in_buffer);
  } catch (...) {
    // The exception is only stored; the Check after the libjpeg call rethrows it.
    s.Err.Pending = std::current_exception();
  }
}

}  // extern "C"

TColorSpace SpaceOf(J_COLOR_SPACE s) {
  switch (s) {
    case JCS_GRAYSCALE:
      return TColorSpace::Gray;
    case JCS_YCbCr:
      return TColorSpace::YCbCr;
    case JCS_RGB:
      return TColorSpace::RGB;
    case JCS_CMYK:
      return TColorSpace::CMYK;
    case JCS_YCCK:
      return TColorSpace::YCCK;
    default:
      return TColorSpace::Unknown;
  }
}

// Only the spaces that match a TPixelLayout map to one; for any other the header has no natural
// layout.
std::optional<TPixelLayout> LayoutOf(J_COLOR_SPACE s) {
  switch (s) {
    case JCS_GRAYSCALE:
      return TPixelLayout::Gray;
    case JCS_RGB:
      return TPixelLayout::RGB;
    case JCS_CMYK:
      return TPixelLayout::CMYK;
    default:
      return std::nullopt;
  }
}

}  // namespace

TDecoder::TDecoder(const uint8_t* data, size_t size) : FImpl(std::make_unique<Impl>()) {
  Impl& s = *FImpl;
  // libjpeg refuses empty data at once.
  Check(s.Err, Guarded(s.Err, [&] { jpeg_mem_src(&s.D, data, static_cast<unsigned long>(size)); }));
}

TDecoder::TDecoder(const std::string& path) : FImpl(std::make_unique<Impl>()) {
  Impl& s = *FImpl;
  s.File = std::fopen(path.c_str(), "rb");
  // The file is opened before any libjpeg call; a failure throws with the system's error text.
  if (!s.File) throw rtl::EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
  Check(s.Err, Guarded(s.Err, [&] { jpeg_stdio_src(&s.D, s.File); }));
}

TDecoder::TDecoder(TReader reader) : FImpl(std::make_unique<Impl>()) {
  Impl& s = *FImpl;
  s.Reader = std::move(reader);
  s.Buffer.resize(std::max<size_t>(s.Reader.BufferSize, 16));
  s.Src.Pub.init_source = InitReaderSource;
  s.Src.Pub.fill_input_buffer = FillReaderBuffer;
  s.Src.Pub.skip_input_data = SkipReaderData;
  s.Src.Pub.resync_to_restart = jpeg_resync_to_restart;
  s.Src.Pub.term_source = TermReaderSource;
  s.D.src = &s.Src.Pub;
}

TDecoder::~TDecoder() = default;
TDecoder::TDecoder(TDecoder&&) noexcept = default;
TDecoder& TDecoder::operator=(TDecoder&&) noexcept = default;

void TDecoder::SetEndRule(TEndRule rule) { FImpl->Err.Rule = rule; }

const THeader& TDecoder::ReadHeader() {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  bool multiScan = false;
  Check(s.Err, Guarded(s.Err, [&] {
          // TRUE makes a file without an image an error.
          jpeg_read_header(&s.D, TRUE);
          multiScan = jpeg_has_multiple_scans(&s.D);
        }));
  s.Err.HeaderDone = true;
  THeader& h = s.Header;
  h.Width = s.D.image_width;
  h.Height = s.D.image_height;
  h.Components = s.D.num_components;
  h.Space = SpaceOf(s.D.jpeg_color_space);
  // This is libjpeg's default output space for the file's colour space, read before any SetOutput
  // is applied.
  h.NaturalOutput = LayoutOf(s.D.out_color_space);
  h.Progressive = multiScan;
  h.Jfif = s.D.saw_JFIF_marker;
  h.DensityUnit = s.D.density_unit;
  h.XDensity = s.D.X_density;
  h.YDensity = s.D.Y_density;
  h.Adobe = s.D.saw_Adobe_marker;
  // comp_info may be null, and then a sampling of 1 is reported.
  h.HSampling = s.D.comp_info ? s.D.comp_info[0].h_samp_factor : 1;
  h.VSampling = s.D.comp_info ? s.D.comp_info[0].v_samp_factor : 1;
  return h;
}

const THeader& TDecoder::Header() const { return FImpl->Header; }

void TDecoder::SetOutput(TPixelLayout layout) { FImpl->Layout = layout; }

void TDecoder::SetScale(unsigned num, unsigned denom) {
  // A zero numerator or denominator becomes 1.
  FImpl->ScaleNum = std::max(num, 1u);
  FImpl->ScaleDenom = std::max(denom, 1u);
}

void TDecoder::SetBlockSmoothing(bool on) { FImpl->Smoothing = on; }

void TDecoder::SetQuantize(int colours) { FImpl->Colours = std::clamp(colours, 0, 256); }

// Applies the current choices and computes the output size without decoding any pixels.
TSize TDecoder::OutputSize() {
  Impl& s = *FImpl;
  s.Apply();
  Check(s.Err, Guarded(s.Err, [&] { jpeg_calc_output_dimensions(&s.D); }));
  return {s.D.output_width, s.D.output_height};
}

void TDecoder::Start() {
  Impl& s = *FImpl;
  s.Apply();
  Check(s.Err, Guarded(s.Err, [&] { jpeg_start_decompress(&s.D); }));
  if (s.ConvertCmyk) s.CmykRow.resize(size_t(s.D.output_width) * 4);
  s.ColourMap.clear();
  // Only a quantized output with three components gets a colour map here.
  if (s.D.quantize_colors && s.D.colormap && s.D.out_color_components == 3)
    for (int i = 0; i < s.D.actual_number_of_colors; ++i)
      for (int c = 0; c < 3; ++c) s.ColourMap.push_back(s.D.colormap[c][i]);
}

const std::vector<uint8_t>& TDecoder::ColourMap() const { return FImpl->ColourMap; }

uint32_t TDecoder::ReadRows(uint8_t* base, ptrdiff_t stride, uint32_t maxRows) {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  jpeg_decompress_struct& d = s.D;
  const JDIMENSION first = d.output_scanline;
  // The end is clamped to the rows left: with output_height 100, scanline 90 and maxRows 16, end
  // is 100.
  const JDIMENSION end = first + std::min<JDIMENSION>(maxRows, d.output_height - first);
  // The CMYK path reads one row at a time into CmykRow and converts it into the caller's row y.
  if (s.ConvertCmyk) {
    const int outBytes = s.Layout == TPixelLayout::BGRX ? 4 : 3;
    while (d.output_scanline < end) {
      const JDIMENSION y = d.output_scanline;
      JSAMPROW row = s.CmykRow.data();
      Check(s.Err, Guarded(s.Err, [&] { jpeg_read_scanlines(&d, &row, 1); }));
      if (d.output_scanline == y) break;  // a suspending source gave nothing
      CmykToBgr(s.CmykRow.data(), base + ptrdiff_t(y) * stride, d.output_width, s.Header.Adobe, outBytes);
    }
    return d.output_scanline - first;
  }
  // The other path lets libjpeg write straight into the caller's rows, up to 16 row pointers per
  // call, inside one Guarded.
  JSAMPROW rows[16];
  Check(s.Err, Guarded(s.Err, [&] {
          while (d.output_scanline < end) {
            const JDIMENSION n = std::min<JDIMENSION>(16, end - d.output_scanline);
            for (JDIMENSION i = 0; i < n; ++i) rows[i] = base + ptrdiff_t(d.output_scanline + i) * stride;
            if (jpeg_read_scanlines(&d, rows, n) == 0) break;  // a suspending source gave nothing
          }
        }));
  return d.output_scanline - first;
}

// libjpeg may widen x and width to its block boundaries; the caller gets the adjusted values back.
void TDecoder::CropColumns(uint32_t& x, uint32_t& width) {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  JDIMENSION left = x, count = width;
  Check(s.Err, Guarded(s.Err, [&] { jpeg_crop_scanline(&s.D, &left, &count); }));
  x = left;
  width = count;
}

uint32_t TDecoder::SkipRows(uint32_t count) {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  JDIMENSION skipped = 0;
  // A request is clamped to the rows left, and the count libjpeg really skipped is returned.
  const JDIMENSION n = std::min<JDIMENSION>(count, s.D.output_height - s.D.output_scanline);
  Check(s.Err, Guarded(s.Err, [&] { skipped = jpeg_skip_scanlines(&s.D, n); }));
  return skipped;
}

uint32_t TDecoder::RowsRead() const { return FImpl->D.output_scanline; }

void TDecoder::Finish() {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  Check(s.Err, Guarded(s.Err, [&] { jpeg_finish_decompress(&s.D); }));
}

int TDecoder::Warnings() const { return FImpl->Err.Warnings; }
bool TDecoder::Truncated() const { return FImpl->Err.Truncated; }
bool TDecoder::Decodable() const { return FImpl->Err.Decodable(); }

// ---------------------------------------------------------------- encoding

struct TEncoder::Impl {
  jpeg_compress_struct C;
  ErrorState Err;
  bool Created = false;
  struct Destination {
    jpeg_destination_mgr Pub;
  } Dest{};
  TWriter Writer;
  std::vector<JOCTET> Buffer;

  explicit Impl(TWriter writer) : Writer(std::move(writer)) {
    std::memset(&C, 0, sizeof C);
    InitErrors(Err);
    C.err = &Err.Pub;
    C.client_data = this;
    // At least 16 bytes, like the decoder's buffer.
    Buffer.resize(std::max<size_t>(Writer.BufferSize, 16));
    Check(Err, Guarded(Err, [&] { jpeg_create_compress(&C); }));
    Created = true;
  }
  ~Impl() {
    if (Created) jpeg_destroy_compress(&C);
  }
};

namespace {

using EImpl = TEncoder::Impl;

EImpl& EncoderOf(j_compress_ptr c) { return *static_cast<EImpl*>(c->client_data); }

// Same pattern as FillReaderBuffer: the writer's exception is stored, and the jump is made outside
// the catch handler.
void WriteOut(j_compress_ptr c, size_t count) {
  EImpl& s = EncoderOf(c);
  bool failed = false;
  try {
    if (count > 0) s.Writer.Write(s.Buffer.data(), count);
  } catch (...) {
    s.Err.Pending = std::current_exception();
    failed = true;
  }
  if (failed) ERREXIT(c, JERR_FILE_WRITE);
}

extern "C" {

void InitDestination(j_compress_ptr c) {
  EImpl& s = EncoderOf(c);
  s.Dest.Pub.next_output_byte = s.Buffer.data();
  s.Dest.Pub.free_in_buffer = s.Buffer.size();
}

// libjpeg calls this when the whole buffer is full, so the whole buffer is written.
boolean EmptyOutputBuffer(j_compress_ptr c) {
  EImpl& s = EncoderOf(c);
  WriteOut(c, s.Buffer.size());
  s.Dest.Pub.next_output_byte = s.Buffer.data();
  s.Dest.Pub.free_in_buffer = s.Buffer.size();
  return TRUE;
}

void TermDestination(j_compress_ptr c) {
  EImpl& s = EncoderOf(c);
  // Only the filled part is written: buffer size minus the free space left.
  WriteOut(c, s.Buffer.size() - s.Dest.Pub.free_in_buffer);
}

}  // extern "C"

struct LayoutInfo {
  J_COLOR_SPACE Space;
  int Components;
};

// The JCS_EXT_ spaces let libjpeg read BGR, BGRX, RGB and RGBX rows as they lie in memory.
LayoutInfo InputOf(TPixelLayout layout) {
  switch (layout) {
    case TPixelLayout::Gray:
      return {JCS_GRAYSCALE, 1};
    case TPixelLayout::BGR:
      return {JCS_EXT_BGR, 3};
    case TPixelLayout::BGRX:
      return {JCS_EXT_BGRX, 4};
    case TPixelLayout::RGB:
      return {JCS_EXT_RGB, 3};
    case TPixelLayout::RGBX:
      return {JCS_EXT_RGBX, 4};
    case TPixelLayout::CMYK:
      return {JCS_CMYK, 4};
  }
  return {JCS_UNKNOWN, 0};
}

}  // namespace

// Bytes are appended to out, which must outlive the encoder because the writer holds a reference
// to it. Clearing it after delegation is enough, since nothing is written before Start.
TEncoder::TEncoder(std::vector<uint8_t>& out)
    : TEncoder(TWriter{[&out](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); },
                       65536}) {
  out.clear();
}

TEncoder::TEncoder(TWriter writer) : FImpl(std::make_unique<Impl>(std::move(writer))) {
  Impl& s = *FImpl;
  s.Dest.Pub.init_destination = InitDestination;
  s.Dest.Pub.empty_output_buffer = EmptyOutputBuffer;
  s.Dest.Pub.term_destination = TermDestination;
  s.C.dest = &s.Dest.Pub;
}

TEncoder::~TEncoder() = default;
TEncoder::TEncoder(TEncoder&&) noexcept = default;
TEncoder& TEncoder::operator=(TEncoder&&) noexcept = default;

void TEncoder::Start(uint32_t width, uint32_t height, TPixelLayout layout, const TEncodeOptions& o) {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  const LayoutInfo in = InputOf(layout);
  jpeg_compress_struct& c = s.C;
  Check(s.Err, Guarded(s.Err, [&] {
          c.image_width = width;
          c.image_height = height;
          c.input_components = in.Components;
          c.in_color_space = in.Space;
          // jpeg_set_defaults needs in_color_space already set. Sampling is set after
          // jpeg_set_colorspace, which fills comp_info afresh, and only for files with more than
          // one component.
          jpeg_set_defaults(&c);
          if (o.GrayFile) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
          if (o.HSampling > 0 && o.VSampling > 0 && c.num_components > 1) {
            c.comp_info[0].h_samp_factor = o.HSampling;
            c.comp_info[0].v_samp_factor = o.VSampling;
          }
          // Quality is clamped to 1..100; TRUE forces baseline-compatible quantization tables.
          jpeg_set_quality(&c, std::clamp(o.Quality, 1, 100), TRUE);
          if (o.Progressive) jpeg_simple_progression(&c);
          c.density_unit = static_cast<UINT8>(o.DensityUnit);
          c.X_density = o.XDensity;
          c.Y_density = o.YDensity;
          // TRUE writes complete tables; markers may be written after this and before the first
          // row.
          jpeg_start_compress(&c, TRUE);
        }));
}

void TEncoder::WriteMarker(int marker, const uint8_t* data, size_t size) {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  // A segment length field counts at most 65535 bytes, two of them its own.
  if (size > 65533) throw EJpegError(TErrorKind::Library, 0, "A JPEG segment holds at most 65533 bytes.");
  Check(s.Err, Guarded(s.Err, [&] { jpeg_write_marker(&s.C, marker, data, static_cast<unsigned>(size)); }));
}

void TEncoder::WriteRows(const uint8_t* base, ptrdiff_t stride, uint32_t count) {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  jpeg_compress_struct& c = s.C;
  const JDIMENSION first = c.next_scanline;
  // A request is clamped to the rows left; base points at the first row of this call, not of the
  // image.
  const JDIMENSION end = first + std::min<JDIMENSION>(count, c.image_height - first);
  Check(s.Err, Guarded(s.Err, [&] {
          while (c.next_scanline < end) {
            JSAMPROW row = const_cast<uint8_t*>(base) + ptrdiff_t(c.next_scanline - first) * stride;
            jpeg_write_scanlines(&c, &row, 1);
          }
        }));
}

uint32_t TEncoder::RowsWritten() const { return FImpl->C.next_scanline; }

void TEncoder::Finish() {
  Impl& s = *FImpl;
  RequireUsable(s.Err);
  Check(s.Err, Guarded(s.Err, [&] { jpeg_finish_compress(&s.C); }));
}

}  // namespace platform::jpeg
