#include "uPixelKernels.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "uFilters.h"

#if LUMETTA_X86_VECTORS
#include <immintrin.h>
#endif

namespace {

using u8 = std::uint8_t;

// ---------------------------------------------------------------- convolution
//
// The loops below see a row as a flat run of bytes: the three taps of a row
// are 3 bytes apart whatever the channel, so every byte from the second pixel
// to the one before the last is one ConvolveChannel. a, r, b and out point at
// the first such byte (offset 3); count is 3 * (width - 2).

void ConvolveBytes(const TFilterPlan& plan, const u8* a, const u8* r, const u8* b, u8* out, std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j)
        out[j] = ConvolveChannel(plan.Weights, plan.Divisor, a + j - 3, r + j - 3, b + j - 3);
}

#if LUMETTA_X86_VECTORS

AVX2_FUNCTIONS_BEGIN

// 16 bytes widened to 16-bit lanes.
__m256i LoadWords(const u8* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// 16 words (0..255 after clamping) narrowed to 16 bytes, saturating.
__m128i NarrowWords(__m256i words)
{
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// IntegerQuotient on 16 sums at a time.
struct TQuotientAvx2 {
    explicit TQuotientAvx2(const TIntegerQuotient& q)
        : Divisor(_mm256_set1_epi16(q.Divisor)), Top(_mm256_set1_epi16(static_cast<std::int16_t>(255 * q.Divisor))),
          Half(_mm256_set1_epi16(static_cast<std::int16_t>(q.Divisor / 2))),
          Magic(_mm256_set1_epi16(static_cast<std::int16_t>(q.Magic))), Shift(_mm_cvtsi32_si128(q.Shift)),
          Even(q.Divisor % 2 == 0)
    {
    }

    // The quotients with halves rounded up; halves gets the lanes whose sum
    // lay half way (IntegerQuotientIsHalf), all ones, for an even divisor.
    [[gnu::always_inline]] __m256i Quotients(__m256i sums, __m256i& halves) const
    {
        const __m256i p =
            _mm256_add_epi16(_mm256_min_epi16(_mm256_max_epi16(sums, _mm256_setzero_si256()), Top), Half);
        const __m256i quotient = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(p, p), Magic), Shift);
        halves = Even ? _mm256_cmpeq_epi16(_mm256_mullo_epi16(quotient, Divisor), p) : _mm256_setzero_si256();
        return quotient;
    }

    // The quotients with halves rounded to even.
    [[gnu::always_inline]] __m256i operator()(__m256i sums) const
    {
        __m256i halves;
        const __m256i quotient = Quotients(sums, halves);
        return _mm256_sub_epi16(quotient, _mm256_and_si256(halves, _mm256_and_si256(quotient, _mm256_set1_epi16(1))));
    }

    __m256i Divisor, Top, Half, Magic;
    __m128i Shift;
    bool Even;
};

// The integer sums of 32 bytes at a time, in two vectors of 16-bit lanes: lo
// for bytes 0..7 of each 16-byte half, hi for bytes 8..15 (the order the byte
// unpacking gives, which packing the quotients back into bytes undoes). The
// taps go in pairs, interleaved byte by byte and multiplied and added by
// vpmaddubsw (bytes times signed weights -128..127): a pair's sum lies within
// the sums of the positive and of the negative weights times 255, so within
// +-32640, and never saturates. The five pair sums are added in 16-bit lanes:
// the sum of the definition fits, and a sum of integers taken modulo 2^16
// comes out exact whatever its partial sums did.
struct TIntegerSumsAvx2 {
    explicit TIntegerSumsAvx2(const std::array<std::int16_t, 9>& w)
        : Above(Pair(w[0], w[2])), Below(Pair(w[6], w[8])), Middle(Pair(w[1], w[7])), Sides(Pair(w[3], w[5])),
          Centre(Pair(w[4], 0))
    {
    }

    static __m256i Pair(int first, int second)
    {
        return _mm256_set1_epi16(static_cast<std::int16_t>((first & 0xFF) | (second & 0xFF) << 8));
    }

    [[gnu::always_inline]] static __m256i Load(const u8* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    // The products of two taps' bytes, interleaved, with a pair of weights.
    [[gnu::always_inline]] static void Add(__m256i& lo, __m256i& hi, __m256i first, __m256i second, __m256i weights)
    {
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(first, second), weights));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(first, second), weights));
    }

    [[gnu::always_inline]] void operator()(const u8* a, const u8* r, const u8* b, __m256i& lo, __m256i& hi) const
    {
        const __m256i zero = _mm256_setzero_si256();
        lo = hi = zero;
        Add(lo, hi, Load(a - 3), Load(a + 3), Above);
        Add(lo, hi, Load(b - 3), Load(b + 3), Below);
        Add(lo, hi, Load(a), Load(b), Middle);
        Add(lo, hi, Load(r - 3), Load(r + 3), Sides);
        Add(lo, hi, Load(r), zero, Centre);
    }

    __m256i Above, Below, Middle, Sides, Centre; // the pairs' weights
};

