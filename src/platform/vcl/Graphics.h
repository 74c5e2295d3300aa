#pragma once
// The class library's graphics: graphic classes with a registry by file extension (TPicture),
// the device-independent bitmap (TBitmap) and the canvas that draws on it (TCanvas).
//
// TBitmap keeps the device-independent layout: rows top-down through ScanLine, each row padded
// to 4 bytes; 24-bit rows are B,G,R; 32-bit rows B,G,R,A; 1- and 4-bit pixels are packed from the
// most significant bit; 15-bit is x1R5G5B5 and 16-bit R5G6B5 (little-endian words).
//
// Canvases draw without anti-aliasing, so a shape covers the same pixels every time.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Color.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/Types.h"

class QImage;
class QPainter;

namespace vcl {

using rtl::TColor;
using rtl::TPoint;
using rtl::TRect;
using rtl::TSize;

// A picture that cannot be read or is of an unknown kind.
using rtl::Exception;
RTL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
// An operation the graphic does not allow (a scan line out of range, a size it cannot take).
RTL_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);

class TGraphic;
class TCanvas;
class TBitmap;

// Class identity of a graphic class; stands in for the class library's metaclasses.
struct TGraphicClassInfo {
  const char* Name;
  const TGraphicClassInfo* Parent;        // null for TGraphic itself
  std::unique_ptr<TGraphic> (*Create)();  // null for abstract classes
  // True for this class and every class derived from `other`.
  bool InheritsFrom(const TGraphicClassInfo& other) const;
};
using TGraphicClass = const TGraphicClassInfo*;

// In the public part of a graphic class body.
#define VCL_GRAPHIC_CLASS(Class)                      \
  static const ::vcl::TGraphicClassInfo& ClassInfo(); \
  const ::vcl::TGraphicClassInfo& ClassType() const override { return Class::ClassInfo(); }

// In one source file; Class must be default-constructible.
#define VCL_DEFINE_GRAPHIC_CLASS(Class, ParentClass)                                     \
  const ::vcl::TGraphicClassInfo& Class::ClassInfo() {                                   \
    static const ::vcl::TGraphicClassInfo info{                                          \
        #Class, &ParentClass::ClassInfo(),                                               \
        []() -> std::unique_ptr<::vcl::TGraphic> { return std::make_unique<Class>(); }}; \
    return info;                                                                         \
  }

enum TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(rtl::TObject* sender, TProgressStage stage, uint8_t percentDone,
                                          bool redrawNow, const TRect& rect, const std::string& message)>;

struct TPaletteEntry {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
  friend constexpr bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// Clipboard data travel as bytes in a numbered format. CF_DIB is a packed device-independent
// bitmap (information header, colour table, rows bottom-up).
using TClipboardFormat = uint16_t;
constexpr TClipboardFormat CF_BITMAP = 2;
constexpr TClipboardFormat CF_DIB = 8;
// The number of a named format (0xC000 and up); the same name gives the same number.
TClipboardFormat RegisterClipboardFormat(std::string_view name);

// ---------------------------------------------------------------------------------------------

class TGraphic : public rtl::TPersistent {
public:
  TGraphic();
  ~TGraphic() override;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  static const TGraphicClassInfo& ClassInfo();
  virtual const TGraphicClassInfo& ClassType() const;
  const char* ClassName() const override;

  virtual void LoadFromStream(rtl::TStream& stream) = 0;
  virtual void SaveToStream(rtl::TStream& stream) = 0;
  // Open the file and call LoadFromStream / SaveToStream.
  virtual void LoadFromFile(const std::string& fileName);
  virtual void SaveToFile(const std::string& fileName);
  // The base class knows no format and raises EInvalidGraphic.
  virtual void LoadFromClipboardFormat(TClipboardFormat format, const std::vector<uint8_t>& data);
  virtual void SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data);
  // The stored-property form; by default the stream form.
  virtual void ReadData(rtl::TStream& stream);
  virtual void WriteData(rtl::TStream& stream);

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SetWidth(int value) = 0;
  virtual void SetHeight(int value) = 0;
  virtual void SetSize(int width, int height);
  virtual bool Empty() const = 0;
  virtual bool Transparent() const;
  virtual void SetTransparent(bool value);
  // The colour table; empty when the graphic has none.
  virtual std::vector<TPaletteEntry> Palette() const;
  virtual void SetPalette(std::span<const TPaletteEntry> entries);
  // Same class and the same saved bytes.
  virtual bool Equals(const TGraphic* graphic) const;

  // Draws the picture stretched into rect.
  virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

