/*
 * Rectangle arithmetic and the conversion of X images to opaque BGRA, working on buffers the
 * caller owns and keeping no state. ConvertImageToBgra first rejects layouts it cannot handle,
 * using DescribeMask to turn each colour mask into a shift and a width. Images already laid out as
 * native 32-bit pixels then go row by row through CopyRowOpaque; the others are assembled pixel by
 * pixel and scaled to 8 bits by Expand.
 */
#include "host/x11/Image.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host::x11 {

// Right and bottom edges are exclusive, so rectangles that merely touch do not overlap: x 0 with
// width 10 and x 10 with width 5 give left = right = 10. An empty result has zero width and
// height, whatever its corner.
Rect Intersect(const Rect& a, const Rect& b) {
    int left = std::max(a.x, b.x);
    int top = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width);
    int bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return Rect{left, top, 0, 0};
    return Rect{left, top, right - left, bottom - top};
}

// Only width * 4 bytes of each row are written; padding up to the stride keeps its contents.
void FillBlack(uint8_t* dst, size_t stride, int width, int rows) {
    for (int y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dst + y * stride);
        std::fill(row, row + width, 0xff000000u);
    }
}

namespace {

struct Channel {
    int shift = 0;   // position of the lowest bit of the mask
    int bits = 0;    // number of bits of the mask
};

// Splits a mask into position and width: 0x7E0 gives shift 5 and bits 6. A zero mask must be
// turned away first, since the loop looking for the lowest set bit would never end. On false the
// channel is left as it was.
bool DescribeMask(unsigned long mask, Channel* channel) {
    if (mask == 0) return false;
    int shift = 0;
    while (!(mask & 1ul)) {
        mask >>= 1;
        ++shift;
    }
    int bits = 0;
    while (mask & 1ul) {
        mask >>= 1;
        ++bits;
    }
    if (mask != 0) return false;  // not contiguous
    channel->shift = shift;
    channel->bits = bits;
    return true;
}

inline uint32_t Expand(uint32_t pixel, const Channel& c) {
    uint32_t v = (pixel >> c.shift) & ((1u << c.bits) - 1u);
    // Wider channels keep their top eight bits: 1023 of a 10-bit channel becomes 255.
    if (c.bits >= 8) return v >> (c.bits - 8);
    // Replicate the high bits into the low ones so that full intensity stays 255.
    uint32_t out = v << (8 - c.bits);
    // Each pass copies the bits filled so far further down. For 5 bits, 31 becomes 248, then 248 |
    // 7 = 255, and 16 becomes 128, then 128 | 4 = 132. Narrow channels need several passes.
    for (int filled = c.bits; filled < 8; filled += c.bits) out |= out >> c.bits;
    return out & 0xffu;
}

// One row of 32-bit pixels with the alpha byte set. Whole screens do not fit any cache, so the
// stores go straight to memory.
void CopyRowOpaque(const uint32_t* src, uint32_t* out, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    // Streaming stores need 16-byte aligned targets.
    for (; x < width && (reinterpret_cast<uintptr_t>(out + x) & 15u) != 0; ++x) out[x] = src[x] | 0xff000000u;
    // Four vectors of four pixels per turn. The loop above aligned only the target, so the source
    // is read with unaligned loads.
    for (; x + 16 <= width; x += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 8));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 12));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(a, alpha));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_or_si128(b, alpha));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x + 8), _mm_or_si128(c, alpha));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x + 12), _mm_or_si128(d, alpha));
    }
#endif
    // Finishes the up to 15 pixels left over, or the whole row without SSE2. With an aligned
    // target and a width of 100, the vectors cover 96 pixels and this loop 4.
    for (; x < width; ++x) out[x] = src[x] | 0xff000000u;
}

bool HostIsLittleEndian() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

}  // namespace

// The checks come before the first write, so a false return leaves dst untouched. On success dst
// must have room for image.height rows at dstStride, each taking width * 4 bytes.
bool ConvertImageToBgra(const XImage& image, uint8_t* dst, size_t dstStride, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (image.format != ZPixmap) return fail("Unsupported screen image format: not a ZPixmap image");
    // Bits per pixel is the storage size and can exceed the depth: 24-bit colour often sits in 32
    // bits.
    const int bpp = image.bits_per_pixel;
    if (bpp != 16 && bpp != 24 && bpp != 32)
        return fail("Unsupported screen depth: " + std::to_string(image.depth) + " bits (" +
                    std::to_string(bpp) + " bits per pixel)");
    Channel red, green, blue;
    if (!DescribeMask(image.red_mask, &red) || !DescribeMask(image.green_mask, &green) ||
        !DescribeMask(image.blue_mask, &blue))
        return fail("Unsupported screen visual: no true-colour channel masks");

    const bool lsb = image.byte_order == LSBFirst;
    const int width = image.width;
    const int height = image.height;

    // The common case: 32 bits per pixel, 8-bit channels in B, G, R order in memory.
    if (bpp == 32 && lsb == HostIsLittleEndian() && red.shift == 16 && green.shift == 8 &&
        blue.shift == 0 && red.bits == 8 && green.bits == 8 && blue.bits == 8) {
        // Since the image has the host's byte order, each pixel can be read as one 32-bit word and
        // only its alpha needs setting.
        for (int y = 0; y < height; ++y) {
            CopyRowOpaque(reinterpret_cast<const uint32_t*>(image.data + static_cast<size_t>(y) * image.bytes_per_line),
                          reinterpret_cast<uint32_t*>(dst + y * dstStride), width);
        }
#if defined(__SSE2__)
        _mm_sfence();  // the streamed rows are visible before the frame is handed on
#endif
        return true;
    }

    const int bytes = bpp / 8;
    for (int y = 0; y < height; ++y) {
        // Rows start bytes_per_line apart, which may include padding, so the source pointer is set
        // anew for each row.
        const auto* src = reinterpret_cast<const uint8_t*>(image.data + y * image.bytes_per_line);
        uint8_t* out = dst + y * dstStride;
        for (int x = 0; x < width; ++x, src += bytes, out += 4) {
            // Builds the pixel's value whatever the host's byte order, starting from the most
            // significant byte. The bytes 0x34, 0x12 become 0x1234 in an LSBFirst image and 0x3412
            // otherwise.
            uint32_t pixel = 0;
            if (lsb) {
                for (int b = bytes - 1; b >= 0; --b) pixel = (pixel << 8) | src[b];
            } else {
                for (int b = 0; b < bytes; ++b) pixel = (pixel << 8) | src[b];
            }
            // The channels are stored byte by byte, so blue comes first in memory on any host.
            out[0] = static_cast<uint8_t>(Expand(pixel, blue));
            out[1] = static_cast<uint8_t>(Expand(pixel, green));
            out[2] = static_cast<uint8_t>(Expand(pixel, red));
            out[3] = 255;
        }
    }
    return true;
}

}  // namespace host::x11