// Integer plans, 32 bytes at a time: the quotient is IntegerQuotient's, lane
// by lane. With RealHalves (a plan of a scale above 1) each byte whose sum
// lay half way is computed again by the real formula, which gives the defined
// byte for every sum.
template <bool RealHalves>
void ConvolveIntegerAvx2(const TFilterPlan& plan, const u8* a, const u8* r, const u8* b, u8* out, std::size_t count)
{
    const TIntegerSumsAvx2 sums(plan.IntegerWeights);
    const TQuotientAvx2 quotient(plan.Quotient);
    std::size_t j = 0;
    for (; j + 32 <= count; j += 32) {
        PrefetchAhead(b + j);
        __m256i lo, hi;
        sums(a + j, r + j, b + j, lo, hi);
        __m256i* const to = reinterpret_cast<__m256i*>(out + j);
        if constexpr (RealHalves) {
            __m256i halfLo, halfHi;
            lo = quotient.Quotients(lo, halfLo);
            hi = quotient.Quotients(hi, halfHi);
            _mm256_storeu_si256(to, _mm256_packus_epi16(lo, hi));
            // Two bits of a mask for each 16-bit lane; lane i of lo is byte
            // i % 8 of 16-byte half i / 8, of hi byte 8 + i % 8.
            for (std::size_t h = 0; h < 2; ++h)
                for (auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(h == 0 ? halfLo : halfHi));
                     bits != 0; bits &= bits - 1, bits &= bits - 1) {
                    const auto lane = std::size_t(std::countr_zero(bits)) / 2;
                    const std::size_t k = j + 8 * h + lane % 8 + 16 * (lane / 8);
                    ConvolveBytes(plan, a + k, r + k, b + k, out + k, 1);
                }
        } else {
            _mm256_storeu_si256(to, _mm256_packus_epi16(quotient(lo), quotient(hi)));
        }
    }
    ConvolveBytes(plan, a + j, r + j, b + j, out + j, count - j);
}

void IntegerQuotientAvx2(const TIntegerQuotient& q, const std::int16_t* sums, u8* out, std::size_t count)
{
    const TQuotientAvx2 quotient(q);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), NarrowWords(quotient(words)));
    }
    for (; i < count; ++i)
        out[i] = IntegerQuotient(q, sums[i]);
}

// The real formula for the bytes at 8 offsets from out (and a, r, b), one
// byte in each lane: the same products added in the same order from 0.0,
// divided by the same divisor, rounded half to even and clamped, as
// ConvolveChannel does (no multiply and add are fused: the engine is built
// with -ffp-contract=off). Each lane reads its taps with two 4-byte gathers
// per row, at offset - 3 (left tap in the lowest byte) and at the offset
// (centre in the lowest byte, right tap in the highest), so that nothing past
// the right tap is read.
class TRealBytesAvx2 {
public:
    explicit TRealBytesAvx2(const TFilterPlan& plan) : m_divisor(_mm256_set1_pd(plan.Divisor))
    {
        for (std::size_t i = 0; i < 9; ++i)
            m_weights[i] = _mm256_set1_pd(plan.Weights[i]);
    }

    void operator()(const u8* a, const u8* r, const u8* b, u8* out, const std::uint32_t* offsets) const
    {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
        const __m256i byte = _mm256_set1_epi32(0xFF);
        __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd(); // lanes 0..3, 4..7
        std::size_t tap = 0;
        for (const u8* row : {a, r, b}) {
            const __m256i left = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row - 3), at, 1);
            const __m256i centre = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), at, 1);
            for (const __m256i value :
                 {_mm256_and_si256(left, byte), _mm256_and_si256(centre, byte), _mm256_srli_epi32(centre, 24)}) {
                const __m256d weight = m_weights[tap++];
                const __m256d first = _mm256_cvtepi32_pd(_mm256_castsi256_si128(value));
                const __m256d second = _mm256_cvtepi32_pd(_mm256_extracti128_si256(value, 1));
                low = _mm256_add_pd(low, _mm256_mul_pd(weight, first));
                high = _mm256_add_pd(high, _mm256_mul_pd(weight, second));
            }
        }
        alignas(16) std::int32_t bytes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), RoundToBytes(low));
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 4), RoundToBytes(high));
        for (std::size_t i = 0; i < 8; ++i)
            out[offsets[i]] = static_cast<u8>(bytes[i]);
    }

