#pragma once
// An animated GIF as a graphic of the picture framework: the file's frames keep their compressed
// data and are decoded into a bitmap only when their picture or size is first asked for.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Color.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"
#include "vcl/Graphics.h"

namespace imaging {

using rtl::TColor;
using rtl::TPoint;

enum TGIFVersion { gvUnknown, gv87a, gv89a };

// The 3-bit disposal field of the graphic control extension.
enum TDisposalMethod : uint8_t {
  dmUndefined,
  dmLeave,
  dmRestoreBackground,
  dmRestorePrevious,
  dmReserved4,
  dmReserved5,
  dmReserved6,
  dmReserved7
};

enum TExtensionType : uint8_t { etGraphic, etPlainText, etApplication, etComment };

struct TGIFColorItem {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
};

struct TGIFColorTable {
  int Count = 0;
  std::array<TGIFColorItem, 256> Colors{};
};

// Fixed parts of the extension blocks, field by field as in the file.
struct TGraphicControlExtension {
  uint8_t BlockSize = 0;
  uint8_t PackedFields = 0;
  uint16_t DelayTime = 0;  // hundredths of a second
  uint8_t TransparentColorIndex = 0;
  uint8_t Terminator = 0;
};

struct TPlainTextExtension {
  uint8_t BlockSize = 0;
  uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t CellWidth = 0, CellHeight = 0, FGColorIndex = 0, BGColorIndex = 0;
};

struct TAppExtension {
  uint8_t BlockSize = 0;
  std::array<uint8_t, 8> AppId{};
  std::array<uint8_t, 3> Authentication{};
};

struct TExtensionRecord {
  TExtensionType ExtensionType = etGraphic;
  TGraphicControlExtension GCE;  // etGraphic
  TPlainTextExtension PTE;       // etPlainText
  TAppExtension APPE;            // etApplication
};

// The file-wide data, shared by copies of an image.
struct TGIFData {
  rtl::TStringList FComment;
  uint8_t FAspectRatio = 0;
  uint8_t FBitsPerPixel = 0;  // the global table has 2^bits entries
  uint8_t FColorResBits = 0;
  TGIFColorTable FColorMap;  // Count 0: no global table
};

// One frame's compressed picture, shared by copies of a frame.
struct TGIFItem {
  // The minimum code size byte, then the data sub-blocks as in the file, terminator included.
  rtl::TMemoryStream FImageData;
  TPoint FSize;
  uint8_t FPackedFields = 0;
  uint8_t FBitsPerPixel = 0;
  TGIFColorTable FColorMap;  // the local table, or a copy of the global one
};

class TExtension : public rtl::TPersistent {
public:
  const char* ClassName() const override { return "TExtension"; }
  void Assign(const rtl::TPersistent* source) override;
  // An application extension "NETSCAPE2.0" or "ANIMEXTS1.0" whose first sub-block starts with 1.
  bool IsLoopExtension() const;

  TExtensionType FExtType = etGraphic;
  std::unique_ptr<rtl::TStringList> FData;  // one line per data sub-block; null for graphic control
  TExtensionRecord FExtRec;
};

class TGifAnimImage;
class GifInput;

// The silent abort: a progress handler raises it to stop decoding without an error message.
RTL_DECLARE_EXCEPTION(EAbort, rtl::Exception);

class TGifAnimFrame : public rtl::TPersistent {
public:
  explicit TGifAnimFrame(TGifAnimImage* owner);
  ~TGifAnimFrame() override;
  TGifAnimFrame(const TGifAnimFrame&) = delete;
  TGifAnimFrame& operator=(const TGifAnimFrame&) = delete;
  const char* ClassName() const override { return "TGifAnimFrame"; }

  // Another frame (sharing its compressed picture), an image (its current frame), any other
  // graphic (copied into the frame's bitmap, encoded when written) or null (an empty frame).
  // The owner's logical screen is then recomputed from its frames.
  void Assign(const rtl::TPersistent* source) override;

  // Decoded on first use. A frame without data gives an empty bitmap. A damaged stream marks the
  // frame corrupted; a frame that cannot be decoded at all raises EInvalidGraphicOperation.
  vcl::TBitmap& Bitmap();
  // 0 when the frame has neither a bitmap nor data; otherwise those of Bitmap (decoding it).
  int Width();
  int Height();
  int ColorCount() const;

