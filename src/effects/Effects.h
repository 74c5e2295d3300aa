#pragma once
// The effects component: a pixel-scan engine (TCustomEffects) that hands every pixel of a bitmap
// to a handler, and the effects built on it (TEffects).
//
// Scans work on 32-bit bitmaps (B, G, R, A in memory). A handler gets the addresses of the four
// bytes of the pixel and the position as HorzIndex (a byte offset into the row: column * 4) and
// VertIndex (the row, 0 at the top); it may change both to move the scan, and clear Continue to
// end it. An effect installs its own handler for the length of one scan and puts the user's
// handler back afterwards, also when the scan throws.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "effects/GrayBitmap.h"
#include "effects/Shape.h"
#include "rtl/Classes.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/Types.h"
#include "vcl/Graphics.h"

namespace effects {

using rtl::TRect;
using rtl::TSize;
using vcl::TBitmap;

// ---------------------------------------------------------------------------------------------
// Types

enum TChannel { chBlue, chGreen, chRed, chAlpha };
constexpr int ChannelCount = 4;
constexpr TChannel Channels[ChannelCount] = {chBlue, chGreen, chRed, chAlpha};

using TPixel = std::array<uint8_t, ChannelCount>;
using PPixel = const TPixel*;  // an optional background colour; null means none
using TPixelRef = std::array<uint8_t*, ChannelCount>;
using TSelection = std::array<bool, ChannelCount>;
using TLines = std::vector<uint8_t*>;  // the rows of the second bitmap of a pair scan, row 0 first

struct TPairData {
  TLines Lines;
  void* Data = nullptr;
};

enum TRangeType {
  rtRect,
  rtEllipse,
  rtFrame,
  rtStar5,
  rtStar6,
  rtTriangle0,
  rtTriangle1,
  rtTriangle2,
  rtTriangle3,
  rtRhomb,
  rtCross
};
enum TScanType { stImport, stExport };
enum TDistributionType { dtEven, dtCustom };
using TFactor = int32_t;  // 1 .. 2147483647

using TScanEvent = std::function<void(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                                      bool& Continue)>;
using TScanPairEvent = std::function<void(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex,
                                          const TLines& Lines, void* Data, bool& Continue)>;
using TScanRangeEvent = std::function<void(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex,
                                           int RangeIndex, const TRect& Rect, void* Data, bool& Continue)>;
using TImportEvent = std::function<void(uint8_t& Data, void* P, int Index, int BitIndex)>;
using TExportEvent = std::function<void(uint8_t Data, void* P, int Index, int BitIndex)>;

RTL_DECLARE_EXCEPTION(EStreamError, rtl::Exception);
RTL_DECLARE_EXCEPTION(EBitmapError, rtl::Exception);

// Bytes per pixel of the scan format.
inline constexpr int BytesPerPixel = 4;
// Bytes per pixel of the 8-, 15-, 16-, 24- and 32-bit formats; 0 for the formats without whole bytes.
inline constexpr std::array<int, 9> PixelFormatBytes = {0, 0, 0, 1, 2, 2, 3, 4, 0};
static_assert(vcl::pf8bit == 3 && vcl::pf32bit == 7 && vcl::pfCustom == 8,
              "PixelFormatBytes follows TPixelFormat");

inline constexpr TSelection AllChannels = {true, true, true, true};
inline constexpr TSelection NoChannels = {false, false, false, false};
inline constexpr TPixel DefaultPositivePixel = {255, 255, 255, 255};
inline constexpr TPixel DefaultNegativePixel = {0, 0, 0, 0};

constexpr TSize MakeSize(int Width, int Height) { return {Width, Height}; }

// Colour and filter types.
using TIncrement = int16_t;  // -255 .. 255
using TIncrements = std::array<TIncrement, ChannelCount>;
enum TChangeType { ctEqual, ctNotEqual };
using TChangeTypes = std::array<TChangeType, ChannelCount>;
using TRadius = int;  // 1 .. 5
enum TSharpenType { stBrightness, stContrast };
// Per-cell channel sums (64-bit: a large cell of a large picture overflows 32 bits).
using TRowData = std::array<std::vector<int64_t>, ChannelCount>;
enum TPixelateType { ptGet, ptSet };

struct TPixelateData {
  TSelection Selection{};
  TPixelateType PixelateType = ptGet;
  TRowData RowData;
  std::vector<int> Count;
};

struct TRoughBlurData {
  TSelection Selection{};
  TSize Size{};  // cell columns and rows
  TRadius Radius = 1;
  bool Fast = false;
  TPixelateType PixelateType = ptGet;
  TRowData RowData;
  int RangeCount = 0;
  std::vector<int> Count;
};

using TGrayBitmaps = std::array<TGrayBitmap*, ChannelCount>;  // null entries are skipped

// Each value in its channel's slot.
constexpr TIncrements MakeIncrements(TIncrement Red, TIncrement Green, TIncrement Blue, TIncrement Alpha) {
  TIncrements r{};
  r[chRed] = Red;
  r[chGreen] = Green;
  r[chBlue] = Blue;
  r[chAlpha] = Alpha;
  return r;
}

// ---------------------------------------------------------------------------------------------

class TCustomEffects : public rtl::TPersistent {
public:
  TCustomEffects();
  ~TCustomEffects() override;
  TCustomEffects(const TCustomEffects&) = delete;
  TCustomEffects& operator=(const TCustomEffects&) = delete;
  const char* ClassName() const override { return "TCustomEffects"; }