private:
    // RoundToByte(sum / divisor) in each lane, as 32-bit integers.
    __m128i RoundToBytes(__m256d sum) const
    {
        const __m256d value =
            _mm256_round_pd(_mm256_div_pd(sum, m_divisor), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        return _mm256_cvttpd_epi32(_mm256_max_pd(_mm256_min_pd(value, _mm256_set1_pd(255.0)), _mm256_setzero_pd()));
    }

    __m256d m_weights[9];
    __m256d m_divisor;
};

// Bytes to doubles, 8 at a time where the row allows, then one by one.
void ToDoubles(const u8* bytes, std::size_t count, double* out)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i ints = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + i)));
        _mm256_storeu_pd(out + i, _mm256_cvtepi32_pd(_mm256_castsi256_si128(ints)));
        _mm256_storeu_pd(out + i + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1)));
    }
    for (; i < count; ++i)
        out[i] = bytes[i];
}

// Any kernel, 4 bytes at a time: each lane does exactly what ConvolveChannel
// does (products added one by one in row order from 0.0, divided by the same
// divisor, rounded half to even, clamped), so each byte is the same. No fused
// multiply-add exists for this target. The three rows are converted to double
// once per piece of the row, so that each of the nine taps is a plain load.
void ConvolveRealAvx2(const TFilterPlan& plan, const u8* a, const u8* r, const u8* b, u8* out, std::size_t count)
{
    const TKernel& w = plan.Weights;
    const __m256d w0 = _mm256_set1_pd(w[0]), w1 = _mm256_set1_pd(w[1]), w2 = _mm256_set1_pd(w[2]);
    const __m256d w3 = _mm256_set1_pd(w[3]), w4 = _mm256_set1_pd(w[4]), w5 = _mm256_set1_pd(w[5]);
    const __m256d w6 = _mm256_set1_pd(w[6]), w7 = _mm256_set1_pd(w[7]), w8 = _mm256_set1_pd(w[8]);
    const __m256d divisor = _mm256_set1_pd(plan.Divisor);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_set1_pd(255.0);
    constexpr std::size_t Piece = 256; // output bytes per piece, a multiple of 4
    // Input bytes j - 3 .. j + Piece + 2 of each row, as doubles (index 0 is j - 3).
    double above[Piece + 6], centre[Piece + 6], below[Piece + 6];
    std::size_t j = 0;
    while (j + 4 <= count) {
        const std::size_t length = std::min(Piece, (count - j) & ~std::size_t(3));
        PrefetchAhead(b + j);
        PrefetchAhead(b + j + 64);
        PrefetchAhead(b + j + 128);
        PrefetchAhead(b + j + 192);
        ToDoubles(a + j - 3, length + 6, above);
        ToDoubles(r + j - 3, length + 6, centre);
        ToDoubles(b + j - 3, length + 6, below);
        for (std::size_t k = 0; k < length; k += 4) {
            __m256d sum = zero;
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w0, _mm256_loadu_pd(above + k)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w1, _mm256_loadu_pd(above + k + 3)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w2, _mm256_loadu_pd(above + k + 6)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w3, _mm256_loadu_pd(centre + k)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w4, _mm256_loadu_pd(centre + k + 3)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w5, _mm256_loadu_pd(centre + k + 6)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w6, _mm256_loadu_pd(below + k)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w7, _mm256_loadu_pd(below + k + 3)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w8, _mm256_loadu_pd(below + k + 6)));
            __m256d value =
                _mm256_round_pd(_mm256_div_pd(sum, divisor), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            value = _mm256_max_pd(_mm256_min_pd(value, top), zero);
            const __m128i ints = _mm256_cvttpd_epi32(value);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), ints);
            const std::int32_t packed = _mm_cvtsi128_si32(bytes);
            std::memcpy(out + j + k, &packed, sizeof packed);
        }
        j += length;
    }
    ConvolveBytes(plan, a + j, r + j, b + j, out + j, count - j);
}

AVX2_FUNCTIONS_END

AVX512_FUNCTIONS_BEGIN

// The AVX2 forms' steps with 32 lanes of 16 bits.
struct TQuotientAvx512 {
    explicit TQuotientAvx512(const TIntegerQuotient& q)
        : Divisor(_mm512_set1_epi16(q.Divisor)), Top(_mm512_set1_epi16(static_cast<std::int16_t>(255 * q.Divisor))),
          Half(_mm512_set1_epi16(static_cast<std::int16_t>(q.Divisor / 2))),
          Magic(_mm512_set1_epi16(static_cast<std::int16_t>(q.Magic))), Shift(_mm_cvtsi32_si128(q.Shift)),
          Even(q.Divisor % 2 == 0)
    {
    }

