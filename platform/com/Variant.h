#pragma once
// The variant that carries pictures across component boundaries: either empty
// or a one-dimensional array of unsigned bytes with its own lower bound (the
// bitmap transfer array). Nothing else travels in a variant here.

#include <cstdint>
#include <span>
#include <vector>

#include "LargeBuffers.h"

enum class TVarType : std::uint16_t {
    Empty = 0,          // VT_EMPTY
    ByteArray = 0x2011, // VT_ARRAY | VT_UI1
};

class Variant {
public:
    Variant() = default;

    // A byte array holding data with indices lowerBound .. lowerBound + size - 1.
    static Variant ByteArray(TByteBuffer data, std::int32_t lowerBound = 0)
    {
        Variant v;
        v.m_type = TVarType::ByteArray;
        v.m_bytes = std::move(data);
        v.m_lowerBound = lowerBound;
        return v;
    }
    // The same with a copy of data.
    static Variant ByteArray(std::span<const std::uint8_t> data, std::int32_t lowerBound = 0)
    {
        return ByteArray(TByteBuffer(data.begin(), data.end()), lowerBound);
    }

    TVarType Type() const { return m_type; }
    bool IsEmpty() const { return m_type == TVarType::Empty; }
    bool IsByteArray() const { return m_type == TVarType::ByteArray; }

    // Releases what the variant holds; afterwards it is empty.
    void Clear()
    {
        m_type = TVarType::Empty;
        TByteBuffer().swap(m_bytes);
        m_lowerBound = 0;
    }

    // Bounds of dimension 1 of the array (upper < lower when it has no elements).
    std::int32_t LowerBound() const { return m_lowerBound; }
    std::int64_t UpperBound() const { return std::int64_t(m_lowerBound) + std::int64_t(m_bytes.size()) - 1; }

    std::span<const std::uint8_t> Bytes() const { return m_bytes; }
    std::span<std::uint8_t> Bytes() { return m_bytes; }

    // Moves the bytes out; the variant becomes empty.
    TByteBuffer TakeBytes()
    {
        TByteBuffer out = std::move(m_bytes);
        Clear();
        return out;
    }

private:
    TVarType m_type = TVarType::Empty;
    TByteBuffer m_bytes;
    std::int32_t m_lowerBound = 0;
};
