#pragma once
// Single-pixel conversions from YCbCr and CMYK to RGB, at 8 and 16 bits per channel.
#include <cstdint>

namespace imaging {

void YCbCrToRGB(uint8_t y, uint8_t cb, uint8_t cr, uint8_t& r, uint8_t& g, uint8_t& b);
void YCbCrToRGB16(uint16_t y, uint16_t cb, uint16_t cr, uint16_t& r, uint16_t& g, uint16_t& b);
// Inputs are ink amounts: 0 is no ink.
void CMYKToRGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b);
void CMYKToRGB16(uint16_t c, uint16_t m, uint16_t y, uint16_t k, uint16_t& r, uint16_t& g, uint16_t& b);

}  // namespace imaging