    // 32 quotients (each 0..255) with halves rounded up; halves gets the
    // lanes whose sum lay half way.
    [[gnu::always_inline]] __m512i Quotients(__m512i sums, __mmask32& halves) const
    {
        const __m512i p =
            _mm512_add_epi16(_mm512_min_epi16(_mm512_max_epi16(sums, _mm512_setzero_si512()), Top), Half);
        const __m512i quotient = _mm512_srl_epi16(_mm512_mulhi_epu16(_mm512_add_epi16(p, p), Magic), Shift);
        halves = Even ? _mm512_cmpeq_epi16_mask(_mm512_mullo_epi16(quotient, Divisor), p) : 0;
        return quotient;
    }

    // The same with halves rounded to even.
    [[gnu::always_inline]] __m512i operator()(__m512i sums) const
    {
        __mmask32 halves;
        const __m512i quotient = Quotients(sums, halves);
        return _mm512_mask_sub_epi16(quotient, halves, quotient, _mm512_and_si512(quotient, _mm512_set1_epi16(1)));
    }

    // Quotients narrowed to bytes. The zeroing form: GCC 12 warns about the
    // other one's undefined source.
    [[gnu::always_inline]] static __m256i Narrow(__m512i quotient)
    {
        return _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, quotient);
    }

    __m512i Divisor, Top, Half, Magic;
    __m128i Shift;
    bool Even;
};

// TIntegerSumsAvx2 with 64 bytes at a time.
struct TIntegerSumsAvx512 {
    explicit TIntegerSumsAvx512(const std::array<std::int16_t, 9>& w)
        : Above(Pair(w[0], w[2])), Below(Pair(w[6], w[8])), Middle(Pair(w[1], w[7])), Sides(Pair(w[3], w[5])),
          Centre(Pair(w[4], 0))
    {
    }

    static __m512i Pair(int first, int second)
    {
        return _mm512_set1_epi16(static_cast<std::int16_t>((first & 0xFF) | (second & 0xFF) << 8));
    }

    [[gnu::always_inline]] static __m512i Load(const u8* p) { return _mm512_loadu_si512(p); }

    // The products of two taps' bytes, interleaved, with a pair of weights.
    [[gnu::always_inline]] static void Add(__m512i& lo, __m512i& hi, __m512i first, __m512i second, __m512i weights)
    {
        lo = _mm512_add_epi16(lo, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(first, second), weights));
        hi = _mm512_add_epi16(hi, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(first, second), weights));
    }

    [[gnu::always_inline]] void operator()(const u8* a, const u8* r, const u8* b, __m512i& lo, __m512i& hi) const
    {
        const __m512i zero = _mm512_setzero_si512();
        lo = hi = zero;
        Add(lo, hi, Load(a - 3), Load(a + 3), Above);
        Add(lo, hi, Load(b - 3), Load(b + 3), Below);
        Add(lo, hi, Load(a), Load(b), Middle);
        Add(lo, hi, Load(r - 3), Load(r + 3), Sides);
        Add(lo, hi, Load(r), zero, Centre);
    }

    __m512i Above, Below, Middle, Sides, Centre;
};