  TPoint Origin() const { return FTopLeft; }
  // Grows the owner's logical screen to hold the frame and fires its change event.
  void SetOrigin(TPoint value);
  TColor TransparentColor() const { return FTransparentColor; }
  uint16_t AnimateInterval() const { return FAnimateInterval; }  // milliseconds
  TDisposalMethod DisposalMethod() const { return FDisposal; }
  // Each fires the owner's change event when the value differs; a delay, a transparent colour or
  // a disposal method makes the owner a GIF89a image.
  void SetTransparentColor(TColor value);
  void SetAnimateInterval(uint16_t value);
  void SetDisposalMethod(TDisposalMethod value);
  bool Interlaced() const { return FInterlaced; }
  bool Corrupted() const { return FCorrupted; }
  // The lines of the frame's comment extension, created empty when the frame has none.
  rtl::TStringList& Comment();
  void SetComment(const rtl::TStringList& lines);

  // Stretches the frame into rect, leaving out its transparent colour when transparent is set.
  void Draw(vcl::TCanvas& canvas, const vcl::TRect& rect, bool transparent);

protected:
  // To a frame or image by their Assign; to another graphic as the frame's bitmap (a bitmap also
  // takes the transparent colour).
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  friend class TGifAnimImage;

  bool HasBitmap() const;
  bool HasData() const;
  void ResetPicture();
  void OwnerChanged(bool makes89a);
  // Encodes the bitmap when the frame has no compressed data, then brings the graphic control and
  // comment extensions up to date.
  void Encode(bool reEncode);
  void UpdateExtensions();
  void MakeGray(bool forceEncoding);
  void ReadFrame(GifInput& in, std::vector<std::unique_ptr<TExtension>>& extensions);
  void ApplyControlExtensions();
  std::unique_ptr<vcl::TBitmap> Decode();

  TGifAnimImage* FOwner;
  std::unique_ptr<vcl::TBitmap> FBitmap;
  std::shared_ptr<TGIFItem> FImage;
  std::vector<std::unique_ptr<TExtension>> FExtensions;
  TPoint FTopLeft;
  bool FInterlaced = false;
  bool FCorrupted = false;
  bool FGrayscale = false;
  TColor FTransparentColor = rtl::clNone;
  uint16_t FAnimateInterval = 0;
  TDisposalMethod FDisposal = dmUndefined;
  bool FLocalColors = false;
};

class TGifAnimImage : public vcl::TGraphic {
public:
  TGifAnimImage();
  ~TGifAnimImage() override;
  VCL_GRAPHIC_CLASS(TGifAnimImage)

  // Reads a GIF file from the stream's position to its end. On a failure the frames read before
  // it stay (frame 0 is removed when it cannot be decoded).
  // The frames kept may hold, decoded as 32-bit pictures, at most the image library's load
  // budget (GetMaxLoadBytes): a long or large animation keeps its beginning whole and leaves out
  // every frame from the first that would pass it (FramesInFile then exceeds Count). A first
  // frame that alone passes it is refused ("GIF image is too large").
  void LoadFromStream(rtl::TStream& stream) override;
  // Encodes the frames that have no compressed data yet and writes the whole file in one piece.
  // "No GIF Data to write" without frames or for a frame without a picture.
  void SaveToStream(rtl::TStream& stream) override;
  // A 4-byte size, then that many bytes of GIF data.
  void ReadData(rtl::TStream& stream) override;
  void WriteData(rtl::TStream& stream) override;
  // Saving hands out the first frame's bitmap (CF_BITMAP) and, when every frame has compressed
  // data, also puts the file under "GifAnim Image" on the system clipboard. Loading takes the
  // "GifAnim Image" data (given, or on the system clipboard) and otherwise a bitmap.
  void LoadFromClipboardFormat(vcl::TClipboardFormat format, const std::vector<uint8_t>& data) override;
  void SaveToClipboardFormat(vcl::TClipboardFormat& format, std::vector<uint8_t>& data) override;

