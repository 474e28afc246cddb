#pragma once

// The length fields of an MP4/MOV file's movie box (moov), found so that a muxer can keep them
// current in place while the file grows by fragments.

#include <cstdint>
#include <string>
#include <vector>

namespace Tolbek {
namespace Proc {
namespace MovieHeader {

// Where one length field lies in the file and how wide it is.
struct Field {
    std::int64_t offset = -1;   // -1: the file has no such field
    bool wide = false;          // 64 bits (version 1 boxes), else 32
    std::uint32_t timeScale = 0;// units per second of the value
};

struct Track {
    Field presentation;         // tkhd: in the movie's units
    Field media;                // mdhd: in the track's own units
};

struct Layout {
    Field movie;                // mvhd
    Field fragments;            // mehd in mvex (the length of the whole movie, fragments included)
    std::vector<Track> tracks;  // in the order of the trak boxes
};

// The first movie box of the file at path: its bytes and its offset. False when there is none
// (or it cannot be read).
bool Read(std::string const& path, std::int64_t* offset, std::vector<std::uint8_t>* moov);

// Gives the movie extends box (mvex) a header with the length (mehd, version 1, length 0) and keeps
// the movie box the same size by taking the room from its user data (udta: the writing library's
// name) or a free box, which becomes a free box of what is left. False, and moov unchanged, when
// there is no mvex, it has its mehd already, or there is no room.
bool AddFragmentsHeader(std::vector<std::uint8_t>& moov);

// The length fields of a movie box whose bytes are moov, lying at offset in the file. False when
// the box does not parse.
bool Find(std::vector<std::uint8_t> const& moov, std::int64_t offset, Layout* layout);

} // namespace MovieHeader
} // namespace Proc
} // namespace Tolbek