// The AVX2 form's steps with 64 bytes at a time. With RealHalves, the bytes
// whose sums lay half way are listed as each piece of the row is done (the
// blocks note their lanes in masks, the piece turns the marked groups of 8
// lanes into offsets) and computed by the real formula 8 at a time; the few
// left at the end of the row are made 8 by repeating one.
template <bool RealHalves>
void ConvolveIntegerAvx512(const TFilterPlan& plan, const u8* a, const u8* r, const u8* b, u8* out,
                           std::size_t count)
{
    const TIntegerSumsAvx512 sums(plan.IntegerWeights);
    const TQuotientAvx512 quotient(plan.Quotient);
    // A piece is 16 blocks. Block k notes the lanes of its two vectors in
    // masks 2k (lo) and 2k + 1 (hi): byte 8k + 4h + q of the masks is the
    // group of 8 lanes of vector h that stands for bytes 8h .. 8h + 7 of the
    // block's 16-byte quarter q.
    constexpr std::size_t Piece = 16 * 64;
    alignas(64) std::uint32_t masks[Piece / 32];
    // The listed offsets: up to 7 left over from the pieces before, up to a
    // piece's worth from this one, and room for a whole group's store.
    std::uint32_t listed[7 + Piece + 8] = {};
    std::size_t found = 0;
    const TRealBytesAvx2 real(plan);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    std::size_t j = 0;
    while (j + 64 <= count) {
        const std::size_t begin = j;
        const std::size_t end = std::min(j + Piece, count & ~std::size_t(63));
        for (; j < end; j += 64) {
            PrefetchAhead(b + j);
            __m512i lo, hi;
            sums(a + j, r + j, b + j, lo, hi);
            if constexpr (RealHalves) {
                __mmask32 halfLo, halfHi;
                lo = quotient.Quotients(lo, halfLo);
                hi = quotient.Quotients(hi, halfHi);
                masks[(j - begin) / 32] = halfLo;
                masks[(j - begin) / 32 + 1] = halfHi;
            } else {
                lo = quotient(lo);
                hi = quotient(hi);
            }
            _mm512_storeu_si512(out + j, _mm512_packus_epi16(lo, hi));
        }
        if constexpr (RealHalves) {
            // Blocks the piece did not reach mark nothing.
            for (std::size_t k = (j - begin) / 32; k < Piece / 32; ++k)
                masks[k] = 0;
            const auto* marks = reinterpret_cast<const std::uint8_t*>(masks);
            for (std::size_t part = 0; part < Piece / 512; ++part) {
                const __m512i some = _mm512_load_si512(masks + 16 * part);
                for (std::uint64_t groups = _mm512_test_epi8_mask(some, some); groups != 0; groups &= groups - 1) {
                    const std::size_t group = 64 * part + std::size_t(std::countr_zero(groups));
                    const std::size_t first = begin + 64 * (group / 8) + 8 * (group / 4 % 2) + 16 * (group % 4);
                    const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first)), lanes);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(listed + found),
                                        _mm256_maskz_compress_epi32(marks[group], at));
                    found += std::size_t(std::popcount(marks[group]));
                }
            }
            std::size_t done = 0;
            for (; done + 8 <= found; done += 8)
                real(a, r, b, out, listed + done);
            // The rest (fewer than 8) to the front, as a whole group.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(listed),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(listed + done)));
            found -= done;
        }
    }
    if constexpr (RealHalves) {
        if (found > 0) {
            std::fill(listed + found, listed + 8, listed[0]);
            real(a, r, b, out, listed);
        }
    }
    ConvolveIntegerAvx2<RealHalves>(plan, a + j, r + j, b + j, out + j, count - j);
}

void IntegerQuotientAvx512(const TIntegerQuotient& q, const std::int16_t* sums, u8* out, std::size_t count)
{
    const TQuotientAvx512 quotient(q);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m512i words = _mm512_loadu_si512(sums + i);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), TQuotientAvx512::Narrow(quotient(words)));
    }
    IntegerQuotientAvx2(q, sums + i, out + i, count - i);
}

AVX512_FUNCTIONS_END

#endif // LUMETTA_X86_VECTORS

// ---------------------------------------------------------------- blending

void BlendBytes(const u8* source, u8* destination, const u8* alpha, std::size_t count, std::uint8_t mode)
{
    for (std::size_t i = 0; i < count; ++i) {
        const int d = destination[i];
        destination[i] = MixChannel(BlendChannel(source[i], d, mode), d, alpha[i]);
    }
}

#if LUMETTA_X86_VECTORS

AVX2_FUNCTIONS_BEGIN

// o + product / 255 in single precision, rounded half to even (8 lanes of 32 bits).
__m256i MixLanes(__m256i o, __m256i product)
{
    const __m256 quotient = _mm256_div_ps(_mm256_cvtepi32_ps(product), _mm256_set1_ps(255.0f));
    return _mm256_cvtps_epi32(_mm256_add_ps(_mm256_cvtepi32_ps(o), quotient));
}

// BlendChannel and MixChannel on 16 bytes at a time. The blend is the same
// integer arithmetic. The mix o + (d - o) * a / 255 is taken in single
// precision; it rounds the same way as in double because its exact value is
// never within 1/510 of a half (the fraction is a multiple of 1/255), while
// both roundings together stay below 2^-14. The tests compare the two for every
// source, destination and weight.
template <std::uint8_t Mode>
void BlendAvx2(const u8* source, u8* destination, const u8* alpha, std::size_t count)
{
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        PrefetchAhead(source + i);
        PrefetchAhead(destination + i);
        PrefetchAhead(alpha + i);
        const __m256i s = LoadWords(source + i);
        const __m256i d = LoadWords(destination + i);
        const __m256i a = LoadWords(alpha + i);
        __m256i o = s;
        if constexpr (Mode == bmHardLight) {
            const __m256i dark = _mm256_srli_epi16(_mm256_mullo_epi16(s, d), 7);
            const __m256i light = _mm256_sub_epi16(
                full, _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(full, s), _mm256_sub_epi16(full, d)), 7));
            o = _mm256_blendv_epi8(light, dark, _mm256_cmpgt_epi16(half, s));
        } else if constexpr (Mode == bmScreen) {
            o = _mm256_sub_epi16(
                full, _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(full, s), _mm256_sub_epi16(full, d)), 8));
        } else if constexpr (Mode == bmMultiply) {
            o = _mm256_srli_epi16(_mm256_mullo_epi16(s, d), 8);
        }
        // (d - o) * a needs 17 bits and a sign: build it in 32-bit lanes.
        const __m256i difference = _mm256_sub_epi16(d, o);
        const __m256i productLow = _mm256_mullo_epi16(difference, a);
        const __m256i productHigh = _mm256_mulhi_epi16(difference, a);
        const __m256i first = MixLanes(_mm256_unpacklo_epi16(o, zero), _mm256_unpacklo_epi16(productLow, productHigh));
        const __m256i second = MixLanes(_mm256_unpackhi_epi16(o, zero), _mm256_unpackhi_epi16(productLow, productHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), NarrowWords(_mm256_packs_epi32(first, second)));
    }
    BlendBytes(source + i, destination + i, alpha + i, count - i, Mode);
}