  // Properties. MaskBitmap and ShapePoints are owned by the component; setting one hands the new
  // object over and gives the one held before back to the caller.
  bool Masked() const { return FMasked; }
  void SetMasked(bool value) { FMasked = value; }
  bool TransparentRange() const { return FTransparentRange; }
  void SetTransparentRange(bool value) { FTransparentRange = value; }
  TBitmap* MaskBitmap() const { return FMaskBitmap.get(); }
  std::unique_ptr<TBitmap> SetMaskBitmap(std::unique_ptr<TBitmap> value);
  const TPixel& PositivePixel() const { return FPositivePixel; }
  void SetPositivePixel(const TPixel& value) { FPositivePixel = value; }
  const TPixel& NegativePixel() const { return FNegativePixel; }
  void SetNegativePixel(const TPixel& value) { FNegativePixel = value; }
  TRangeType RangeType() const { return FRangeType; }
  void SetRangeType(TRangeType value) { FRangeType = value; }
  TShapePoints* ShapePoints() const { return FShapePoints.get(); }
  std::unique_ptr<TShapePoints> SetShapePoints(std::unique_ptr<TShapePoints> value);
  // The range bitmap of the last range scan.
  TBitmap* RangeBitmap() const { return FRangeBitmap.get(); }

  const TScanEvent& OnScan() const { return FOnScan; }
  void SetOnScan(TScanEvent value) { FOnScan = std::move(value); }
  const TScanPairEvent& OnScanPair() const { return FOnScanPair; }
  void SetOnScanPair(TScanPairEvent value) { FOnScanPair = std::move(value); }
  const TScanRangeEvent& OnScanRange() const { return FOnScanRange; }
  void SetOnScanRange(TScanRangeEvent value) { FOnScanRange = std::move(value); }
  const TImportEvent& OnImport() const { return FOnImport; }
  void SetOnImport(TImportEvent value) { FOnImport = std::move(value); }
  const TExportEvent& OnExport() const { return FOnExport; }
  void SetOnExport(TExportEvent value) { FOnExport = std::move(value); }