  bool Modified() const { return FModified; }
  // Setting it fires Changed.
  void SetModified(bool value);
  bool PaletteModified() const { return FPaletteModified; }
  void SetPaletteModified(bool value) { FPaletteModified = value; }

  rtl::TNotifyEvent OnChange;
  TProgressEvent OnProgress;

protected:
  // Marks the graphic modified and fires OnChange.
  virtual void Changed(rtl::TObject* sender);
  void Progress(rtl::TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                const TRect& rect, const std::string& message);

private:
  bool FTransparent = false;
  bool FModified = false;
  bool FPaletteModified = false;
};

// ---------------------------------------------------------------------------------------------

// Holds one graphic; loads it by the file's extension through the registry of graphic classes.
class TPicture : public rtl::TPersistent {
public:
  TPicture();
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
  const char* ClassName() const override { return "TPicture"; }

  TGraphic* Graphic() const { return FGraphic.get(); }
  // A copy of graphic (a new object of its class); null clears the picture.
  void SetGraphic(const TGraphic* graphic);
  // The graphic as a bitmap; a graphic of another class is replaced by a new empty bitmap.
  TBitmap& Bitmap();
  int Width() const;
  int Height() const;

  // Raises EInvalidGraphic "Unknown picture file extension (.%s)" for an extension no class is
  // registered for. A failed load leaves the current graphic.
  void LoadFromFile(const std::string& fileName);
  // Through the graphic's own writer, whatever the extension.
  void SaveToFile(const std::string& fileName);
  void Assign(const rtl::TPersistent* source) override;

  rtl::TNotifyEvent OnChange;

  // The registry. An extension is given without its dot; lookups ignore ASCII case and find the
  // newest registration first.
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const TGraphicClassInfo& graphicClass);
  static void RegisterClipboardFormat(TClipboardFormat format, const TGraphicClassInfo& graphicClass);
  // Removes every registration of the class and of the classes derived from it.
  static void UnregisterGraphicClass(const TGraphicClassInfo& graphicClass);
  // The class registered for an extension, null when none is.
  static TGraphicClass GraphicClassForExtension(std::string_view extension);
  static TGraphicClass GraphicClassForClipboardFormat(TClipboardFormat format);
  static bool SupportsClipboardFormat(TClipboardFormat format);

protected:
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  void Changed(rtl::TObject* sender);
  void Adopt(std::unique_ptr<TGraphic> graphic);

  std::unique_ptr<TGraphic> FGraphic;
};

// The class library's own graphic classes: BMP, icons, metafiles, JPEG, PNG, GIF and the imaging
// component's class. Call once at start-up, before other libraries register theirs (the newest
// registration of an extension wins); further calls do nothing.
void RegisterStandardGraphicClasses();
void UnregisterStandardGraphicClasses();

// ---------------------------------------------------------------------------------------------

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };
enum TBitmapHandleType { bmDIB, bmDDB };
enum TTransparentMode { tmAuto, tmFixed };

// Bits per pixel of a pixel format as stored (pfDevice is stored as 32 bits; pfCustom has none).
int PixelFormatBits(TPixelFormat pf);
// Bytes of one row of `width` pixels, padded to 4 bytes, in 64 bits.
int64_t BytesPerScanLine(int64_t width, int bitsPerPixel);

// The largest picture the decoders of the picture classes and of the GDI+ layer take, in
// pixels: the image library's limit (imaging::SetMaxImagePixels sets it for every reader).
// Larger ones are refused with EInvalidGraphic before anything is allocated for them.
int64_t MaxPicturePixels();
// The pixel memory one load of an animation may hold: the image library's load budget.
int64_t MaxLoadBytes();
// Raises EInvalidGraphic ("<what> image is not valid: the picture of W x H pixels is larger
// than the limit of N pixels.") when a picture of that size is above the limit.
void CheckPictureSize(const char* what, int64_t width, int64_t height);
// Whether a picture of that size is within the limit (sizes <= 0 are).
bool PictureSizeAllowed(int64_t width, int64_t height);

class TCanvasSurface;

class TBitmap : public TGraphic {
public:
  TBitmap();
  TBitmap(int width, int height);
  ~TBitmap() override;
  VCL_GRAPHIC_CLASS(TBitmap)

  // A TBitmap is copied exactly (pixel format, palette, alpha format, transparency); other sources
  // are asked to assign themselves; null empties the bitmap.
  void Assign(const rtl::TPersistent* source) override;
  // As Assign from another bitmap, but takes its pixels over instead of copying them; `source`
  // is left empty. Decoders hand their result over this way, so a picture is never held twice.
  void TakeOver(TBitmap& source);