AVX2_FUNCTIONS_END

#endif // LUMETTA_X86_VECTORS

// ---------------------------------------------------------------- greyscale

void GrayPixels(u8* pixel, int count, bool invert)
{
    for (int x = 0; x < count; ++x, pixel += 3) {
        const int grey = GrayValue(pixel[2], pixel[1], pixel[0]);
        const u8 value = static_cast<u8>(invert ? 255 - grey : grey);
        pixel[0] = value;
        pixel[1] = value;
        pixel[2] = value;
    }
}

void GrayToBytes(const u8* pixel, int count, u8* out)
{
    for (int x = 0; x < count; ++x, pixel += 3)
        out[x] = GrayValue(pixel[2], pixel[1], pixel[0]);
}

// Each of count bytes c becomes 255 - c.
void InvertBytes(u8* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<u8>(255 - bytes[i]);
}

#if LUMETTA_X86_VECTORS

AVX2_FUNCTIONS_BEGIN

// GrayValue of the 4 pixels at p (reading 16 bytes), as 32-bit integers: each
// lane does the same products and sums in the same order in double and rounds
// half to even.
__m128i GrayOfFour(const u8* p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blues = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m128i greens = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m128i reds = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256d blue = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, blues));
    const __m256d green = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, greens));
    const __m256d red = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, reds));
    const __m256d redPart = _mm256_mul_pd(_mm256_set1_pd(0.2126), red);
    const __m256d greenPart = _mm256_mul_pd(_mm256_set1_pd(0.7152), green);
    const __m256d bluePart = _mm256_mul_pd(_mm256_set1_pd(0.0722), blue);
    const __m256d grey = _mm256_add_pd(_mm256_add_pd(redPart, greenPart), bluePart);
    return _mm256_cvttpd_epi32(_mm256_round_pd(grey, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// GrayValue of the 16 pixels (48 bytes) at p, reading 52 bytes.
__m128i GrayOfSixteen(const u8* p)
{
    const __m128i low = _mm_packs_epi32(GrayOfFour(p), GrayOfFour(p + 12));
    const __m128i high = _mm_packs_epi32(GrayOfFour(p + 24), GrayOfFour(p + 36));
    return _mm_packus_epi16(low, high);
}

// 16 pixels at a time; the last ones, whose 52 bytes would reach past the row,
// one by one.
void GrayToBytesAvx2(const u8* row, int width, u8* out)
{
    int x = 0;
    for (; 3 * x + 52 <= 3 * width; x += 16) {
        PrefetchAhead(row + 3 * x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), GrayOfSixteen(row + 3 * x));
    }
    GrayToBytes(row + 3 * x, width - x, out + x);
}

// GrayValue on 16 pixels (48 bytes) at a time, written to all three channels.
// The last of the four reads looks 4 bytes past the 48, which are still
// unchanged: they belong to the next step.
void GrayAvx2(u8* row, int width, bool invert)
{
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    const __m128i flip = _mm_set1_epi8(invert ? -1 : 0);
    int x = 0;
    for (; 3 * x + 52 <= 3 * width; x += 16) {
        u8* pixel = row + 3 * x;
        PrefetchAhead(pixel);
        // 255 - v is v with every bit flipped.
        const __m128i greys = _mm_xor_si128(GrayOfSixteen(pixel), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), _mm_shuffle_epi8(greys, first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 16), _mm_shuffle_epi8(greys, second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 32), _mm_shuffle_epi8(greys, third));
    }
    GrayPixels(row + 3 * x, width - x, invert);
}

// 255 - c is c with every bit flipped.
void InvertAvx2(u8* bytes, std::size_t count)
{
    const __m256i ones = _mm256_set1_epi8(-1);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i* p = reinterpret_cast<__m256i*>(bytes + i);
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), ones));
    }
    InvertBytes(bytes + i, count - i);
}

AVX2_FUNCTIONS_END

#endif // LUMETTA_X86_VECTORS