  // Hides stream bits in (stImport) or reads them from (stExport) the lowest bits of the bitmap's
  // bytes, one bit per carrier byte. EStreamError for an empty stream, EBitmapError when the
  // bitmap has too few bytes after Start.
  virtual void ScanBitmap(rtl::TMemoryStream& Stream, TBitmap* Bitmap, TScanType ScanType,
                          TDistributionType DistributionType, TFactor Factor, int Start);
  // Visits every pixel (with masking, only those whose mask pixel equals PositivePixel).
  // False for an empty bitmap. The bitmap becomes 32 bits per pixel.
  virtual bool ScanBitmap(TBitmap* Bitmap, void* Data, TBitmap* Mask);
  // Visits the source's pixels and gives OnScanPair the rows of the target.
  virtual bool ScanPair(TBitmap* SourceBitmap, TBitmap* TargetBitmap, void* Data, TBitmap* Mask);
  // Visits the pixels that lie inside the cell shapes, with their cell's number and rectangle.
  // ASize is the cell size (at least 1 x 1). Range, when it has the bitmap's size, is used as the
  // cell map instead of building a new one.
  virtual bool ScanRange(TBitmap* Bitmap, TSize ASize, void* AData, TBitmap* Range, TBitmap* Mask);
  virtual bool Fill(TBitmap* Bitmap, TChannel Channel, uint8_t Value) = 0;
  virtual bool Fill(TBitmap* Bitmap, const TSelection& ASelection, const TPixel& APixel) = 0;
  virtual bool AdjustSize(TSize SourceSize, TSize& TargetSize);
  virtual bool ComputeBitmap(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSize TargetSize, int& X, int& Y);
  virtual bool ComputeSize(TSize& SourceSize, TSize TargetSize, int& X, int& Y);
  virtual bool CopyBitmap(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSize TargetSize);
  virtual bool ScaleBitmap(std::unique_ptr<TBitmap>& Bitmap, TSize Size);
  virtual void ComputeMask(TBitmap* Mask, TSize SourceSize, TSize TargetSize, int X, int Y);
  virtual void ComputeMask(TBitmap* TargetBitmap, TSize TargetSize, bool Scale);
  virtual void CorrectMask(TSize Size, bool Scale);

  // Bytes of stream data the bitmap can carry (width * height * bytes per pixel / 8). A 1-bit,
  // 4-bit or device bitmap counts as 8-bit, the format the bit scan turns it into.
  static int GetBitmapCapacity(const TBitmap* Bitmap);

protected:
  // Raise the events. DoScan ends the scan when no OnScan is assigned and returns whether the
  // handler moved the position.
  virtual bool DoScan(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data, bool& Continue);
  virtual void DoScanPair(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                          bool& Continue);
  virtual void DoScanRange(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, const TLines& Lines,
                           void* Data, bool& Continue);
  // BitNumber k is bit k mod 8 of stream byte k div 8.
  virtual void DoImport(uint8_t& Data, void* P, int64_t BitNumber);
  virtual void DoExport(uint8_t Data, void* P, int64_t BitNumber);

  // Raises what the bit scan raises for a stream of StreamSize bytes, before anything is changed.
  static void CheckBitScan(int64_t StreamSize, const TBitmap* Bitmap, TDistributionType DistributionType,
                           TFactor Factor, int Start);

  // The mask a plain scan of a Width x Height bitmap without a Mask argument uses (the
  // component's mask when masking is on and it covers the bitmap, made 32-bit), or null.
  TBitmap* CoveringMask(int Width, int Height);
  // Whether a pixel of that mask's row selects the pixel at column x.
  bool MaskSelects(const uint8_t* maskRow, int x) const {
    return std::memcmp(maskRow + size_t(x) * BytesPerPixel, FPositivePixel.data(), BytesPerPixel) == 0;
  }

  // Rebuilds the component's range bitmap: the cell map of a Width x Height bitmap.
  void BuildRangeBitmap(int Width, int Height, TSize ASize);

  // Run Fill with masking switched off: all four channels, or one.
  void FillUnmasked(TBitmap* Bitmap, const TPixel& APixel);
  void FillUnmasked(TBitmap* Bitmap, TChannel Channel, uint8_t Value);

