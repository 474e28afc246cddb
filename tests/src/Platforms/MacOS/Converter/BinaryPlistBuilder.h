#pragma once

// Writes binary property lists byte by byte from the published layout ("bplist00", the objects,
// the offset table, the 32-byte trailer), independently of the property-list library the code
// under test uses. Object references and offsets are two bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plisttest {

using Bytes = std::vector<uint8_t>;
using Ref = uint16_t;  // a reference to another object of the property list

inline Bytes Marker(uint8_t type, size_t count) {
    // Counts of 15 and more follow the marker as an integer object.
    if (count < 15) {
        return {static_cast<uint8_t>(type | count)};
    }
    if (count < 256) {
        return {static_cast<uint8_t>(type | 0x0F), 0x10, static_cast<uint8_t>(count)};
    }
    return {static_cast<uint8_t>(type | 0x0F), 0x11, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
}

inline Bytes Ascii(const std::string& s) {
    Bytes b = Marker(0x50, s.size());
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// UTF-16 big-endian text; the units are given as they are stored.
inline Bytes Utf16(const std::vector<uint16_t>& units) {
    Bytes b = Marker(0x60, units.size());
    for (uint16_t u : units) {
        b.push_back(static_cast<uint8_t>(u >> 8));
        b.push_back(static_cast<uint8_t>(u));
    }
    return b;
}

inline Bytes Int1(uint8_t v) { return {0x10, v}; }
inline Bytes Int2(uint16_t v) { return {0x11, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes Int4(uint32_t v) {
    return {0x12, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
inline Bytes Int8(uint64_t v) {
    Bytes b = {0x13};
    for (int shift = 56; shift >= 0; shift -= 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
    return b;
}
inline Bytes Real8(double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    Bytes b = {0x23};
    for (int shift = 56; shift >= 0; shift -= 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
    return b;
}
inline Bytes True() { return {0x09}; }
inline Bytes False() { return {0x08}; }
inline Bytes Uid(uint8_t v) { return {0x80, v}; }
inline Bytes Data(const std::string& s) {
    Bytes b = Marker(0x40, s.size());
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
inline void AppendRefs(Bytes& b, const std::vector<Ref>& refs) {
    for (Ref r : refs) {
        b.push_back(static_cast<uint8_t>(r >> 8));
        b.push_back(static_cast<uint8_t>(r));
    }
}
inline Bytes Array(const std::vector<Ref>& refs) {
    Bytes b = Marker(0xA0, refs.size());
    AppendRefs(b, refs);
    return b;
}
inline Bytes Dict(const std::vector<Ref>& keyRefs, const std::vector<Ref>& valueRefs) {
    Bytes b = Marker(0xD0, keyRefs.size());
    AppendRefs(b, keyRefs);
    AppendRefs(b, valueRefs);
    return b;
}

class Builder {
public:
    // Index of the new object, for references to it.
    Ref Add(Bytes object) {
        m_objects.push_back(std::move(object));
        return static_cast<Ref>(m_objects.size() - 1);
    }

    Bytes Build(Ref top = 0) const {
        Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<size_t> offsets;
        for (const auto& o : m_objects) {
            offsets.push_back(out.size());
            out.insert(out.end(), o.begin(), o.end());
        }
        size_t tableOffset = out.size();
        for (size_t off : offsets) {
            out.push_back(static_cast<uint8_t>(off >> 8));
            out.push_back(static_cast<uint8_t>(off));
        }
        Bytes trailer(32, 0);
        trailer[6] = 2;  // offset size
        trailer[7] = 2;  // object reference size
        PutBE64(&trailer[8], m_objects.size());
        PutBE64(&trailer[16], top);
        PutBE64(&trailer[24], tableOffset);
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }

private:
    static void PutBE64(uint8_t* p, uint64_t v) {
        for (int i = 7; i >= 0; --i) {
            p[i] = static_cast<uint8_t>(v);
            v >>= 8;
        }
    }
    std::vector<Bytes> m_objects;
};

}  // namespace plisttest