// ---------------------------------------------------------------- lookup tables

void MapBytes(u8* row, std::size_t count, const TChannelMaps& maps)
{
    for (u8* pixel = row; pixel + 3 <= row + count; pixel += 3) {
        PrefetchAhead(pixel);
        pixel[0] = maps[0][pixel[0]];
        pixel[1] = maps[1][pixel[1]];
        pixel[2] = maps[2][pixel[2]];
    }
}

#if LUMETTA_X86_VECTORS

AVX512_FUNCTIONS_BEGIN

// The 256-byte tables held in registers, 64 bytes at a time: vpermi2b looks a
// byte up in 128 entries (two registers), the byte's top bit picks the half,
// and a mask picks each byte's channel. Every channel sits at a byte position
// of the form 3k + c, and 64 leaves 1 over when divided by 3, so the masks
// turn through three phases from one block to the next. A lookup is exact, so
// the bytes are those of MapBytes.
void MapVbmi(u8* row, std::size_t count, const TChannelMaps& maps)
{
    __m512i tables[3][4];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            tables[c][k] = _mm512_loadu_si512(maps[std::size_t(c)].data() + 64 * k);
    __mmask64 channel[3][3] = {}; // [phase][channel]
    for (int phase = 0; phase < 3; ++phase)
        for (int j = 0; j < 64; ++j)
            channel[phase][(phase + j) % 3] |= __mmask64(1) << j;

    std::size_t i = 0;
    for (int phase = 0; i + 64 <= count; i += 64, phase = phase == 2 ? 0 : phase + 1) {
        const __m512i values = _mm512_loadu_si512(row + i);
        const __mmask64 upper = _mm512_movepi8_mask(values);
        __m512i mapped = _mm512_setzero_si512();
        for (int c = 0; c < 3; ++c) {
            const __m512i low = _mm512_permutex2var_epi8(tables[c][0], values, tables[c][1]);
            const __m512i high = _mm512_permutex2var_epi8(tables[c][2], values, tables[c][3]);
            mapped = _mm512_mask_mov_epi8(mapped, channel[phase][c], _mm512_mask_blend_epi8(upper, low, high));
        }
        _mm512_storeu_si512(row + i, mapped);
    }
    for (; i < count; ++i)
        row[i] = maps[i % 3][row[i]];
}

AVX512_FUNCTIONS_END

#endif // LUMETTA_X86_VECTORS

} // namespace

TIntegerQuotient MakeIntegerQuotient(int d)
{
    TIntegerQuotient quotient;
    quotient.Divisor = static_cast<std::int16_t>(d);
    // The first shift whose rounded-up reciprocal fits in 16 bits and divides
    // every p below 2^15 exactly (one exists for every divisor up to 2^15).
    for (int shift = 0; shift < 16; ++shift) {
        const std::uint32_t magic = ((std::uint32_t{1} << (15 + shift)) + std::uint32_t(d) - 1) / std::uint32_t(d);
        if (magic > 0xFFFF)
            continue;
        bool exact = true;
        for (std::uint32_t p = 0; p < (1u << 15) && exact; ++p)
            exact = ((2 * p * magic) >> (16 + shift)) == p / std::uint32_t(d);
        if (exact) {
            quotient.Magic = static_cast<std::uint16_t>(magic);
            quotient.Shift = shift;
            return quotient;
        }
    }
    throw std::logic_error("MakeIntegerQuotient: no 16-bit reciprocal.");
}

namespace {

// The integer weights n[i] = kernel[i] * scale when each is an integer whose
// quotient n[i] / scale is the weight itself, within the bounds of the
// integer form; nothing otherwise.
std::optional<std::array<std::int16_t, 9>> ScaledWeights(const TKernel& kernel, int scale)
{
    std::array<std::int16_t, 9> weights{};
    int positive = 0, negative = 0;
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const double scaled = std::nearbyint(kernel[i] * scale);
        if (!std::isfinite(kernel[i]) || std::fabs(scaled) > 127 || scaled / scale != kernel[i])
            return std::nullopt;
        weights[i] = static_cast<std::int16_t>(scaled);
        (weights[i] > 0 ? positive : negative) += std::abs(weights[i]);
    }
    if (positive > 128 || negative > 128)
        return std::nullopt;
    return weights;
}

} // namespace

