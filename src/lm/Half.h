#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Conversions between the 16-bit float formats stored in model files and float.
namespace lm {

inline float bf16ToFloat(uint16_t h)
{
    return std::bit_cast<float>(uint32_t(h) << 16);
}

inline uint16_t floatToBf16(float f)
{
    uint32_t bits = std::bit_cast<uint32_t>(f);
    if ((bits & 0x7fffffffu) > 0x7f800000u) // NaN stays NaN
        return uint16_t((bits >> 16) | 0x40);
    // Round to nearest, ties to even.
    bits += 0x7fffu + ((bits >> 16) & 1u);
    return uint16_t(bits >> 16);
}

inline float f16ToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else { // subnormal: normalise
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3ffu;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

inline uint16_t floatToF16(float f)
{
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t absBits = bits & 0x7fffffffu;
    if (absBits > 0x7f800000u)
        return sign | 0x7e00u;
    if (absBits >= 0x47800000u) // overflows to infinity (65520 and up)
        return absBits >= 0x477ff000u ? (sign | 0x7c00u) : uint16_t(sign | 0x7bffu);
    if (absBits < 0x38800000u) { // subnormal or zero in half precision
        const float absValue = std::bit_cast<float>(absBits);
        // Scaled so that the half's subnormal step is 1; nearbyint rounds ties to even.
        const float scaled = absValue * 16777216.0f; // 2^24
        const uint32_t m = uint32_t(__builtin_nearbyintf(scaled));
        return sign | uint16_t(m);
    }
    uint32_t mantissa = absBits & 0x7fffffu;
    uint32_t exponent = (absBits >> 23) - 127 + 15;
    // Round to nearest, ties to even, on the 13 dropped bits.
    const uint32_t dropped = mantissa & 0x1fffu;
    mantissa >>= 13;
    if (dropped > 0x1000u || (dropped == 0x1000u && (mantissa & 1u))) {
        ++mantissa;
        if (mantissa == 0x400u) {
            mantissa = 0;
            ++exponent;
        }
    }
    if (exponent >= 0x1f)
        return sign | 0x7c00u;
    return sign | uint16_t(exponent << 10) | uint16_t(mantissa);
}

// Reads a 16- or 32-bit value at any alignment (tensor data in a file need not be aligned).
inline uint16_t loadU16(const void *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint32_t loadU32(const void *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline float loadF32(const void *p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace lm
