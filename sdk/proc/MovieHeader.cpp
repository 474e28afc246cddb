#include "sdk/proc/MovieHeader.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Tolbek {
namespace Proc {
namespace MovieHeader {

namespace {

std::uint32_t Get32(std::uint8_t const* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint64_t Get64(std::uint8_t const* p) { return (std::uint64_t(Get32(p)) << 32) | Get32(p + 4); }

void Put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// One box inside a byte range: where it starts, its header's and its whole size.
struct Box {
    std::size_t start = 0;
    std::size_t header = 8;
    std::size_t size = 0;
    char type[5] = {};
    std::size_t Body() const { return start + header; }
    std::size_t End() const { return start + size; }
    bool Is(char const* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The boxes of data[begin, end); false when one does not fit.
bool Children(std::vector<std::uint8_t> const& data, std::size_t begin, std::size_t end, std::vector<Box>* boxes)
{
    boxes->clear();
    std::size_t pos = begin;
    while (pos < end) {
        if (end - pos < 8)
            return false;
        Box box;
        box.start = pos;
        std::uint64_t size = Get32(&data[pos]);
        std::memcpy(box.type, &data[pos + 4], 4);
        if (size == 1) {
            if (end - pos < 16)
                return false;
            size = Get64(&data[pos + 8]);
            box.header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < box.header || size > end - pos)
            return false;
        box.size = static_cast<std::size_t>(size);
        boxes->push_back(box);
        pos += box.size;
    }
    return true;
}

bool FindChild(std::vector<Box> const& boxes, char const* type, Box* found)
{
    for (Box const& b : boxes)
        if (b.Is(type)) {
            *found = b;
            return true;
        }
    return false;
}

// The duration (and the time scale before it, where scaleAt >= 0) of a full box whose version 0
// and 1 layouts put them at these offsets from the start of its body.
bool ReadField(std::vector<std::uint8_t> const& data, Box const& box, std::int64_t fileOffset, std::size_t at0,
               std::size_t at1, int scale0, int scale1, Field* field)
{
    if (box.size - box.header < 4)
        return false;
    const bool wide = data[box.Body()] == 1;
    const std::size_t at = wide ? at1 : at0;
    if (box.Body() + at + (wide ? 8 : 4) > box.End())
        return false;
    field->offset = fileOffset + static_cast<std::int64_t>(box.Body() + at);
    field->wide = wide;
    const int scaleAt = wide ? scale1 : scale0;
    if (scaleAt >= 0)
        field->timeScale = Get32(&data[box.Body() + static_cast<std::size_t>(scaleAt)]);
    return true;
}

} // namespace

bool Read(std::string const& path, std::int64_t* offset, std::vector<std::uint8_t>* moov)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool found = false;
    off_t pos = 0;
    for (int boxes = 0; boxes < 64 && !found; ++boxes) {
        std::uint8_t head[16];
        if (::pread(fd, head, sizeof head, pos) < 8)
            break;
        std::uint64_t size = Get32(head);
        if (size == 1)
            size = Get64(head + 8);
        if (size < 8)
            break;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            if (size > (64u << 20))
                break;
            moov->resize(static_cast<std::size_t>(size));
            found = ::pread(fd, moov->data(), moov->size(), pos) == static_cast<ssize_t>(moov->size());
            *offset = pos;
            break;
        }
        pos += static_cast<off_t>(size);
    }
    ::close(fd);
    return found;
}

bool AddFragmentsHeader(std::vector<std::uint8_t>& moov)
{
    constexpr std::size_t MEHD = 20;
    std::vector<Box> boxes;
    if (moov.size() < 8 || !Children(moov, 8, moov.size(), &boxes))
        return false;
    Box mvex, donor;
    bool haveDonor = false;
    if (!FindChild(boxes, "mvex", &mvex) || mvex.header != 8)
        return false;
    std::vector<Box> inside;
    if (!Children(moov, mvex.Body(), mvex.End(), &inside) || FindChild(inside, "mehd", &donor))
        return false;
    for (Box const& b : boxes)
        if ((b.Is("free") || b.Is("skip") || b.Is("udta")) && b.header == 8 && (b.size == MEHD || b.size >= MEHD + 8)) {
            donor = b;
            haveDonor = true;
            break;
        }
    if (!haveDonor)
        return false;

    std::vector<std::uint8_t> out(moov.begin(), moov.begin() + 8);
    out.reserve(moov.size());
    for (Box const& b : boxes) {
        if (b.start == donor.start) {
            const std::size_t left = b.size - MEHD;
            if (left > 0) {
                std::uint8_t head[8];
                Put32(head, static_cast<std::uint32_t>(left));
                std::memcpy(head + 4, "free", 4);
                out.insert(out.end(), head, head + 8);
                out.insert(out.end(), left - 8, 0);
            }
        } else if (b.start == mvex.start) {
            std::uint8_t head[8];
            Put32(head, static_cast<std::uint32_t>(b.size + MEHD));
            std::memcpy(head + 4, "mvex", 4);
            out.insert(out.end(), head, head + 8);
            std::uint8_t mehd[MEHD] = {};
            Put32(mehd, MEHD);
            std::memcpy(mehd + 4, "mehd", 4);
            mehd[8] = 1; // version 1: a 64-bit length, left 0 here
            out.insert(out.end(), mehd, mehd + MEHD);
            out.insert(out.end(), moov.begin() + static_cast<std::ptrdiff_t>(b.Body()),
                       moov.begin() + static_cast<std::ptrdiff_t>(b.End()));
        } else {
            out.insert(out.end(), moov.begin() + static_cast<std::ptrdiff_t>(b.start),
                       moov.begin() + static_cast<std::ptrdiff_t>(b.End()));
        }
    }
    if (out.size() != moov.size())
        return false;
    moov.swap(out);
    return true;
}

bool Find(std::vector<std::uint8_t> const& moov, std::int64_t offset, Layout* layout)
{
    *layout = Layout();
    std::vector<Box> boxes;
    if (moov.size() < 8 || std::memcmp(&moov[4], "moov", 4) != 0 || !Children(moov, 8, moov.size(), &boxes))
        return false;
    Box mvhd;
    if (!FindChild(boxes, "mvhd", &mvhd) || !ReadField(moov, mvhd, offset, 16, 24, 12, 20, &layout->movie))
        return false;
    const std::uint32_t movieScale = layout->movie.timeScale;
    Box mvex;
    if (FindChild(boxes, "mvex", &mvex)) {
        std::vector<Box> inside;
        Box mehd;
        if (Children(moov, mvex.Body(), mvex.End(), &inside) && FindChild(inside, "mehd", &mehd) &&
            ReadField(moov, mehd, offset, 4, 4, -1, -1, &layout->fragments))
            layout->fragments.timeScale = movieScale;
    }
    for (Box const& trak : boxes) {
        if (!trak.Is("trak"))
            continue;
        std::vector<Box> inTrak, inMdia;
        Box tkhd, mdia, mdhd;
        Track track;
        if (!Children(moov, trak.Body(), trak.End(), &inTrak) || !FindChild(inTrak, "tkhd", &tkhd) ||
            !ReadField(moov, tkhd, offset, 20, 28, -1, -1, &track.presentation) || !FindChild(inTrak, "mdia", &mdia) ||
            !Children(moov, mdia.Body(), mdia.End(), &inMdia) || !FindChild(inMdia, "mdhd", &mdhd) ||
            !ReadField(moov, mdhd, offset, 16, 24, 12, 20, &track.media))
            return false;
        track.presentation.timeScale = movieScale;
        layout->tracks.push_back(track);
    }
    return true;
}

} // namespace MovieHeader
} // namespace Proc
} // namespace Tolbek