TFilterPlan MakeFilterPlan(const TKernel& kernel)
{
    TFilterPlan plan;
    plan.Weights = kernel;
    plan.Divisor = KernelDivisor(kernel);
    // Integer weights, or else the smallest scale that makes the weights of
    // one of the engine's kernels integers, with a divisor that is not 0 (a
    // real sum of 0 has no integer sum that stands for it).
    std::optional<std::array<std::int16_t, 9>> weights = ScaledWeights(kernel, 1);
    int divisor = static_cast<int>(plan.Divisor);
    const bool engineKernel = !weights && IsEngineKernel(kernel);
    for (int scale = 2; !weights && engineKernel && scale <= 10; ++scale) {
        weights = ScaledWeights(kernel, scale);
        if (!weights)
            continue;
        divisor = std::accumulate(weights->begin(), weights->end(), 0);
        if (divisor == 0)
            weights.reset();
        else
            plan.Scale = scale;
    }
    if (!weights)
        return plan;
    plan.Integer = true;
    // n / d rounds as (-n) / (-d) does.
    const int sign = divisor < 0 ? -1 : 1;
    for (std::size_t i = 0; i < kernel.size(); ++i)
        plan.IntegerWeights[i] = static_cast<std::int16_t>(sign * (*weights)[i]);
    plan.Quotient = MakeIntegerQuotient(sign * divisor);
    return plan;
}

void ConvolveRow(const TFilterPlan& plan, const std::uint8_t* above, const std::uint8_t* row,
                 const std::uint8_t* below, std::uint8_t* out, int width)
{
    const std::size_t last = 3 * std::size_t(width - 1);
    std::memcpy(out, row, 3);
    std::memcpy(out + last, row + last, 3);
    const std::size_t count = last - 3;
    above += 3;
    row += 3;
    below += 3;
    out += 3;
#if LUMETTA_X86_VECTORS
    switch (VectorForm()) {
    case TVectorForm::Avx512:
        if (plan.Integer && plan.Scale == 1)
            return ConvolveIntegerAvx512<false>(plan, above, row, below, out, count);
        if (plan.Integer)
            return ConvolveIntegerAvx512<true>(plan, above, row, below, out, count);
        return ConvolveRealAvx2(plan, above, row, below, out, count);
    case TVectorForm::Avx2:
        if (plan.Integer && plan.Scale == 1)
            return ConvolveIntegerAvx2<false>(plan, above, row, below, out, count);
        if (plan.Integer)
            return ConvolveIntegerAvx2<true>(plan, above, row, below, out, count);
        return ConvolveRealAvx2(plan, above, row, below, out, count);
    case TVectorForm::Plain:
        break;
    }
#endif
    ConvolveBytes(plan, above, row, below, out, count);
}

void IntegerQuotientRow(const TIntegerQuotient& quotient, const std::int16_t* sums, std::uint8_t* out,
                        std::size_t count)
{
#if LUMETTA_X86_VECTORS
    switch (VectorForm()) {
    case TVectorForm::Avx512:
        return IntegerQuotientAvx512(quotient, sums, out, count);
    case TVectorForm::Avx2:
        return IntegerQuotientAvx2(quotient, sums, out, count);
    case TVectorForm::Plain:
        break;
    }
#endif
    for (std::size_t i = 0; i < count; ++i)
        out[i] = IntegerQuotient(quotient, sums[i]);
}

void BlendRow(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alpha,
              std::size_t count, std::uint8_t mode)
{
#if LUMETTA_X86_VECTORS
    if (VectorForm() >= TVectorForm::Avx2) {
        switch (mode) {
        case bmHardLight:
            return BlendAvx2<bmHardLight>(source, destination, alpha, count);
        case bmScreen:
            return BlendAvx2<bmScreen>(source, destination, alpha, count);
        case bmMultiply:
            return BlendAvx2<bmMultiply>(source, destination, alpha, count);
        default:
            return BlendAvx2<bmReplace>(source, destination, alpha, count);
        }
    }
#endif
    BlendBytes(source, destination, alpha, count, mode);
}

void GrayRow(std::uint8_t* row, int width, bool invert)
{
#if LUMETTA_X86_VECTORS
    if (VectorForm() >= TVectorForm::Avx2)
        return GrayAvx2(row, width, invert);
#endif
    GrayPixels(row, width, invert);
}

void GrayToBytesRow(const std::uint8_t* row, int width, std::uint8_t* out)
{
#if LUMETTA_X86_VECTORS
    if (VectorForm() >= TVectorForm::Avx2)
        return GrayToBytesAvx2(row, width, out);
#endif
    GrayToBytes(row, width, out);
}

void MapRow(std::uint8_t* row, std::size_t count, const TChannelMaps& maps)
{
#if LUMETTA_X86_VECTORS
    if (VectorForm() == TVectorForm::Avx512)
        return MapVbmi(row, count, maps);
#endif
    MapBytes(row, count, maps);
}

void InvertRow(std::uint8_t* row, std::size_t count)
{
#if LUMETTA_X86_VECTORS
    if (VectorForm() >= TVectorForm::Avx2)
        return InvertAvx2(row, count);
#endif
    InvertBytes(row, count);
}
