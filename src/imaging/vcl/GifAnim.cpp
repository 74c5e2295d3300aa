/*
 * Animated GIF support for the vcl graphics layer. TGifAnimImage owns a list of TGifAnimFrame
 * objects plus shared GIF data held by shared_ptr. The current frame index chooses what Width,
 * Height, Palette, Draw and TransparentColor report, and -1 means no frame is current. Each frame
 * keeps its encoded data and builds a bitmap from it only on first request. A TExtension copies
 * its own sub-block strings and recognises loop-control application blocks. Free functions hold
 * the damaged-frame flag, raise GIF errors and register the class with TPicture as a file format,
 * a clipboard format and a signature.
 */
#include "GifAnim.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "GifAnimInput.h"
#include "GraphicSignatures.h"
#include "GraphicUtil.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace imaging {

namespace {
// Process-wide flag, read and written only through the two accessors below.
bool gAcceptDamaged = true;
// Makes RegisterGifAnimImage and UnregisterGifAnimImage safe to call more than once: each acts
// only when the state actually changes.
bool gRegistered = false;

// GIF logical screen sizes are 16-bit, so negative values become 0 and values above 65535 become
// 65535.
uint16_t ClampWord(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }
}  // namespace

bool GifAcceptDamagedFrames() { return gAcceptDamaged; }
void SetGifAcceptDamagedFrames(bool value) { gAcceptDamaged = value; }

void GifError(const std::string& message) { throw vcl::EInvalidGraphicOperation(message); }

// Accepts only exact powers of two from 2 to 256 and returns the exponent: 16 gives 4, while 1, 3
// or 512 throw.
int GifTableBits(int count) {
  for (int bits = 1; bits <= 8; ++bits)
    if (count == 1 << bits) return bits;
  GifError("Wrong number of colors; must be a power of 2");
}

// --- TExtension --------------------------------------------------------------------------------

void TExtension::Assign(const rtl::TPersistent* source) {
  // Any other kind of source goes to the base Assign.
  auto* other = dynamic_cast<const TExtension*>(source);
  if (!other) return TPersistent::Assign(source);
  FExtType = other->FExtType;
  FExtRec = other->FExtRec;
  // The string list is copied, not shared, so later edits to either extension stay separate; a
  // source without data clears ours.
  if (other->FData)
    FData = std::make_unique<rtl::TStringList>(*other->FData);
  else
    FData.reset();
}

bool TExtension::IsLoopExtension() const {
  if (FExtType != etApplication || !FData || FData->Count() == 0) return false;
  // The identifier is compared over its fixed 8 + 3 bytes, whatever block size the file gives.
  const TAppExtension& a = FExtRec.APPE;
  char id[11];
  std::memcpy(id, a.AppId.data(), 8);
  std::memcpy(id + 8, a.Authentication.data(), 3);
  if (std::memcmp(id, "NETSCAPE2.0", 11) != 0 && std::memcmp(id, "ANIMEXTS1.0", 11) != 0) return false;
  const std::string& first = (*FData)[0];
  // A loop block must have a first sub-block of at least 3 bytes whose first byte is 1.
  return first.size() >= 3 && first[0] == 1;
}

// --- TGifAnimFrame -----------------------------------------------------------------------------

TGifAnimFrame::TGifAnimFrame(TGifAnimImage* owner) : FOwner(owner), FImage(std::make_shared<TGIFItem>()) {}

TGifAnimFrame::~TGifAnimFrame() = default;

bool TGifAnimFrame::HasBitmap() const { return FBitmap && !FBitmap->Empty(); }
bool TGifAnimFrame::HasData() const { return FImage->FImageData.Size() > 0; }

