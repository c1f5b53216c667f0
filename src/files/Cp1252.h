#pragma once

#include <cstdint>

// Windows code page 1252 as the rich edit control uses it: 0x00-0x7F and
// 0xA0-0xFF map to the same code points; 0x80-0x9F hold the typographic
// characters, and the five bytes Windows leaves undefined there map to the C1
// control of the same value (as MultiByteToWideChar does).
namespace cp1252 {

inline constexpr char16_t kHigh80To9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The character of byte b.
inline constexpr char16_t toUnicode(std::uint8_t b) {
    return (b >= 0x80 && b < 0xA0) ? kHigh80To9F[b - 0x80] : char16_t(b);
}

// The byte of character c when cp1252 has it as a defined character at or
// above 0x80 (the five undefined bytes are not used for writing), else 0.
inline constexpr std::uint8_t fromUnicodeHigh(char16_t c) {
    if (c >= 0xA0 && c <= 0xFF)
        return std::uint8_t(c);
    if (c < 0x0152 || c > 0x2122)
        return 0;
    for (int i = 0; i < 32; ++i) {
        if (kHigh80To9F[i] == c)
            return std::uint8_t(0x80 + i);
    }
    return 0;
}

} // namespace cp1252