  // Installs a handler in one event for the lifetime of the guard and puts the old one back.
  template <class Event>
  class TEventSwap {
  public:
    TEventSwap(Event& event, Event handler) : FEvent(event), FSaved(std::move(event)) {
      FEvent = std::move(handler);
    }
    ~TEventSwap() { FEvent = std::move(FSaved); }
    TEventSwap(const TEventSwap&) = delete;
    TEventSwap& operator=(const TEventSwap&) = delete;

  private:
    Event& FEvent;
    Event FSaved;
  };

  // Sets Masked for the lifetime of the guard.
  class TMaskedSwap {
  public:
    TMaskedSwap(TCustomEffects& owner, bool value) : FOwner(owner), FSaved(owner.FMasked) {
      owner.FMasked = value;
    }
    ~TMaskedSwap() { FOwner.FMasked = FSaved; }
    TMaskedSwap(const TMaskedSwap&) = delete;
    TMaskedSwap& operator=(const TMaskedSwap&) = delete;

  private:
    TCustomEffects& FOwner;
    bool FSaved;
  };

  // Fields in declaration order.
  bool FMasked = false;
  bool FTransparentRange = true;
  std::unique_ptr<TBitmap> FMaskBitmap;
  std::unique_ptr<TBitmap> FRangeBitmap;
  TExportEvent FOnExport;
  TImportEvent FOnImport;
  TPixel FPositivePixel = DefaultPositivePixel;
  TPixel FNegativePixel = DefaultNegativePixel;
  TRangeType FRangeType = rtRect;
  TScanEvent FOnScan;
  TScanPairEvent FOnScanPair;
  TScanRangeEvent FOnScanRange;
  std::unique_ptr<TShapePoints> FShapePoints;

private:
  template <bool Masked>
  void ScanRows(TBitmap* Bitmap, TBitmap* Mask, void* Data);
  // Fills the range bitmap's cells from one drawn cell; false (nothing drawn) when it cannot.
  bool StampRangeShapes(int Width, int Height, TSize ASize,
                        const std::function<void(vcl::TCanvas&, int, int, int64_t)>& drawCell);
};

// ---------------------------------------------------------------------------------------------

class TEffects : public TCustomEffects {
public:
  TEffects() = default;
  const char* ClassName() const override { return "TEffects"; }

  bool Fill(TBitmap* Bitmap, TChannel Channel, uint8_t Value) override;
  bool Fill(TBitmap* Bitmap, const TSelection& ASelection, const TPixel& APixel) override;

  // Hidden data: Import hides the whole stream, Export reads Size bytes back (the bitmap's
  // capacity when Size is negative). The same distribution, factor and start (and, for dtEven,
  // the same size) give the data back.
  virtual void Import(rtl::TMemoryStream& Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                      TFactor Factor, int Start);
  virtual void Export(rtl::TMemoryStream& Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                      int Size, TFactor Factor, int Start);

  // Geometry. A positive angle turns the picture counter-clockwise.
  virtual bool RotateCustom(TBitmap* SourceBitmap, TBitmap* TargetBitmap, double ARadians, PPixel Background);
  virtual bool RotateLeft(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);
  virtual bool Rotate(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);  // top to bottom
  virtual bool RotateRight(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);
  virtual bool Mirror(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);  // left to right
  virtual bool RotateAndMirror(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background);