// Decodes once and caches the result. When there is no data, an empty bitmap is created and
// returned, so the result is always a usable reference.
vcl::TBitmap& TGifAnimFrame::Bitmap() {
  if (HasBitmap()) return *FBitmap;
  if (!HasData()) {
    if (!FBitmap) FBitmap = std::make_unique<vcl::TBitmap>();
    return *FBitmap;
  }
  // Any cached bitmap is replaced by a freshly decoded one.
  FBitmap = Decode();
  return *FBitmap;
}

// Answers 0 early so that a frame with neither a bitmap nor data does not allocate an empty bitmap
// just to report its size.
int TGifAnimFrame::Width() {
  if (!HasBitmap() && !HasData()) return 0;
  return Bitmap().Width();
}

int TGifAnimFrame::Height() {
  if (!HasBitmap() && !HasData()) return 0;
  return Bitmap().Height();
}

// Uses the frame's own colour map when it has entries, otherwise the palette size of a bitmap
// already present; with neither, the count is 0.
int TGifAnimFrame::ColorCount() const {
  int n = FImage->FColorMap.Count;
  if (n == 0 && FBitmap) n = static_cast<int>(FBitmap->Palette().size());
  return n;
}

// The owner's screen only grows to cover the frame's far edge: screen width 100, frame width 50 at
// X 80 gives 130. Width() and Height() may decode the frame here.
void TGifAnimFrame::SetOrigin(TPoint value) {
  if (value == FTopLeft) return;
  FTopLeft = value;
  if (FOwner) {
    // Summed in 64 bits, then clamped into 16 bits by ClampWord.
    FOwner->FScreenWidth = ClampWord(std::max<int64_t>(FOwner->FScreenWidth, int64_t(Width()) + value.X));
    FOwner->FScreenHeight = ClampWord(std::max<int64_t>(FOwner->FScreenHeight, int64_t(Height()) + value.Y));
    FOwner->FrameChanged();
  }
}

// Returns the first comment extension, giving it an empty list when it has none. Repeated calls
// therefore return the same list instead of adding more comment blocks.
rtl::TStringList& TGifAnimFrame::Comment() {
  for (auto& e : FExtensions)
    if (e->FExtType == etComment) {
      if (!e->FData) e->FData = std::make_unique<rtl::TStringList>();
      return *e->FData;
    }
  // No comment extension exists yet, so a new one is appended with both its type fields set to
  // comment.
  auto e = std::make_unique<TExtension>();
  e->FExtType = etComment;
  e->FExtRec.ExtensionType = etComment;
  e->FData = std::make_unique<rtl::TStringList>();
  FExtensions.push_back(std::move(e));
  return *FExtensions.back()->FData;
}

void TGifAnimFrame::Draw(vcl::TCanvas& canvas, const vcl::TRect& rect, bool transparent) {
  vcl::TBitmap& bmp = Bitmap();
  if (bmp.Empty()) return;
  // The transparent drawing path is used only when the caller asks for it and the frame has a
  // transparent colour.
  if (transparent && FTransparentColor != rtl::clNone)
    StretchDrawTransparent(canvas, rect, bmp, FTransparentColor);
  else
    canvas.StretchDraw(rect, bmp);
}

// --- TGifAnimImage -----------------------------------------------------------------------------

VCL_DEFINE_GRAPHIC_CLASS(TGifAnimImage, vcl::TGraphic)

TGifAnimImage::TGifAnimImage() {
  // NewImage leaves the image empty with no current frame, and the graphic starts out flagged as
  // transparent.
  NewImage();
  SetTransparent(true);
}

TGifAnimImage::~TGifAnimImage() = default;

// Resets every field to the empty state; the repeat count starts at 1 and the index at -1.
void TGifAnimImage::NewImage() {
  // A fresh data object; any other image still holding the old shared_ptr keeps its own copy.
  FImage = std::make_shared<TGIFData>();
  FItems.clear();
  FCorrupted = false;
  FFrameIndex = -1;
  FBackgroundColor = rtl::clNone;
  FRepeatCount = 1;
  FLooping = false;
  FVersion = gvUnknown;
  FScreenWidth = 0;
  FScreenHeight = 0;
  FFramesLeftOut = 0;
}