  // Another image (sharing its data), a frame, a bitmap (one frame) or null (empty).
  void Assign(const rtl::TPersistent* source) override;
  // Appends a frame that takes `value`, makes it current and returns its index.
  virtual int AddFrame(const vcl::TGraphic* value);
  void DeleteFrame(int index);
  void MoveFrame(int curIndex, int newIndex);
  // Decodes every frame; frames from one whose decoding was aborted (EAbort) on are removed and
  // the image is marked corrupted.
  void DecodeAllFrames();
  // Encodes the frames without compressed data; frames whose bitmap has no palette are decoded
  // again from the new data.
  void EncodeAllFrames();
  // Turns every frame and the background grey: (77 R + 150 G + 29 B) shr 8.
  void Grayscale(bool forceEncoding);
  // A GIF held as an application resource ":/<type>/<name>".
  void LoadFromResourceName(const std::string& resName, const std::string& resType = "GIF");
  void LoadFromResourceID(int resID, const std::string& resType = "GIF");

  // The frames kept.
  int Count() const { return static_cast<int>(FItems.size()); }
  // The frames the file holds: Count plus those the last load left out for the memory budget.
  int FramesInFile() const { return Count() + FFramesLeftOut; }
  // EListError "List index out of bounds (%d)" outside 0 .. Count - 1.
  TGifAnimFrame& GetFrame(int index) const;
  TGifAnimFrame& Frames(int index) const { return GetFrame(index); }
  int FrameIndex() const { return FFrameIndex; }
  // Clamped to -1 .. Count - 1.
  void SetFrameIndex(int value);

  // The current frame's size (decoding it); 0 without a current frame.
  int Width() const override;
  int Height() const override;
  // Always raise "Cannot change the Size of a GIF image".
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool Empty() const override;
  // Marked transparent and at least one frame has a transparent colour.
  bool Transparent() const override;
  std::vector<vcl::TPaletteEntry> Palette() const override;
  // Another image sharing the same file-wide data.
  bool Equals(const vcl::TGraphic* graphic) const override;
  void Draw(vcl::TCanvas& canvas, const vcl::TRect& rect) override;

  TGIFVersion Version() const { return FVersion; }
  int ScreenWidth() const { return Empty() ? 0 : FScreenWidth; }
  int ScreenHeight() const { return Empty() ? 0 : FScreenHeight; }
  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor value);
  bool Looping() const { return FLooping; }
  void SetLooping(bool value);
  int RepeatCount() const { return FRepeatCount; }
  void SetRepeatCount(int value);  // at most 30000
  // That of the current frame; clNone without one.
  TColor TransparentColor() const;
  bool Corrupted() const;
  int GlobalColorCount() const { return FImage->FColorMap.Count; }
  const rtl::TStringList& Comment() const { return FImage->FComment; }
  // Unshares the file-wide data first.
  void SetComment(const rtl::TStringList& value);
  // The deepest of 1, 4, 8 or 24 bits the colour tables (or data-less frames' bitmaps) need;
  // pfDevice for an empty image.
  vcl::TPixelFormat PixelFormat() const;

protected:
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  friend class TGifAnimFrame;

  void NewImage();
  // The file-wide data, unshared first.
  TGIFData& UniqueData();
  void EncodeFrames(bool reEncode);
  // The largest right and bottom edges over the frames.
  void RecomputeScreen();
  std::vector<uint8_t> WriteGif();
  // Frame 0 is decoded at once unless decodeFirst is False.
  void ReadGif(GifInput& in, bool decodeFirst = true);
  std::unique_ptr<TExtension> ReadExtension(GifInput& in);
  void FrameProgress(vcl::TProgressStage stage, uint8_t percent, const std::string& message);
  void FrameChanged() { Changed(this); }

  std::shared_ptr<TGIFData> FImage;
  TGIFVersion FVersion = gvUnknown;
  std::vector<std::unique_ptr<TGifAnimFrame>> FItems;
  int FFrameIndex = -1;
  uint16_t FScreenWidth = 0;
  uint16_t FScreenHeight = 0;
  TColor FBackgroundColor = rtl::clNone;
  bool FLooping = false;
  bool FCorrupted = false;
  uint16_t FRepeatCount = 1;
  int FFramesLeftOut = 0;
};

// Whether frames with damaged data load (marked corrupted) instead of failing; on by default.
bool GifAcceptDamagedFrames();
void SetGifAcceptDamagedFrames(bool value);

// The clipboard format "GifAnim Image".
vcl::TClipboardFormat CF_GIFANIMIMAGE();

// Registers the class for "gif" ("CompuServe GIF Image"), the clipboard format and the signature
// "GIF". Call at start-up before the image library registers its own classes; again does nothing.
void RegisterGifAnimImage();
void UnregisterGifAnimImage();

}  // namespace imaging
