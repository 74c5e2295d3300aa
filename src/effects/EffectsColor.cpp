// Colour effects: each one is a per-pixel handler run by one plain scan.
#include <algorithm>
#include <cmath>

#include "effects/Effects.h"
#include "effects/EffectsUtil.h"
#include "rtl/Random.h"
#include "rtl/RtlMath.h"

namespace effects {

namespace {

// A byte mapping per channel; unselected channels map to themselves.
struct TLutData {
  // Indexed first by channel, then by the byte's old value. Because the channel order follows
  // TChannel, table chBlue applies to the first byte of each pixel.
  std::array<std::array<uint8_t, 256>, ChannelCount> Lut;
};

// Every table maps each value to itself, so callers only overwrite the tables of the selected
// channels.
void IdentityLut(TLutData& d) {
  for (auto& lut : d.Lut)
    for (int v = 0; v < 256; ++v) lut[v] = static_cast<uint8_t>(v);
}

// Plain-scan handler whose data must be a TLutData. It rewrites each of the four bytes through its
// own channel's table. It leaves the position and Continue alone, so the scan steps on pixel by
// pixel.
void ApplyLut(const TPixelRef& p, int&, int&, void* data, bool&) {
  const auto& d = *static_cast<const TLutData*>(data);
  *p[chBlue] = d.Lut[chBlue][*p[chBlue]];
  *p[chGreen] = d.Lut[chGreen][*p[chGreen]];
  *p[chRed] = d.Lut[chRed][*p[chRed]];
  *p[chAlpha] = d.Lut[chAlpha][*p[chAlpha]];
}

// Returns 0 to 4. Callers test HasChannel first, so it is at least 1 wherever it is used as a
// divisor.
int SelectedCount(const TSelection& s) { return int(s[0]) + int(s[1]) + int(s[2]) + int(s[3]); }

}  // namespace

// The guard puts the user's OnScan back when this returns, also when the scan throws. Passing a
// null mask leaves the choice of the component's mask to the scan.
bool TEffects::ScanWith(TBitmap* Bitmap, void* data, TBitmap* mask, TScanEvent handler) {
  TEventSwap<TScanEvent> swap(FOnScan, std::move(handler));
  return ScanBitmap(Bitmap, data, mask);
}

// Does for OnScanPair what ScanWith does for OnScan.
bool TEffects::ScanPairWith(TBitmap* Source, TBitmap* Target, void* data, TBitmap* mask,
                            TScanPairEvent handler) {
  TEventSwap<TScanPairEvent> swap(FOnScanPair, std::move(handler));
  return ScanPair(Source, Target, data, mask);
}

// ---------------------------------------------------------------------------------------------

bool TEffects::Fill(TBitmap* Bitmap, TChannel Channel, uint8_t Value) {
  // The other channels stay 0, but they are not selected, so only Channel is written.
  TPixel pixel = DefaultNegativePixel;
  pixel[Channel] = Value;
  return Fill(Bitmap, OnlyChannel(Channel), pixel);
}

bool TEffects::Fill(TBitmap* Bitmap, const TSelection& ASelection, const TPixel& APixel) {
  // A selected channel maps every value to APixel's byte. For example, red selected with
  // APixel[chRed] = 200 turns every red byte into 200.
  TLutData d;
  for (int c = 0; c < ChannelCount; ++c)
    for (int v = 0; v < 256; ++v) d.Lut[c][v] = ASelection[c] ? APixel[c] : static_cast<uint8_t>(v);
  return ScanWith(Bitmap, &d, nullptr, ApplyLut);
}

bool TEffects::Invert(TBitmap* Bitmap, TChannel Channel) { return Invert(Bitmap, OnlyChannel(Channel)); }

// Maps v to 255 - v, for example 30 to 225.
bool TEffects::Invert(TBitmap* Bitmap, const TSelection& ASelection) {
  if (!HasChannel(ASelection)) return false;
  TLutData d;
  IdentityLut(d);
  for (int c = 0; c < ChannelCount; ++c)
    if (ASelection[c])
      for (int v = 0; v < 256; ++v) d.Lut[c][v] = static_cast<uint8_t>(255 - v);
  return ScanWith(Bitmap, &d, nullptr, ApplyLut);
}

bool TEffects::Increase(TBitmap* Bitmap, TChannel Channel, TIncrement Increment, bool IgnoreBorder) {
  TSelection wrap = NoChannels;
  wrap[Channel] = IgnoreBorder;
  TIncrements increments{};
  increments[Channel] = Increment;
  return Increase(Bitmap, OnlyChannel(Channel), wrap, increments);
}

bool TEffects::Increase(TBitmap* Bitmap, const TSelection& ASelection, const TSelection& AIgnoreBorders,
                        const TIncrements& AIncrements) {
  if (!HasChannel(ASelection)) return false;
  TLutData d;
  IdentityLut(d);
  for (int c = 0; c < ChannelCount; ++c) {
    if (!ASelection[c]) continue;
    for (int v = 0; v < 256; ++v) {
      // The sum lies between -255 and 510. With wrapping, 250 + 10 = 260 becomes 4 and -5 becomes
      // 251; with clamping they become 255 and 0.
      const int sum = v + AIncrements[c];
      d.Lut[c][v] = AIgnoreBorders[c] ? static_cast<uint8_t>(sum & 0xFF) : ClampToByte(sum);
    }
  }
  return ScanWith(Bitmap, &d, nullptr, ApplyLut);
}

bool TEffects::Contrast(TBitmap* Bitmap, TChannel Channel, TIncrement Increment) {
  TIncrements increments{};
  increments[Channel] = Increment;
  return Contrast(Bitmap, OnlyChannel(Channel), increments);
}

bool TEffects::Contrast(TBitmap* Bitmap, const TSelection& ASelection, const TIncrements& AIncrements) {
  if (!HasChannel(ASelection)) return false;
  TLutData d;
  IdentityLut(d);
  // Values below 127 move down, values above move up, and 127 stays. With an increment of 255, v =
  // 27 gives 27 - 100, clamped to 0, and v = 227 gives 327, clamped to 255. A negative increment
  // pulls values toward 127.
  for (int c = 0; c < ChannelCount; ++c)
    if (ASelection[c])
      for (int v = 0; v < 256; ++v) d.Lut[c][v] = ClampToByte(v - ((127 - v) * AIncrements[c]) / 255);
  return ScanWith(Bitmap, &d, nullptr, ApplyLut);
}

bool TEffects::Saturation(TBitmap* Bitmap, TChannel Channel, uint8_t AFactor) {
  return Saturation(Bitmap, OnlyChannel(Channel), AFactor);
}

// Moves each selected byte toward the mean of the selected bytes. A factor of 255 keeps the bytes
// as they are, and 0 makes them all equal to the mean. For example, B, G, R = 30, 60, 90 give a
// mean of 60, and with factor 128 the result is 45, 60, 75.
bool TEffects::Saturation(TBitmap* Bitmap, const TSelection& ASelection, uint8_t AFactor) {
  if (!HasChannel(ASelection)) return false;
  struct TData {
    TSelection Selection;
    int Factor;
    std::array<uint8_t, 4 * 255 + 1> Grey;  // the mean of each possible sum
  } d{ASelection, AFactor, {}};
  // A table lookup per pixel replaces the division by the channel count. Sums of up to four
  // selected bytes index at most entry 1020.
  for (int sum = 0; sum < int(d.Grey.size()); ++sum)
    d.Grey[size_t(sum)] = uint8_t(std::min(255, sum / SelectedCount(ASelection)));
  const auto saturate = [](const TData& d, uint8_t* p) {
    int sum = 0;
    for (int c = 0; c < ChannelCount; ++c)
      if (d.Selection[c]) sum += p[c];
    const int grey = d.Grey[size_t(sum)];
    for (int c = 0; c < ChannelCount; ++c)
      if (d.Selection[c]) p[c] = static_cast<uint8_t>(grey + ((p[c] - grey) * d.Factor) / 255);
  };
  // This path converts to 32 bits and applies the same mask choice as the scan does. A null or
  // empty bitmap goes to ScanWith, which reports it.
  if (Bitmap != nullptr && !Bitmap->Empty()) {
    // Row by row: the same pixels as the plain scan, without a handler call per pixel.
    Bitmap->SetPixelFormat(vcl::pf32bit);
    TBitmap* mask = CoveringMask(Bitmap->Width(), Bitmap->Height());
    for (int y = 0; y < Bitmap->Height(); ++y) {
      uint8_t* row = Bitmap->ScanLine(y);
      const uint8_t* maskRow = mask ? mask->ScanLine(y) : nullptr;
      for (int x = 0; x < Bitmap->Width(); ++x)
        if (!maskRow || MaskSelects(maskRow, x)) saturate(d, row + size_t(x) * BytesPerPixel);
    }
    return true;
  }
  // The four bytes lie together in B, G, R, A order, so the blue address is the start of the pixel
  // that saturate indexes.
  return ScanWith(Bitmap, &d, nullptr, [saturate](const TPixelRef& p, int&, int&, void* data, bool&) {
    saturate(*static_cast<const TData*>(data), p[chBlue]);
  });
}

bool TEffects::Solarize(TBitmap* Bitmap, TChannel Channel, uint8_t AFactor) {
  return Solarize(Bitmap, OnlyChannel(Channel), AFactor);
}

// When the integer mean of the selected bytes is above Factor, all four bytes are inverted, the
// unselected ones too. For example, with Factor 128 and only red selected, red = 200 inverts the
// pixel, while red = 128 leaves it alone.
bool TEffects::Solarize(TBitmap* Bitmap, const TSelection& ASelection, uint8_t AFactor) {
  if (!HasChannel(ASelection)) return false;
  struct TData {
    TSelection Selection;
    int Count;
    int Factor;
  } d{ASelection, SelectedCount(ASelection), AFactor};
  return ScanWith(Bitmap, &d, nullptr, [](const TPixelRef& p, int&, int&, void* data, bool&) {
    const auto& d = *static_cast<const TData*>(data);
    int sum = 0;
    for (int c = 0; c < ChannelCount; ++c)
      if (d.Selection[c]) sum += *p[c];
    if (sum / d.Count <= d.Factor) return;
    for (int c = 0; c < ChannelCount; ++c) *p[c] = static_cast<uint8_t>(255 - *p[c]);
  });
}

bool TEffects::Posterize(TBitmap* Bitmap, TChannel Channel, uint8_t AFactor) {
  return Posterize(Bitmap, OnlyChannel(Channel), AFactor);
}

bool TEffects::Posterize(TBitmap* Bitmap, const TSelection& ASelection, uint8_t AFactor) {
  if (!HasChannel(ASelection)) return false;
  // A factor of 0 is taken as 1, which maps every value to itself.
  const int factor = AFactor == 0 ? 1 : AFactor;
  // Every byte of the pixel, selected or not.
  TLutData d;
  // For example, factor 64 sends 100 to 128 (1.56 rounds to 2), 200 to 192 and 250 to 255 (256
  // clamped). Every channel gets a table, so the selection only decides the False result.
  for (int v = 0; v < 256; ++v) {
    const auto level = ClampToByte(rtl::Round(double(v) / factor) * factor);
    for (auto& lut : d.Lut) lut[v] = level;
  }
  return ScanWith(Bitmap, &d, nullptr, ApplyLut);
}

bool TEffects::Noise(TBitmap* Bitmap, uint8_t AFactor, TChannel Channel) {
  return Noise(Bitmap, OnlyChannel(Channel), AFactor);
}

bool TEffects::Noise(TBitmap* Bitmap, const TSelection& ASelection, uint8_t AFactor) {
  if (!HasChannel(ASelection)) return false;
  struct TData {
    TSelection Selection;
    int Factor;
  } d{ASelection, AFactor};
  // Each selected byte moves by the difference of two draws, then is clamped to a byte.
  return ScanWith(Bitmap, &d, nullptr, [](const TPixelRef& p, int&, int&, void* data, bool&) {
    const auto& d = *static_cast<const TData*>(data);
    for (int c = 0; c < ChannelCount; ++c) {
      if (!d.Selection[c]) continue;
      const int r1 = rtl::Random(d.Factor);
      const int r2 = rtl::Random(d.Factor);
      *p[c] = ClampToByte(r1 + *p[c] - r2);
    }
  });
}

// Replaces the whole pixel with APixel when AChannel's byte lies in [AMin, AMax] (ctEqual) or
// outside it (ctNotEqual). When AMin > AMax, ctEqual changes nothing and ctNotEqual changes every
// pixel.
bool TEffects::Change(TBitmap* Bitmap, TChannel AChannel, uint8_t AMin, uint8_t AMax, const TPixel& APixel,
                      TChangeType AChangeType) {
  struct TData {
    TChannel Channel;
    uint8_t Min, Max;
    TPixel Pixel;
    bool NotEqual;
  } d{AChannel, AMin, AMax, APixel, AChangeType == ctNotEqual};
  return ScanWith(Bitmap, &d, nullptr, [](const TPixelRef& p, int&, int&, void* data, bool&) {
    const auto& d = *static_cast<const TData*>(data);
    const uint8_t v = *p[d.Channel];
    // For example, with ctEqual, min 10, max 20 and v = 15, the range test is true, which differs
    // from NotEqual, so the pixel is replaced.
    if ((d.Min <= v && v <= d.Max) == d.NotEqual) return;
    for (int c = 0; c < ChannelCount; ++c) *p[c] = d.Pixel[c];
  });
}

bool TEffects::ChangeRange(TBitmap* Bitmap, const TPixel& AMin, const TPixel& AMax, const TPixel& APixel,
                           const TChangeTypes& AChangeTypes, TChangeType AChangeType, bool AAlpha) {
  struct TData {
    TPixel Min, Max, Pixel;
    TChangeTypes Types;
    bool NotEqual;
    bool Alpha;
  } d{AMin, AMax, APixel, AChangeTypes, AChangeType == ctNotEqual, AAlpha};
  return ScanWith(Bitmap, &d, nullptr, [](const TPixelRef& p, int&, int&, void* data, bool&) {
    const auto& d = *static_cast<const TData*>(data);
    bool r[ChannelCount];
    for (int c = 0; c < ChannelCount; ++c) {
      const uint8_t v = *p[c];
      // The != inverts a channel's range test when its own type is ctNotEqual.
      r[c] = (d.Min[c] <= v && v <= d.Max[c]) != (d.Types[c] == ctNotEqual);
    }
    // The alpha test counts only with AAlpha. With ctEqual, any true test replaces the pixel; with
    // ctNotEqual, only a pixel whose tests are all false is replaced.
    const bool match = r[chBlue] || r[chGreen] || r[chRed] || (d.Alpha && r[chAlpha]);
    if (match == d.NotEqual) return;
    for (int c = 0; c < ChannelCount; ++c) *p[c] = d.Pixel[c];
  });
}

}  // namespace effects