// Every index-based accessor funnels through this, so a bad index raises EListError rather than
// reading out of range.
TGifAnimFrame& TGifAnimImage::GetFrame(int index) const {
  if (index < 0 || index >= Count())
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", index));
  return *FItems[static_cast<size_t>(index)];
}

void TGifAnimImage::SetFrameIndex(int value) {
  // Clamped so that it always stays valid: with 3 frames, 7 becomes 2; with no frames, any value
  // becomes -1. The palette is marked and the change is signalled only when the index actually
  // moves.
  value = std::clamp(value, -1, Count() - 1);
  if (value == FFrameIndex) return;
  FFrameIndex = value;
  SetPaletteModified(true);
  Changed(this);
}

int TGifAnimImage::Width() const { return FFrameIndex < 0 ? 0 : GetFrame(FFrameIndex).Width(); }
int TGifAnimImage::Height() const { return FFrameIndex < 0 ? 0 : GetFrame(FFrameIndex).Height(); }

void TGifAnimImage::SetWidth(int) { GifError("Cannot change the Size of a GIF image"); }
void TGifAnimImage::SetHeight(int) { GifError("Cannot change the Size of a GIF image"); }

// With no current index, frame 0 decides.
bool TGifAnimImage::Empty() const {
  if (FItems.empty()) return true;
  const TGifAnimFrame& f = GetFrame(std::max(FFrameIndex, 0));
  return !f.HasBitmap() && !f.HasData();
}

// Requires both the base class flag and at least one frame that has a transparent colour.
bool TGifAnimImage::Transparent() const {
  if (!TGraphic::Transparent()) return false;
  return std::any_of(FItems.begin(), FItems.end(),
                     [](const auto& f) { return f->FTransparentColor != rtl::clNone; });
}

std::vector<vcl::TPaletteEntry> TGifAnimImage::Palette() const {
  if (FFrameIndex < 0) return {};
  return GetFrame(FFrameIndex).Bitmap().Palette();
}

// Identity of the shared data, not a pixel comparison: two separate loads of the same file compare
// unequal.
bool TGifAnimImage::Equals(const vcl::TGraphic* graphic) const {
  auto* other = dynamic_cast<const TGifAnimImage*>(graphic);
  return other && other->FImage == FImage;
}

void TGifAnimImage::Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) {
  if (FFrameIndex >= 0) GetFrame(FFrameIndex).Draw(canvas, rect, Transparent());
}

void TGifAnimImage::SetBackgroundColor(TColor value) {
  if (value == FBackgroundColor) return;
  FBackgroundColor = value;
  Changed(this);
}

void TGifAnimImage::SetLooping(bool value) {
  if (value == FLooping) return;
  FLooping = value;
  Changed(this);
}

// Clamped to 0..30000 before the comparison, so -5 stores 0 and 40000 stores 30000.
void TGifAnimImage::SetRepeatCount(int value) {
  auto v = static_cast<uint16_t>(std::clamp(value, 0, 30000));
  if (v == FRepeatCount) return;
  FRepeatCount = v;
  Changed(this);
}

TColor TGifAnimImage::TransparentColor() const {
  return FFrameIndex < 0 ? rtl::clNone : GetFrame(FFrameIndex).FTransparentColor;
}

bool TGifAnimImage::Corrupted() const {
  return FCorrupted || std::any_of(FItems.begin(), FItems.end(), [](const auto& f) { return f->FCorrupted; });
}

void TGifAnimImage::SetComment(const rtl::TStringList& value) { UniqueData().FComment.Assign(&value); }