  // BMP data: 1, 4, 8, 16, 24 and 32 bits, uncompressed, RLE or bit fields, top-down or bottom-up.
  // Bad data raise EInvalidGraphic and leave the bitmap as it was.
  void LoadFromStream(rtl::TStream& stream) override;
  // BMP in the bitmap's own pixel format (15-bit as 16-bit RGB, 16-bit with 5-6-5 bit fields).
  void SaveToStream(rtl::TStream& stream) override;
  // CF_DIB and CF_BITMAP: a packed DIB.
  void LoadFromClipboardFormat(TClipboardFormat format, const std::vector<uint8_t>& data) override;
  void SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) override;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // New sizes keep the pixels that stay inside; new pixels are 0. Sizes over the 32-bit limit
  // raise EOutOfMemory.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  void SetSize(int width, int height) override;
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }

  // Setting it converts the pixels, keeping the colours as far as the new format can hold them
  // (to an indexed format: the exact colours when few enough, else a reduced palette). 32-bit
  // layouts take alpha 255 from other formats. pfCustom raises EInvalidGraphic.
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat value);
  // For 32-bit pixels: whether the fourth byte is alpha. Moving to or from afPremultiplied
  // multiplies or divides the colours.
  TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
  void SetAlphaFormat(TAlphaFormat value);
  // bmDDB is pfDevice; setting bmDIB on a device bitmap makes it pf32bit.
  TBitmapHandleType HandleType() const { return FPixelFormat == pfDevice ? bmDDB : bmDIB; }
  void SetHandleType(TBitmapHandleType value);
  // 1 bit per pixel with a black and white palette.
  bool Monochrome() const;
  void SetMonochrome(bool value);

  int BitsPerPixel() const { return PixelFormatBits(FPixelFormat); }
  int BytesPerLine() const { return FStride; }
  // Takes `bits`, a block of the run-time library's allocator holding width x height pixels of
  // the current pixel format laid out as this bitmap's rows (top row first, each padded to 4
  // bytes), so that decoded pixels become the bitmap without a copy; the bitmap frees it. A
  // block too small for them raises EInvalidGraphic and stays the caller's.
  void AdoptPixels(int width, int height, uint8_t* bits);
  // Row `row`, 0 at the top. A device bitmap becomes pf32bit (as the class library's scan lines
  // turn it into a DIB). A row outside the bitmap raises EInvalidGraphicOperation.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;

  // Colour table of 1-, 4- and 8-bit bitmaps (at most 2, 16 or 256 entries); empty for the others.
  // Setting an empty table gives the format's default table.
  std::vector<TPaletteEntry> Palette() const override;
  void SetPalette(std::span<const TPaletteEntry> entries) override;
  std::vector<TPaletteEntry> GetPaletteEntries() const { return Palette(); }
  void SetPaletteEntries(std::span<const TPaletteEntry> entries) { SetPalette(entries); }

  // The colour left out when the bitmap is drawn transparent; tmAuto takes the bottom-left pixel.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor value);  // also sets tmFixed
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode value) { FTransparentMode = value; }

  TCanvas& Canvas();
  // Nearest-neighbour stretch; blends by alpha for afDefined/afPremultiplied; leaves out the
  // transparent colour when Transparent.
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // Pixels as 32-bit B,G,R,A values (0xAARRGGBB). Formats without alpha read as alpha 255;
  // writing to them drops alpha and maps to the nearest palette entry.
  void ReadPixels(int row, int x, int count, uint32_t* bgra) const;
  void WritePixels(int row, int x, int count, const uint32_t* bgra);
  // A deep copy as ARGB32 (afDefined), ARGB32 premultiplied (afPremultiplied) or RGB32.
  QImage ToQImage() const;
  // Takes a deep copy: pf32bit with afDefined when the image has alpha, else pf24bit.
  void AssignQImage(const QImage& image);

protected:
  void Changed(rtl::TObject* sender) override;

private:
  friend class TBitmapSurface;
  struct Buffer;
  void Reallocate(int width, int height, TPixelFormat pf, bool keep);
  void Flush() const;

  uint8_t* FBits = nullptr;
  int FWidth = 0;
  int FHeight = 0;
  int FStride = 0;
  TPixelFormat FPixelFormat = pfDevice;
  TAlphaFormat FAlphaFormat = afIgnored;
  TTransparentMode FTransparentMode = tmAuto;
  TColor FTransparentColor = rtl::clDefault;
  std::vector<TPaletteEntry> FPalette;
  std::unique_ptr<TCanvasSurface> FSurface;
  std::unique_ptr<TCanvas> FCanvas;
};