  // Colour effects. Those with a selection return False and change nothing when no channel is set.
  virtual bool Invert(TBitmap* Bitmap, TChannel Channel);
  virtual bool Invert(TBitmap* Bitmap, const TSelection& ASelection);
  virtual bool Increase(TBitmap* Bitmap, TChannel Channel, TIncrement Increment, bool IgnoreBorder);
  // AIgnoreBorders: the channels that wrap around instead of being clamped.
  virtual bool Increase(TBitmap* Bitmap, const TSelection& ASelection, const TSelection& AIgnoreBorders,
                        const TIncrements& AIncrements);
  virtual bool Contrast(TBitmap* Bitmap, TChannel Channel, TIncrement Increment);
  virtual bool Contrast(TBitmap* Bitmap, const TSelection& ASelection, const TIncrements& AIncrements);
  virtual bool Saturation(TBitmap* Bitmap, TChannel Channel, uint8_t AFactor);
  virtual bool Saturation(TBitmap* Bitmap, const TSelection& ASelection, uint8_t AFactor);
  virtual bool Solarize(TBitmap* Bitmap, TChannel Channel, uint8_t AFactor);
  virtual bool Solarize(TBitmap* Bitmap, const TSelection& ASelection, uint8_t AFactor);
  virtual bool Posterize(TBitmap* Bitmap, TChannel Channel, uint8_t AFactor);
  virtual bool Posterize(TBitmap* Bitmap, const TSelection& ASelection, uint8_t AFactor);
  virtual bool Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius, TChannel Channel);
  virtual bool Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, const TSelection& ASelection,
                    TRadius ARadius);
  virtual bool SmartBlur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius, TRadius BlurRadius,
                         uint8_t Difference, TChannel Channel);
  virtual bool SmartBlur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, const TSelection& ASelection,
                         TRadius ARadius, TRadius BlurRadius, uint8_t ADifference);
  // Draws from the process's pseudo-random generator.
  virtual bool Noise(TBitmap* Bitmap, uint8_t AFactor, TChannel Channel);
  virtual bool Noise(TBitmap* Bitmap, const TSelection& ASelection, uint8_t AFactor);
  virtual bool Change(TBitmap* Bitmap, TChannel AChannel, uint8_t AMin, uint8_t AMax, const TPixel& APixel,
                      TChangeType AChangeType);
  virtual bool ChangeRange(TBitmap* Bitmap, const TPixel& AMin, const TPixel& AMax, const TPixel& APixel,
                           const TChangeTypes& AChangeTypes, TChangeType AChangeType, bool AAlpha);
  virtual bool Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius, uint8_t Difference,
                       double Percent, TSharpenType SharpenType, TChannel Channel);
  virtual bool Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, const TSelection& ASelection,
                       TRadius ARadius, uint8_t ADifference, double APercent, TSharpenType ASharpenType);
  // Mosaic in cells of ASize shaped by RangeType.
  virtual bool Pixelate(TBitmap* Bitmap, TSize Size, TChannel Channel);
  virtual bool Pixelate(TBitmap* Bitmap, const TSelection& ASelection, TSize ASize);
  virtual bool RoughBlur(TBitmap* Bitmap, TSize Size, TRadius Radius, bool Fast, TChannel Channel);
  virtual bool RoughBlur(TBitmap* Bitmap, const TSelection& ASelection, TSize ASize, TRadius ARadius,
                         bool AFast);

  // Puts the source with its top-left corner at (AX, AY) into the target; with ATransparent the
  // source's fourth byte says how much of the target shows through (0: none, 255: all).
  virtual bool Insert(TBitmap* SourceBitmap, TBitmap* TargetBitmap, int AX, int AY, bool ATransparent);
  // One grey bitmap per channel and back.
  virtual bool Separate(TBitmap* SourceBitmap, TGrayBitmap* TargetBitmap, TChannel Channel);
  virtual bool Separate(TBitmap* Bitmap, const TGrayBitmaps& AGrayBitmaps);
  virtual bool Assemble(TGrayBitmap* SourceBitmap, TBitmap* TargetBitmap, TChannel Channel);
  virtual bool Assemble(const TGrayBitmaps& AGrayBitmaps, TBitmap* Bitmap);

private:
  // Runs a plain scan of Bitmap with handler as OnScan and data as Data.
  bool ScanWith(TBitmap* Bitmap, void* data, TBitmap* mask, TScanEvent handler);
  bool ScanPairWith(TBitmap* Source, TBitmap* Target, void* data, TBitmap* mask, TScanPairEvent handler);
  enum class TTurn { Mirror, Rotate, RotateAndMirror, RotateLeft, RotateRight };
  bool Turn(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background, TTurn turn);
};

}  // namespace effects