// Takes the widest depth any part needs and rounds it up to 1, 4, 8 or 24 bits. A global map of 16
// colours with one local map of 200 gives pf8bit.
vcl::TPixelFormat TGifAnimImage::PixelFormat() const {
  if (Empty()) return vcl::pfDevice;
  auto bitsFor = [](int colors) { return colors <= 2 ? 1 : colors <= 16 ? 4 : colors <= 256 ? 8 : 24; };
  // Without a global colour map the search starts at 1 bit.
  int bits = FImage->FColorMap.Count > 0 ? bitsFor(FImage->FColorMap.Count) : 1;
  for (const auto& f : FItems) {
    // Frames that hold only a bitmap and no encoded data count by the bitmap's own depth.
    if (f->FLocalColors) bits = std::max(bits, bitsFor(f->FImage->FColorMap.Count));
    if (!f->HasData() && f->FBitmap) {
      int b = f->FBitmap->BitsPerPixel();
      bits = std::max(bits, b <= 1 ? 1 : b <= 4 ? 4 : b <= 8 ? 8 : 24);
    }
  }
  return bits == 1 ? vcl::pf1bit : bits == 4 ? vcl::pf4bit : bits == 8 ? vcl::pf8bit : vcl::pf24bit;
}

void TGifAnimImage::FrameProgress(vcl::TProgressStage stage, uint8_t percent, const std::string& message) {
  Progress(this, stage, percent, false, vcl::TRect{}, message);
}

void TGifAnimImage::ReadData(rtl::TStream& stream) {
  uint32_t size = 0;
  uint8_t b[4];
  stream.ReadBuffer(b, 4);
  // The 4-byte length prefix is little-endian: bytes 10 01 00 00 give 272.
  size = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
  // The size comes from the data: never allocate more than the stream holds.
  if (size > stream.Size() - stream.Position()) throw rtl::EReadError("Stream read error");
  rtl::TMemoryStream gif;
  gif.SetSize(size);
  stream.ReadBuffer(gif.Memory(), size);
  LoadFromStream(gif);
}

void TGifAnimImage::LoadFromResourceName(const std::string& resName, const std::string& resType) {
  // Looks up the Qt resource ":/" + type + "/" + name; for example "GIF" and "LOGO" give
  // ":/GIF/LOGO". If it cannot be opened, EResNotFound is thrown.
  QFile f(QString::fromStdString(":/" + resType + "/" + resName));
  if (!f.open(QIODevice::ReadOnly)) throw rtl::EResNotFound(rtl::Format("Resource %s not found", resName));
  QByteArray bytes = f.readAll();
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.constData(), bytes.size());
  s.SetPosition(0);
  LoadFromStream(s);
}

void TGifAnimImage::LoadFromResourceID(int resID, const std::string& resType) {
  // The numeric id becomes the name in decimal form, so id 7 is looked up as "7".
  LoadFromResourceName(std::to_string(resID), resType);
}

// --- registration ------------------------------------------------------------------------------

vcl::TClipboardFormat CF_GIFANIMIMAGE() {
  // Registered on the first call only; every later call returns the same format.
  static const vcl::TClipboardFormat format = vcl::RegisterClipboardFormat("GifAnim Image");
  return format;
}

void RegisterGifAnimImage() {
  // Registers as a file format for the "gif" extension, as a clipboard format and as a "GIF"
  // signature.
  if (gRegistered) return;
  gRegistered = true;
  vcl::TPicture::RegisterFileFormat("gif", "CompuServe GIF Image", TGifAnimImage::ClassInfo());
  vcl::TPicture::RegisterClipboardFormat(CF_GIFANIMIMAGE(), TGifAnimImage::ClassInfo());
  RegisterGraphicSignature("GIF", 0, TGifAnimImage::ClassInfo());
}

// Removes the class and its signatures, and only if registration happened earlier.
void UnregisterGifAnimImage() {
  if (!gRegistered) return;
  gRegistered = false;
  vcl::TPicture::UnregisterGraphicClass(TGifAnimImage::ClassInfo());
  UnregisterGraphicSignatures(TGifAnimImage::ClassInfo());
}

}  // namespace imaging