// ---------------------------------------------------------------------------------------------

// What a canvas draws on. Pixels are exchanged as 32-bit B,G,R,A values.
class TCanvasSurface {
public:
  virtual ~TCanvasSurface();
  virtual int SurfaceWidth() const = 0;
  virtual int SurfaceHeight() const = 0;
  virtual void ReadPixels(int row, int x, int count, uint32_t* bgra) const = 0;
  virtual void WritePixels(int row, int x, int count, const uint32_t* bgra) = 0;
  // A QImage over the surface's memory, or over a copy that EndPaint writes back; null when there
  // is nothing to paint on.
  virtual QImage* BeginPaint() = 0;
  virtual void EndPaint() = 0;
  // The surface's pixels were changed through the canvas.
  virtual void SurfaceChanged() = 0;
};

enum TBrushStyle { bsSolid, bsClear };
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

struct TBrush {
  TColor Color = rtl::clWhite;
  TBrushStyle Style = bsSolid;
};

struct TPen {
  TColor Color = rtl::clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
};

struct TFont {
  std::string Name = "Tahoma";
  int Size = 8;  // points
  TColor Color = rtl::clBlack;
  TFontStyles Style = 0;
};

class TCanvas {
public:
  explicit TCanvas(TCanvasSurface& surface);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush& Brush() { return FBrush; }
  TPen& Pen() { return FPen; }
  TFont& Font() { return FFont; }
  const TBrush& Brush() const { return FBrush; }
  const TPen& Pen() const { return FPen; }
  const TFont& Font() const { return FFont; }
  TPoint PenPos() const { return FPenPos; }
  void SetPenPos(TPoint p) { FPenPos = p; }
  // The whole surface.
  TRect ClipRect() const;

  // Rectangles exclude their right and bottom edges.
  void FillRect(const TRect& rect);                // brush
  void FrameRect(const TRect& rect);               // 1-pixel frame in the brush colour
  void Rectangle(int x1, int y1, int x2, int y2);  // brush inside, pen outline
  void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  void Ellipse(int x1, int y1, int x2, int y2);  // inscribed in the rectangle
  void Ellipse(const TRect& rect) { Ellipse(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  void Polygon(std::span<const TPoint> points);  // brush inside (alternate fill), pen outline
  void Polyline(std::span<const TPoint> points);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);  // the end point is not drawn

  void Draw(int x, int y, TGraphic& graphic);
  void StretchDraw(const TRect& rect, TGraphic& graphic);
  // Copies (stretching by nearest neighbour) sourceRect of another canvas into dest, all four
  // bytes of 32-bit pixels included. A dest with right < left (bottom < top) mirrors.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  // Text with its top-left corner at (x, y), on the brush colour when the brush is solid.
  void TextOut(int x, int y, const std::string& text);
  void TextRect(const TRect& rect, int x, int y, const std::string& text);  // clipped to rect
  TSize TextExtent(const std::string& text) const;
  int TextWidth(const std::string& text) const { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) const { return TextExtent(text).cy; }

  // -1 outside the surface.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  // How a pixel block is put down by DrawPixels.
  enum TPixelMode { pmOpaque, pmAlphaBlend, pmPremultipliedBlend, pmTransparentKey };
  // Stretches (nearest neighbour) sourceRect of a surface into dest, clipped to this canvas.
  void DrawPixels(const TRect& dest, const TCanvasSurface& source, const TRect& sourceRect,
                  TPixelMode mode = pmOpaque, uint32_t key = 0);

  // Runs `paint` on a painter over the surface (no anti-aliasing is switched on).
  void PaintWith(const std::function<void(QPainter&)>& paint);
  // Ends painting, so that the surface's memory holds every pixel drawn.
  void Flush();

  void Lock() { ++FLockCount; }
  bool TryLock() {
    ++FLockCount;
    return true;
  }
  void Unlock();
  int LockCount() const { return FLockCount; }

  TCanvasSurface& Surface() { return FSurface; }

private:
  QPainter* Painter();
  void ApplyPen(QPainter& p, bool forFill);
  void ApplyBrush(QPainter& p);
  void Changed();

  TCanvasSurface& FSurface;
  TBrush FBrush;
  TPen FPen;
  TFont FFont;
  TPoint FPenPos;
  int FLockCount = 0;
  std::unique_ptr<QPainter> FPainter;
};

}  // namespace vcl
