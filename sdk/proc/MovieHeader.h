#pragma once

// The length fields of an MP4/MOV file's movie box (moov), found so that a muxer can keep them
// current in place while the file grows by fragments; and the step that gives a finished
// fragmented file a complete movie box.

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

// Gives the finished fragmented file at path a complete movie box, so that readers find every
// sample in one index as in a file that was never fragmented: a movie box built from the first one
// (its movie extends box left out; sample tables listing every sample of the fragments, one chunk
// per run of adjacent samples, pointing at the data where it lies; the lengths and the media
// edits' lengths set) is appended and flushed, and only then are the first movie box, every
// fragment box and the fragment index turned into free boxes, the movie box first. No sample data
// moves. A crash on the way leaves one movie box that indexes the samples. False, with the file as
// it was (a fragmented file) and why filled in, when the file does not have the expected layout or
// a write fails.
bool Unfragment(std::string const& path, std::string* why);

} // namespace MovieHeader
} // namespace Proc
} // namespace Tolbek
