/*
 * Reads and edits the movie header (moov) of MP4 files at byte level. Read loads the box with its
 * file offset, Find turns those two into file positions of the length fields, and
 * AddFragmentsHeader makes room for a fragment length without changing the box's size. Unfragment
 * turns a fragmented file into a plain one in place: Build parses the old moov, gathers samples
 * from the fragments into one TrackIndex per track, computes lengths and produces a new moov.
 * Media data stays put, so sample offsets hold while Unfragment appends the new box and renames
 * the old ones to free.
 */
#include "sdk/proc/MovieHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace Tolbek {
namespace Proc {
namespace MovieHeader {

namespace {

// Box fields are big-endian whatever the machine's byte order: the bytes 00 00 01 02 give 258.
// Four bytes are read without a bounds check, so the caller must have tested the range.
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

void Put64(std::uint8_t* p, std::uint64_t v)
{
    Put32(p, static_cast<std::uint32_t>(v >> 32));
    Put32(p + 4, static_cast<std::uint32_t>(v));
}

// One box inside a byte range: where it starts, its header's and its whole size.
struct Box {
    std::size_t start = 0;
    // 8 covers the 32-bit size and the type; Children makes it 16 when a 64-bit size follows them.
    std::size_t header = 8;
    std::size_t size = 0;
    // The fifth byte stays 0, so the type can be handed on as a C string.
    char type[5] = {};
    std::size_t Body() const { return start + header; }
    std::size_t End() const { return start + size; }
    bool Is(char const* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The boxes of data[begin, end); false when one does not fit.
bool Children(std::vector<std::uint8_t> const& data, std::size_t begin, std::size_t end, std::vector<Box>* boxes)
{
    // Walks one level only; a caller goes deeper by calling again with a found box's Body() and
    // End(). Positions are indexes into data, not relative to begin. An empty range gives true and
    // no boxes; on false the boxes found so far stay in the list.
    boxes->clear();
    std::size_t pos = begin;
    while (pos < end) {
        if (end - pos < 8)
            return false;
        Box box;
        box.start = pos;
        std::uint64_t size = Get32(&data[pos]);
        std::memcpy(box.type, &data[pos + 4], 4);
        // A size field of 1 means the real size is in the 64 bits after the type, and 0 means the
        // box reaches to the end of the range.
        if (size == 1) {
            if (end - pos < 16)
                return false;
            size = Get64(&data[pos + 8]);
            box.header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        // A size below the header would let the walk stand still or step into the box's own
        // header. Comparing with the bytes left, while size is still 64 bits wide, keeps pos from
        // passing end and makes the narrowing below lossless.
        if (size < box.header || size > end - pos)
            return false;
        box.size = static_cast<std::size_t>(size);
        boxes->push_back(box);
        pos += box.size;
    }
    return true;
}

// The first match wins; *found is left as it was when there is none.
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
    // The version byte must exist before it can pick the layout. Example: a moov at file offset
    // 1000 with a version 0 mvhd starting at index 8 has its body at 16 and its length at 16 + 16
    // = 32, so the field's file offset becomes 1032.
    if (box.size - box.header < 4)
        return false;
    const bool wide = data[box.Body()] == 1;
    const std::size_t at = wide ? at1 : at0;
    // This also covers the time scale read below, because the offsets passed in place the scale
    // before the length.
    if (box.Body() + at + (wide ? 8 : 4) > box.End())
        return false;
    field->offset = fileOffset + static_cast<std::int64_t>(box.Body() + at);
    field->wide = wide;
    const int scaleAt = wide ? scale1 : scale0;
    // Boxes without a scale of their own pass -1, and Find fills in the movie's scale for them.
    if (scaleAt >= 0)
        field->timeScale = Get32(&data[box.Body() + static_cast<std::size_t>(scaleAt)]);
    return true;
}

} // namespace

// Hops from one top-level header to the next and loads only the moov, header included, so that
// index 0 of the vector corresponds to *offset in the file. False when the file cannot be opened,
// no moov is reached or it cannot be read in full.
bool Read(std::string const& path, std::int64_t* offset, std::vector<std::uint8_t>* moov)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool found = false;
    off_t pos = 0;
    // At most 64 boxes are looked at, which bounds the scan on a file with a long row of small
    // boxes before the moov.
    for (int boxes = 0; boxes < 64 && !found; ++boxes) {
        std::uint8_t head[16];
        if (::pread(fd, head, sizeof head, pos) < 8)
            break;
        std::uint64_t size = Get32(head);
        if (size == 1)
            size = Get64(head + 8);
        // A size below 8 cannot advance past a header. It also covers 0, the box that runs to the
        // end of the file, after which no other box can come.
        if (size < 8)
            break;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            // Tested before the resize, so a size field above 64 MiB never leads to an allocation.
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

// Puts an empty mehd box into mvex and takes its 20 bytes from a free, skip or udta box beside it.
// The total size is unchanged, so the result can take the old moov's place without moving anything
// after it. The vector is replaced only on success; false also when a mehd is already there.
bool AddFragmentsHeader(std::vector<std::uint8_t>& moov)
{
    // 8 bytes of header, 4 of version and flags, 8 of length.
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
    // The donor must vanish exactly or leave at least 8 bytes, since the remainder needs a header
    // of its own: 20 and 28 will do, 24 will not. The donor's content is given up, that of a udta
    // box too.
    for (Box const& b : boxes)
        if ((b.Is("free") || b.Is("skip") || b.Is("udta")) && b.header == 8 && (b.size == MEHD || b.size >= MEHD + 8)) {
            donor = b;
            haveDonor = true;
            break;
        }
    if (!haveDonor)
        return false;

    // The moov's own header is copied unchanged because its size stays the same.
    std::vector<std::uint8_t> out(moov.begin(), moov.begin() + 8);
    out.reserve(moov.size());
    for (Box const& b : boxes) {
        // A donor of 100 bytes becomes a free box of 80 filled with zeros, while mvex grows by 20.
        // Boxes lying between the two shift by 20 bytes, so positions obtained from Find earlier
        // no longer hold.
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
            // mvex is written anew with the larger size, then the mehd, then its old children.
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

// The offset must be the one Read gave for this moov; the positions in the layout are absolute
// file positions. On false the layout may be partly filled, so it counts only when the result is
// true.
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
    // The fragment length is optional: without a readable mehd the field keeps its defaults and
    // the search still succeeds. mehd has no scale of its own and counts in the movie's units.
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
        // The conditions run left to right, each using the box found before it. One track without
        // a readable tkhd or mdhd fails the whole call, so a true result covers each trak box.
        if (!Children(moov, trak.Body(), trak.End(), &inTrak) || !FindChild(inTrak, "tkhd", &tkhd) ||
            !ReadField(moov, tkhd, offset, 20, 28, -1, -1, &track.presentation) || !FindChild(inTrak, "mdia", &mdia) ||
            !Children(moov, mdia.Body(), mdia.End(), &inMdia) || !FindChild(inMdia, "mdhd", &mdhd) ||
            !ReadField(moov, mdhd, offset, 16, 24, 12, 20, &track.media))
            return false;
        // tkhd states its length in the movie's units, whereas mdhd has its own time scale, which
        // ReadField has already stored.
        track.presentation.timeScale = movieScale;
        layout->tracks.push_back(track);
    }
    return true;
}

namespace {

// Byte output of the boxes being built.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t b[4];
    Put32(b, v);
    out.insert(out.end(), b, b + 4);
}

void Append64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    std::uint8_t b[8];
    Put64(b, v);
    out.insert(out.end(), b, b + 8);
}

// Starts a box (a full box when version >= 0); EndBox fills in its size.
std::size_t BeginBox(std::vector<std::uint8_t>& out, char const* type, int version = -1, std::uint32_t flags = 0)
{
    // The size is written as 0 and the box's index returned, since the content's length is not
    // known yet. EndBox needs that same index, also when other boxes were opened and closed in
    // between. Version 1 with flags 7 is stored as 0x01000007.
    const std::size_t at = out.size();
    Append32(out, 0);
    out.insert(out.end(), type, type + 4);
    if (version >= 0)
        Append32(out, (static_cast<std::uint32_t>(version) << 24) | (flags & 0xffffff));
    return at;
}

bool EndBox(std::vector<std::uint8_t>& out, std::size_t at)
{
    // The header written by BeginBox has only a 32-bit size, so a larger box is refused and its
    // size field stays 0.
    const std::size_t size = out.size() - at;
    if (size > std::numeric_limits<std::uint32_t>::max())
        return false;
    Put32(&out[at], static_cast<std::uint32_t>(size));
    return true;
}

void AppendBox(std::vector<std::uint8_t>& out, std::vector<std::uint8_t> const& data, Box const& box)
{
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(box.start), data.begin() + static_cast<std::ptrdiff_t>(box.End()));
}

// Rounds a * b / c up, for non-negative values.
std::int64_t ScaleUp(std::int64_t a, std::uint32_t b, std::uint32_t c)
{
    // The product is taken in 128 bits, as a 64-bit time multiplied by a 32-bit scale can exceed
    // 64 bits. Rounding up keeps a length from ending before its last sample: 1001 units at 30000
    // per second in a movie scale of 1000 are 33.4, given as 34.
    if (a <= 0 || c == 0)
        return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::int64_t>((product + c - 1) / c);
}

// One sample as gathered from a fragment. The offset is absolute in the file; duration and
// composition offset are in the track's units; the description is a number counted from 1, as stsc
// stores it.
struct Sample {
    std::int64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    std::int64_t compositionOffset = 0;
    std::uint32_t description = 1;
    bool sync = true;
};

struct Edit {
    std::int64_t duration = 0;  // in the movie's units
    std::int64_t mediaTime = 0; // in the track's units; -1: an empty edit
    // Copied through unchanged; the default is 1.0 as a 16.16 number.
    std::uint32_t rate = 0x10000;
};

// All that is known of one track. ReadTracks fills the first part, ReadFragment adds samples in
// file order, and SetLengths derives the lengths that Rebuild writes.
struct TrackIndex {
    // From the movie box: the defaults of the fragments (trex) and the track's clock (mdhd).
    std::uint32_t defaultDescription = 1, defaultDuration = 0, defaultSize = 0, defaultFlags = 0;
    // Set once a trex box was read for the track; ReadFragment rejects fragments of a track
    // without one.
    bool haveDefaults = false;
    std::uint32_t timeScale = 0;
    // From the fragments.
    std::vector<Sample> samples;
    // Once samples exist, nextDts equals firstDts plus the sum of their durations. ReadFragment
    // keeps this true by stretching or shortening a sample when a fragment's stated time differs.
    bool started = false;
    std::int64_t firstDts = 0;
    std::int64_t nextDts = 0;
    // What the new movie box states.
    std::int64_t mediaLength = 0;        // mdhd
    std::int64_t presentationLength = 0; // tkhd
    std::vector<Edit> edits;
    // Tells a track with an edit list from one without, even when the list is empty.
    bool hasEdits = false;
};

std::uint32_t TrackId(std::vector<std::uint8_t> const& data, Box const& tkhd)
{
    // The id follows the two times, which take 8 bytes in version 0 and 16 in version 1, after 4
    // bytes of version and flags. A box too short for it gives 0.
    const std::size_t at = tkhd.Body() + (data[tkhd.Body()] == 1 ? 20 : 12);
    return at + 4 <= tkhd.End() ? Get32(&data[at]) : 0;
}

// The samples of one fragment (moof, its bytes, lying at moofStart in the file) added to their tracks.
bool ReadFragment(std::vector<std::uint8_t> const& moof, std::int64_t moofStart, std::map<std::uint32_t, TrackIndex>& tracks,
                  std::string* why)
{
    std::vector<Box> boxes;
    const std::size_t header = Get32(&moof[0]) == 1 ? 16 : 8;
    if (!Children(moof, header, moof.size(), &boxes)) {
        *why = "a fragment does not parse";
        return false;
    }
    // Where the previous track fragment's data ended; a later one without a stated base starts
    // there.
    std::int64_t previousEnd = moofStart;
    bool firstTraf = true;
    for (Box const& traf : boxes) {
        if (!traf.Is("traf"))
            continue;
        std::vector<Box> inTraf;
        Box tfhd;
        if (!Children(moof, traf.Body(), traf.End(), &inTraf) || !FindChild(inTraf, "tfhd", &tfhd) || tfhd.size - tfhd.header < 8) {
            *why = "a track fragment has no header";
            return false;
        }
        std::size_t p = tfhd.Body();
        const std::uint32_t flags = Get32(&moof[p]) & 0xffffff;
        const std::uint32_t id = Get32(&moof[p + 4]);
        p += 8;
        // Fragments may leave out values that only the movie box supplies, so a track must have
        // been announced there together with its defaults.
        auto it = tracks.find(id);
        if (it == tracks.end() || !it->second.haveDefaults) {
            *why = "a fragment of an unknown track " + std::to_string(id);
            return false;
        }
        TrackIndex& track = it->second;
        // Takes the next optional header field and moves p on; at the end of the box it returns
        // false and leaves *v alone.
        auto take = [&](int bytes, std::uint64_t* v) {
            if (p + static_cast<std::size_t>(bytes) > tfhd.End())
                return false;
            *v = bytes == 8 ? Get64(&moof[p]) : Get32(&moof[p]);
            p += static_cast<std::size_t>(bytes);
            return true;
        };
        std::uint64_t base = firstTraf ? static_cast<std::uint64_t>(moofStart) : static_cast<std::uint64_t>(previousEnd);
        std::uint64_t description = track.defaultDescription, duration = track.defaultDuration, size = track.defaultSize,
                      sampleFlags = track.defaultFlags;
        // This flag puts the base at the moof's start for later track fragments too. An explicit
        // base, read next, overrides it.
        if (flags & 0x20000)
            base = static_cast<std::uint64_t>(moofStart);
        // The optional fields lie in the order tested here, and each take moves p, so reordering
        // the conditions would read one field as another. A field that is absent keeps the track's
        // default.
        if (((flags & 0x1) && !take(8, &base)) || ((flags & 0x2) && !take(4, &description)) || ((flags & 0x8) && !take(4, &duration)) ||
            ((flags & 0x10) && !take(4, &size)) || ((flags & 0x20) && !take(4, &sampleFlags))) {
            *why = "a track fragment header is cut";
            return false;
        }
        Box tfdt;
        if (FindChild(inTraf, "tfdt", &tfdt) && tfdt.size - tfdt.header >= 8) {
            const bool wide = moof[tfdt.Body()] == 1;
            if (wide && tfdt.size - tfdt.header < 12) {
                *why = "a decoding time is cut";
                return false;
            }
            const auto decodeTime = static_cast<std::int64_t>(wide ? Get64(&moof[tfdt.Body() + 4]) : Get32(&moof[tfdt.Body() + 4]));
            if (!track.started) {
                track.started = true;
                // The first stated time sets the origin. It need not be 0, and SetLengths later
                // subtracts it from the edits.
                track.firstDts = track.nextDts = decodeTime;
            } else if (decodeTime != track.nextDts) {
                // A gap (or an overlap) between fragments: the sample before it lasts until the next.
                if (track.samples.empty()) {
                    track.firstDts = track.nextDts = decodeTime;
                } else {
                    // Sample tables hold durations only and cannot express a gap, so the last
                    // sample absorbs the difference. With a duration of 1000, nextDts 5000 and a
                    // stated time of 5200 it becomes 1200; at 4900 it becomes 900; at 3900 it
                    // would be -100, which is refused.
                    Sample& last = track.samples.back();
                    const std::int64_t lasting = static_cast<std::int64_t>(last.duration) + decodeTime - track.nextDts;
                    if (lasting < 0 || lasting > std::numeric_limits<std::uint32_t>::max()) {
                        *why = "fragments of track " + std::to_string(id) + " overlap";
                        return false;
                    }
                    last.duration = static_cast<std::uint32_t>(lasting);
                    track.nextDts = decodeTime;
                }
            }
        }
        // Without a tfdt the samples simply go on from nextDts, which is 0 for a track that has
        // not started.
        track.started = true;
        std::int64_t dataEnd = static_cast<std::int64_t>(base);
        for (Box const& trun : inTraf) {
            if (!trun.Is("trun"))
                continue;
            if (trun.size - trun.header < 8) {
                *why = "a track run is cut";
                return false;
            }
            std::size_t q = trun.Body();
            const int version = moof[q];
            const std::uint32_t runFlags = Get32(&moof[q]) & 0xffffff;
            const std::uint32_t count = Get32(&moof[q + 4]);
            q += 8;
            // A run without an offset of its own follows the data of the run before it.
            std::int64_t at = dataEnd;
            std::uint32_t firstFlags = 0;
            const bool haveFirstFlags = runFlags & 0x4;
            const std::size_t fixed = ((runFlags & 0x1) ? 4u : 0u) + (haveFirstFlags ? 4u : 0u);
            const std::size_t each = 4u * static_cast<std::size_t>(__builtin_popcount(runFlags & 0xf00));
            // The whole run is checked at once, so the reads in the loop need no tests. Run flags
            // of 0x305 mean 8 bytes ahead of the samples (data offset, first flags) and 8 per
            // sample (duration, size): ten samples need 88 bytes after the count.
            if (q + fixed + each * count > trun.End()) {
                *why = "a track run is cut";
                return false;
            }
            if (runFlags & 0x1) {
                // The data offset is signed, so data may also lie before the base.
                at = static_cast<std::int64_t>(base) + static_cast<std::int32_t>(Get32(&moof[q]));
                q += 4;
            }
            if (haveFirstFlags) {
                firstFlags = Get32(&moof[q]);
                q += 4;
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                Sample s;
                s.offset = at;
                s.description = static_cast<std::uint32_t>(description);
                s.duration = static_cast<std::uint32_t>(duration);
                s.size = static_cast<std::uint32_t>(size);
                std::uint32_t f = static_cast<std::uint32_t>(sampleFlags);
                if (runFlags & 0x100) {
                    s.duration = Get32(&moof[q]);
                    q += 4;
                }
                if (runFlags & 0x200) {
                    s.size = Get32(&moof[q]);
                    q += 4;
                }
                if (runFlags & 0x400) {
                    f = Get32(&moof[q]);
                    // A sample's own flags come first, then the special flags of the run's first
                    // sample, then the default. This allows a run whose first sample is a sync
                    // sample while the rest use a common default.
                    q += 4;
                } else if (i == 0 && haveFirstFlags) {
                    f = firstFlags;
                }
                if (runFlags & 0x800) {
                    const std::uint32_t c = Get32(&moof[q]);
                    // Version 0 offsets are unsigned, later ones signed: 0xFFFFFFF0 is 4294967280
                    // in version 0 and -16 in version 1.
                    s.compositionOffset = version == 0 ? static_cast<std::int64_t>(c) : static_cast<std::int64_t>(static_cast<std::int32_t>(c));
                    q += 4;
                }
                // Not a sync sample, or one that depends on others: not where decoding may start.
                s.sync = (f & 0x01010000) == 0;
                track.samples.push_back(s);
                at += s.size;
                track.nextDts += s.duration;
            }
            dataEnd = at;
        }
        previousEnd = dataEnd;
        firstTraf = false;
    }
    return true;
}

// The edit list of a track (elst).
bool ReadEdits(std::vector<std::uint8_t> const& data, Box const& elst, std::vector<Edit>* edits)
{
    if (elst.size - elst.header < 8)
        return false;
    const bool wide = data[elst.Body()] == 1;
    const std::uint32_t count = Get32(&data[elst.Body() + 4]);
    // An entry holds duration, media time and rate: 4 + 4 + 4 bytes, or 8 + 8 + 4 in version 1.
    const std::size_t each = wide ? 20 : 12;
    std::size_t p = elst.Body() + 8;
    if (p + each * count > elst.End())
        return false;
    for (std::uint32_t i = 0; i < count; ++i, p += each) {
        Edit e;
        if (wide) {
            e.duration = static_cast<std::int64_t>(Get64(&data[p]));
            e.mediaTime = static_cast<std::int64_t>(Get64(&data[p + 8]));
            e.rate = Get32(&data[p + 16]);
        } else {
            e.duration = Get32(&data[p]);
            // The signed cast turns 0xFFFFFFFF into -1, the mark of an empty edit, instead of a
            // huge media time.
            e.mediaTime = static_cast<std::int32_t>(Get32(&data[p + 4]));
            e.rate = Get32(&data[p + 8]);
        }
        edits->push_back(e);
    }
    return true;
}

// An mvhd, tkhd or mdhd long enough for its times, time scale or track id, and length.
bool HasLength(std::vector<std::uint8_t> const& data, Box const& box)
{
    // The longest layout decides for all three boxes: in tkhd the length ends at byte 24 in
    // version 0 and at byte 36 in version 1. AppendWithLength relies on this test having passed
    // and checks nothing itself.
    return box.size - box.header >= 4 && box.size - box.header >= (data[box.Body()] == 1 ? 36u : 24u);
}

bool Fits32(std::int64_t v) { return v >= 0 && v <= std::numeric_limits<std::uint32_t>::max(); }

// mvhd, tkhd or mdhd with its length set; a version 0 box whose length does not fit in 32 bits
// becomes a version 1 box.
void AppendWithLength(std::vector<std::uint8_t>& out, std::vector<std::uint8_t> const& data, Box const& box, std::int64_t length)
{
    const bool trackHeader = box.Is("tkhd");
    const std::size_t body = box.Body();
    // So the length lies at body + 12 + before in version 0 (mvhd and mdhd 16, tkhd 20) and at
    // body + 20 + before in version 1 (24 and 28).
    const std::size_t before = trackHeader ? 8 : 4; // after the two times: the track id and a reserved word, or the time scale
    if (data[body] == 1) {
        const std::size_t at = out.size();
        AppendBox(out, data, box);
        Put64(&out[at + box.header + 20 + before], static_cast<std::uint64_t>(length));
        return;
    }
    if (Fits32(length)) {
        const std::size_t at = out.size();
        AppendBox(out, data, box);
        Put32(&out[at + box.header + 12 + before], static_cast<std::uint32_t>(length));
        return;
    }
    // Both times and the length grow from 4 to 8 bytes, which makes the box 12 bytes longer. The
    // flags are kept, and whatever follows the old length, at body + 16 + before, is copied as it
    // is.
    const std::size_t start = BeginBox(out, box.type, 1, Get32(&data[body]));
    Append64(out, Get32(&data[body + 4]));
    Append64(out, Get32(&data[body + 8]));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(body + 12), data.begin() + static_cast<std::ptrdiff_t>(body + 12 + before));
    Append64(out, static_cast<std::uint64_t>(length));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(body + 16 + before), data.begin() + static_cast<std::ptrdiff_t>(box.End()));
    EndBox(out, start);
}

// The runs of samples with the same value, as the sample tables count them: (count, value).
template <typename Value>
std::vector<std::pair<std::uint32_t, std::int64_t>> Runs(std::vector<Sample> const& samples, Value value)
{
    // Order is kept and only neighbours are merged: durations 1000, 1000, 1001, 1000 give (2,
    // 1000), (1, 1001), (1, 1000).
    std::vector<std::pair<std::uint32_t, std::int64_t>> runs;
    for (Sample const& s : samples) {
        if (!runs.empty() && runs.back().second == value(s))
            ++runs.back().first;
        else
            runs.emplace_back(1, value(s));
    }
    return runs;
}

// The sample tables of a track after its sample descriptions and the other boxes of its stbl.
bool AppendSampleTable(std::vector<std::uint8_t>& out, std::vector<std::uint8_t> const& data, Box const& stbl, TrackIndex const& track)
{
    // Writes the copied stsd first, because chunks refer to its entries, then the tables made from
    // track.samples, then the remaining old boxes. A track without samples gets tables with a
    // count of 0. On false, out holds an unfinished box and must be thrown away.
    std::vector<Box> inStbl;
    if (!Children(data, stbl.Body(), stbl.End(), &inStbl))
        return false;
    Box stsd;
    if (!FindChild(inStbl, "stsd", &stsd))
        return false;
    std::vector<Sample> const& samples = track.samples;
    const std::size_t start = BeginBox(out, "stbl");
    AppendBox(out, data, stsd);

    std::size_t at = BeginBox(out, "stts", 0);
    const auto durations = Runs(samples, [](Sample const& s) { return static_cast<std::int64_t>(s.duration); });
    Append32(out, static_cast<std::uint32_t>(durations.size()));
    for (auto const& r : durations) {
        Append32(out, r.first);
        Append32(out, static_cast<std::uint32_t>(r.second));
    }
    EndBox(out, at);

    // One pass decides which optional tables are needed and in what form. Composition offsets must
    // fit in a signed 32-bit number, so a version 0 offset of 2^31 or more ends the build.
    bool anyOffset = false, negative = false, allSync = true, sameSize = !samples.empty();
    for (Sample const& s : samples) {
        anyOffset = anyOffset || s.compositionOffset != 0;
        negative = negative || s.compositionOffset < 0;
        allSync = allSync && s.sync;
        sameSize = sameSize && s.size == samples.front().size;
        if (s.compositionOffset < std::numeric_limits<std::int32_t>::min() || s.compositionOffset > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    // Without a ctts box the offsets count as 0, so it is left out then. Version 1 is used only
    // for negative values, as version 0 stores them unsigned.
    if (anyOffset) {
        at = BeginBox(out, "ctts", negative ? 1 : 0);
        const auto offsets = Runs(samples, [](Sample const& s) { return s.compositionOffset; });
        Append32(out, static_cast<std::uint32_t>(offsets.size()));
        for (auto const& o : offsets) {
            Append32(out, o.first);
            Append32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(o.second)));
        }
        EndBox(out, at);
    }
    // No stss box means that decoding may start at any sample, so the list is written only when
    // some sample does not allow it. Sample numbers count from 1.
    if (!allSync) {
        at = BeginBox(out, "stss", 0);
        std::vector<std::uint32_t> syncs;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].sync)
                syncs.push_back(static_cast<std::uint32_t>(i + 1));
        Append32(out, static_cast<std::uint32_t>(syncs.size()));
        for (std::uint32_t n : syncs)
            Append32(out, n);
        EndBox(out, at);
    }

    // One chunk per run of samples that follow each other in the file.
    struct Chunk {
        std::int64_t offset;
        std::int64_t end;
        std::uint32_t samples;
        std::uint32_t description;
    };
    std::vector<Chunk> chunks;
    for (Sample const& s : samples) {
        // A sample joins the chunk only if it starts at the very byte where the chunk ends and has
        // the same description. Samples at 100 (50 bytes), 150 (30) and 400 (20) give a chunk of
        // two samples from 100 to 180 and one of a single sample at 400.
        if (!chunks.empty() && chunks.back().end == s.offset && chunks.back().description == s.description) {
            chunks.back().end += s.size;
            ++chunks.back().samples;
        } else {
            chunks.push_back(Chunk{s.offset, s.offset + s.size, 1, s.description});
        }
    }
    at = BeginBox(out, "stsc", 0);
    std::vector<std::size_t> firsts; // chunks where the samples per chunk or the description change
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (i == 0 || chunks[i].samples != chunks[i - 1].samples || chunks[i].description != chunks[i - 1].description)
            firsts.push_back(i);
    Append32(out, static_cast<std::uint32_t>(firsts.size()));
    // An entry holds until the next one's first chunk, so only changes are listed. Chunks with 2,
    // 2 and 1 samples give the entries (1, 2, description) and (3, 1, description).
    for (std::size_t i : firsts) {
        Append32(out, static_cast<std::uint32_t>(i + 1));
        Append32(out, chunks[i].samples);
        Append32(out, chunks[i].description);
    }
    EndBox(out, at);

    at = BeginBox(out, "stsz", 0);
    // A common size is stated once and the list is left out; a size of 0 here announces a list
    // with one entry per sample.
    Append32(out, sameSize ? samples.front().size : 0);
    Append32(out, static_cast<std::uint32_t>(samples.size()));
    if (!sameSize)
        for (Sample const& s : samples)
            Append32(out, s.size);
    EndBox(out, at);

    const bool wide = !chunks.empty() && chunks.back().offset > std::numeric_limits<std::uint32_t>::max();
    at = BeginBox(out, wide ? "co64" : "stco", 0);
    Append32(out, static_cast<std::uint32_t>(chunks.size()));
    for (Chunk const& c : chunks) {
        if (wide)
            Append64(out, static_cast<std::uint64_t>(c.offset));
        else
            Append32(out, static_cast<std::uint32_t>(c.offset));
    }
    EndBox(out, at);

    // What else the table holds (sample groups and the like) stays; the tables rebuilt here and
    // those that list samples of the fragmented form go.
    static char const* const rebuilt[] = {"stsd", "stts", "ctts", "stss", "stsc", "stsz", "stz2", "stco", "co64", "sdtp", "stps", "cslg"};
    for (Box const& b : inStbl) {
        if (std::none_of(std::begin(rebuilt), std::end(rebuilt), [&b](char const* t) { return b.Is(t); }))
            AppendBox(out, data, b);
    }
    return EndBox(out, start);
}

// What stays the same through the recursion of Rebuild: the old box, the gathered tracks and the
// length for mvhd. The references must outlive the call.
struct BuildContext {
    std::vector<std::uint8_t> const& moov;
    std::map<std::uint32_t, TrackIndex>& tracks;
    std::int64_t movieLength = 0;
};

// The new movie box's part for box (of the old movie box), appended to out.
bool Rebuild(BuildContext& c, Box const& box, TrackIndex* track, std::vector<std::uint8_t>& out)
{
    // Containers on the way to the sample tables are opened and rebuilt child by child, the boxes
    // with lengths, edits or samples are written anew, and the rest is copied. The track is null
    // until a trak is entered and is then passed down. On false, out is incomplete.
    std::vector<std::uint8_t> const& data = c.moov;
    // Leaving out mvex is what makes the file a plain one: its presence tells readers to expect
    // fragments.
    if (box.Is("mvex"))
        return true;
    if (box.Is("moov") || box.Is("trak") || box.Is("mdia") || box.Is("minf") || box.Is("edts")) {
        std::vector<Box> inside;
        if (!Children(data, box.Body(), box.End(), &inside))
            return false;
        if (box.Is("trak")) {
            Box tkhd;
            if (!FindChild(inside, "tkhd", &tkhd))
                return false;
            auto it = c.tracks.find(TrackId(data, tkhd));
            if (it == c.tracks.end())
                return false;
            track = &it->second;
        }
        const std::size_t start = BeginBox(out, box.type);
        for (Box const& b : inside)
            if (!Rebuild(c, b, track, out))
                return false;
        return EndBox(out, start);
    }
    if (box.Is("mvhd")) {
        AppendWithLength(out, data, box, c.movieLength);
        return true;
    }
    if (track && box.Is("tkhd")) {
        AppendWithLength(out, data, box, track->presentationLength);
        return true;
    }
    if (track && box.Is("mdhd")) {
        AppendWithLength(out, data, box, track->mediaLength);
        return true;
    }
    if (track && box.Is("elst")) {
        // One version applies to the whole list, so a single value too large for 32 bits widens
        // each entry. An empty edit's media time of -1 needs no widening, since the narrow form is
        // signed.
        bool wide = data[box.Body()] == 1;
        for (Edit const& e : track->edits)
            wide = wide || !Fits32(e.duration) || e.mediaTime > std::numeric_limits<std::int32_t>::max();
        const std::size_t start = BeginBox(out, "elst", wide ? 1 : 0, Get32(&data[box.Body()]));
        Append32(out, static_cast<std::uint32_t>(track->edits.size()));
        for (Edit const& e : track->edits) {
            if (wide) {
                Append64(out, static_cast<std::uint64_t>(e.duration));
                Append64(out, static_cast<std::uint64_t>(e.mediaTime));
            } else {
                Append32(out, static_cast<std::uint32_t>(e.duration));
                Append32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(e.mediaTime)));
            }
            Append32(out, e.rate);
        }
        return EndBox(out, start);
    }
    if (track && box.Is("stbl"))
        return AppendSampleTable(out, data, box, *track);
    AppendBox(out, data, box);
    return true;
}

// What the old movie box says of each track: the fragments' defaults, the clock, the edits.
bool ReadTracks(std::vector<std::uint8_t> const& moov, std::uint32_t* movieScale, std::map<std::uint32_t, TrackIndex>* tracks)
{
    // Assumes an 8-byte moov header, which Build tests beforehand. The tracks must be read before
    // the trex boxes, as those are matched by track id.
    std::vector<Box> boxes;
    Box mvhd, mvex;
    if (!Children(moov, 8, moov.size(), &boxes) || !FindChild(boxes, "mvhd", &mvhd) || !FindChild(boxes, "mvex", &mvex) ||
        !HasLength(moov, mvhd))
        return false;
    *movieScale = Get32(&moov[mvhd.Body() + (moov[mvhd.Body()] == 1 ? 20 : 12)]);
    for (Box const& trak : boxes) {
        if (!trak.Is("trak"))
            continue;
        std::vector<Box> inTrak, inMdia, inEdts;
        Box tkhd, mdia, mdhd, edts, elst;
        if (!Children(moov, trak.Body(), trak.End(), &inTrak) || !FindChild(inTrak, "tkhd", &tkhd) || !FindChild(inTrak, "mdia", &mdia) ||
            !Children(moov, mdia.Body(), mdia.End(), &inMdia) || !FindChild(inMdia, "mdhd", &mdhd) || !HasLength(moov, mdhd) ||
            !HasLength(moov, tkhd))
            return false;
        const std::uint32_t id = TrackId(moov, tkhd);
        // Fragments name their track by id alone, so a repeated id would make their samples
        // ambiguous.
        if (tracks->count(id))
            return false;
        TrackIndex& track = (*tracks)[id];
        track.timeScale = Get32(&moov[mdhd.Body() + (moov[mdhd.Body()] == 1 ? 20 : 12)]);
        // SetLengths divides by this scale through ScaleUp, which would give 0 for each length.
        if (track.timeScale == 0)
            return false;
        if (FindChild(inTrak, "edts", &edts)) {
            if (!Children(moov, edts.Body(), edts.End(), &inEdts))
                return false;
            if (FindChild(inEdts, "elst", &elst)) {
                if (!ReadEdits(moov, elst, &track.edits))
                    return false;
                track.hasEdits = true;
            }
        }
    }
    std::vector<Box> inMvex;
    if (!Children(moov, mvex.Body(), mvex.End(), &inMvex))
        return false;
    for (Box const& trex : inMvex) {
        // 4 bytes of version and flags and five 32-bit values. A shorter trex is passed over,
        // which leaves haveDefaults false, so a fragment of that track is then refused.
        if (!trex.Is("trex") || trex.size - trex.header < 24)
            continue;
        const std::size_t p = trex.Body() + 4;
        auto it = tracks->find(Get32(&moov[p]));
        if (it == tracks->end())
            return false;
        it->second.defaultDescription = Get32(&moov[p + 4]);
        it->second.defaultDuration = Get32(&moov[p + 8]);
        it->second.defaultSize = Get32(&moov[p + 12]);
        it->second.defaultFlags = Get32(&moov[p + 16]);
        it->second.haveDefaults = true;
    }
    return true;
}

// The lengths of a track once its samples are known; false when its first sample lies before the
// start of its media edit, which the movie box could not say.
bool SetLengths(TrackIndex& track, std::uint32_t movieScale)
{
    // Adds to mediaLength, so this may run only once per track and only after the last fragment,
    // because a fragment can still change the duration of the sample before it.
    for (Sample const& s : track.samples)
        track.mediaLength += s.duration;
    // The sample tables start at 0; the fragments at the first decoding time.
    const std::int64_t shift = track.firstDts;
    std::int64_t presented = 0;
    for (Edit& e : track.edits) {
        if (e.mediaTime >= 0) {
            // With a first decoding time of 9000, an edit at 9000 moves to 0 and one at 12000 to
            // 3000, while one at 0 would need -9000 and fails. Empty edits (-1) are not shifted.
            e.mediaTime -= shift;
            if (e.mediaTime < 0)
                return false;
            // A duration of 0 leaves the edit open, so it gets the rest of the media: 180000 units
            // at 90000 per second from media time 0 become 2000 at a movie scale of 1000.
            if (e.duration == 0)
                e.duration = ScaleUp(track.mediaLength - e.mediaTime, movieScale, track.timeScale);
        }
        presented += e.duration;
    }
    // Edits decide how long the track is shown, pauses from empty edits included; without a list
    // the whole media length counts.
    track.presentationLength = track.hasEdits ? presented : ScaleUp(track.mediaLength, movieScale, track.timeScale);
    return true;
}

// A box at the top level of the file; unlike Box, its positions are 64-bit file offsets, since the
// box may be too large to load.
struct TopBox {
    std::int64_t start = 0;
    std::int64_t header = 8;
    std::int64_t size = 0;
    char type[5] = {};
    bool Is(char const* t) const { return std::memcmp(type, t, 4) == 0; }
};

bool ReadAt(int fd, std::int64_t at, std::size_t size, std::vector<std::uint8_t>* out)
{
    // pread may deliver less than asked for or be interrupted, so it is repeated until the size is
    // reached; the end of the file before that is a failure. The offset is passed each time, so
    // the descriptor's own position plays no part.
    out->resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out->data() + done, size - done, static_cast<off_t>(at) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAt(int fd, std::int64_t at, std::uint8_t const* data, std::size_t size, std::string* why)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(at) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as a failure, as repeating it might never end. When this returns
        // false, part of the data may already be in the file, which the undo in Unfragment allows
        // for.
        if (n <= 0) {
            *why = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Sync(int fd, std::string* why)
{
    // Waits until the data written so far is on the disk; Unfragment uses it to keep its steps in
    // order across a crash.
    if (::fdatasync(fd) == 0)
        return true;
    *why = std::strerror(errno);
    return false;
}

// The new movie box for the file open as fd, of size fileSize, and the boxes it replaces (the old
// movie box first).
struct Retired {
    std::int64_t start;
    char type[4];
};

bool Build(int fd, std::int64_t fileSize, std::vector<std::uint8_t>* out, std::vector<Retired>* retired, std::string* why)
{
    // Only reads the file, so a failure here leaves it untouched. First come all top-level boxes,
    // then the moov, then the fragments in file order, and last the lengths and the new box, which
    // need all samples.
    std::vector<TopBox> top;
    for (std::int64_t pos = 0; pos < fileSize;) {
        std::vector<std::uint8_t> head;
        if (fileSize - pos < 8 || !ReadAt(fd, pos, fileSize - pos >= 16 ? 16 : 8, &head)) {
            *why = "the file ends inside a box header";
            return false;
        }
        TopBox box;
        box.start = pos;
        std::memcpy(box.type, &head[4], 4);
        std::uint64_t size = Get32(&head[0]);
        if (size == 1) {
            if (head.size() < 16) {
                *why = "the file ends inside a box header";
                return false;
            }
            size = Get64(&head[8]);
            box.header = 16;
        } else if (size == 0) {
            size = static_cast<std::uint64_t>(fileSize - pos);
        }
        // The sizes must chain exactly to the end of the file: a header that is too small or a box
        // that goes too far ends the work.
        if (size < static_cast<std::uint64_t>(box.header) || size > static_cast<std::uint64_t>(fileSize - pos)) {
            *why = "a box runs past the end of the file";
            return false;
        }
        box.size = static_cast<std::int64_t>(size);
        top.push_back(box);
        pos += box.size;
    }
    TopBox const* moovBox = nullptr;
    int fragments = 0;
    for (TopBox const& b : top) {
        if (b.Is("moov")) {
            if (moovBox) {
                *why = "the file has two movie boxes";
                return false;
            }
            // The pointer stays valid because top no longer grows after the loop above.
            moovBox = &b;
        } else if (b.Is("moof")) {
            // Only the types named below may stand beside moov and moof; a file with a sidx or
            // styp box, for instance, is refused before anything is written.
            ++fragments;
        } else if (!b.Is("ftyp") && !b.Is("mdat") && !b.Is("mfra") && !b.Is("free") && !b.Is("skip")) {
            *why = std::string("the file has a box of an unexpected type ") + b.type;
            return false;
        }
    }
    if (!moovBox || fragments == 0) {
        *why = moovBox ? "the file holds no fragments" : "the file has no movie box";
        return false;
    }
    for (TopBox const& b : top)
        if ((b.Is("moof") || b.Is("mfra")) && b.start < moovBox->start) {
            *why = "a fragment comes before the movie box";
            return false;
        }
    // ReadTracks and the box rebuilt below both take the children to start at byte 8.
    if (moovBox->header != 8 || moovBox->size > (64 << 20)) {
        *why = "the movie box is too large";
        return false;
    }
    std::vector<std::uint8_t> moov;
    std::uint32_t movieScale = 0;
    std::map<std::uint32_t, TrackIndex> tracks;
    if (!ReadAt(fd, moovBox->start, static_cast<std::size_t>(moovBox->size), &moov) || !ReadTracks(moov, &movieScale, &tracks) ||
        movieScale == 0) {
        *why = "the movie box is not understood";
        return false;
    }
    // The moov goes first, then moof and mfra boxes in file order. Unfragment depends on this, as
    // it treats entries 0 and 1 specially and walks the rest backwards.
    retired->assign(1, Retired{moovBox->start, {'m', 'o', 'o', 'v'}});
    std::vector<std::pair<std::int64_t, std::int64_t>> data; // the bodies of the media data boxes
    for (TopBox const& b : top) {
        if (b.Is("mdat"))
            data.emplace_back(b.start + b.header, b.start + b.size);
        if (!b.Is("moof") && !b.Is("mfra"))
            continue;
        Retired r{b.start, {}};
        std::memcpy(r.type, b.type, 4);
        retired->push_back(r);
        if (!b.Is("moof"))
            continue;
        std::vector<std::uint8_t> moof;
        if (b.size > (64 << 20) || !ReadAt(fd, b.start, static_cast<std::size_t>(b.size), &moof)) {
            *why = "a fragment cannot be read";
            return false;
        }
        if (!ReadFragment(moof, b.start, tracks, why))
            return false;
    }
    // Every sample must lie in the media data.
    for (auto const& t : tracks)
        for (Sample const& s : t.second.samples) {
            // The bodies are sorted, as they were collected in file order. The largest second
            // value makes a body starting exactly at the sample compare lower, so the one before
            // the result is the last that starts at or before the sample. With bodies 100 to 500
            // and 600 to 900, a sample of 300 bytes at 600 fits, while one at 550 is checked
            // against 500 and fails.
            auto it = std::upper_bound(data.begin(), data.end(), std::make_pair(s.offset, std::numeric_limits<std::int64_t>::max()));
            if (it == data.begin() || std::prev(it)->second < s.offset + s.size) {
                *why = "a sample lies outside the media data";
                return false;
            }
        }
    BuildContext context{moov, tracks};
    for (auto& t : tracks) {
        if (!SetLengths(t.second, movieScale)) {
            *why = "a track's first sample lies before its edit";
            return false;
        }
        // The movie lasts as long as its longest track; this must be complete before Rebuild
        // writes mvhd.
        context.movieLength = std::max(context.movieLength, t.second.presentationLength);
    }
    Box whole;
    whole.start = 0;
    whole.size = moov.size();
    std::memcpy(whole.type, "moov", 4);
    out->clear();
    out->reserve(moov.size() + 64 * 1024);
    if (!Rebuild(context, whole, nullptr, *out)) {
        *why = "the movie box is not understood";
        return false;
    }
    return true;
}

} // namespace

// Returns true once the file is a plain one on the disk. On false, why says what failed. The file
// needs room for a second movie box at its end, and nothing but 4-byte type fields changes in the
// old part.
bool Unfragment(std::string const& path, std::string* why)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat file;
    std::vector<std::uint8_t> moov;
    std::vector<Retired> retired;
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        *why = "not a regular file";
        ::close(fd);
        return false;
    }
    const std::int64_t end = file.st_size;
    if (!Build(fd, end, &moov, &retired, why)) {
        ::close(fd);
        return false;
    }

    // The new movie box is on the disk before any old box is retired. Readers take the first movie
    // box and stop at a fragment that comes before any, so the fragment index and the fragments go
    // from the last to the second first (a reader then finds a shorter fragmented file), and the
    // first fragment and the old movie box, which lie side by side, go in one write.
    struct Change {
        // One overwrite together with the bytes needed to undo it. The position is 4 past a box's
        // start, so the size field stays and the renamed box still leads to its neighbour. With
        // sync set, the changes up to this one are flushed before the next begins.
        std::int64_t at;
        std::vector<std::uint8_t> now, before;
        bool sync;
    };
    std::vector<Change> changes;
    auto retire = [](Retired const& r) {
        Change c{r.start + 4, {'f', 'r', 'e', 'e'}, std::vector<std::uint8_t>(r.type, r.type + 4), false};
        return c;
    };
    // Runs from the last entry down to index 2; with four entries it retires 3 and then 2. A
    // single flush after the last of them puts the whole group on the disk before the first
    // fragment and the old moov are touched.
    for (std::size_t i = retired.size(); i-- > 2;)
        changes.push_back(retire(retired[i]));
    if (!changes.empty())
        changes.back().sync = true;
    Retired const& movie = retired[0];
    Retired const& first = retired[1];
    Change both{movie.start + 4, {}, {}, true};
    // From the moov's type field to the end of the next retired box's type field. A moov of 1000
    // bytes at 100 with a fragment right after it at 1100 gives 1100 + 8 - 104 = 1004 bytes.
    const std::int64_t span = first.start + 8 - both.at;
    // The single write rewrites everything between the two types with the bytes just read, so it
    // is limited to 1 MiB; the comparisons confirm that both types are where Build found them.
    // Otherwise the two are renamed separately, the fragment first.
    if (span > 8 && span <= (1 << 20) && ReadAt(fd, both.at, static_cast<std::size_t>(span), &both.before) &&
        std::memcmp(both.before.data(), movie.type, 4) == 0 && std::memcmp(&both.before[both.before.size() - 4], first.type, 4) == 0) {
        both.now = both.before;
        std::memcpy(both.now.data(), "free", 4);
        std::memcpy(&both.now[both.now.size() - 4], "free", 4);
        changes.push_back(both);
    } else {
        changes.push_back(retire(first));
        changes.push_back(retire(movie));
        changes.back().sync = true;
    }

    std::size_t touched = 0; // changes made (or maybe made)
    // The new box goes behind the old end of the file, and no rename starts unless it was written
    // and flushed.
    bool done = WriteAt(fd, end, moov.data(), moov.size(), why) && Sync(fd, why);
    while (done && touched < changes.size()) {
        // Counted before the write, so that a change that failed halfway is undone as well.
        Change const& c = changes[touched++];
        done = WriteAt(fd, c.at, c.now.data(), c.now.size(), why) && (!c.sync || Sync(fd, why));
    }
    if (!done) {
        // Back to the fragmented file it was: the old types back, the new movie box cut off.
        std::string ignored;
        // Undone in reverse order, so the old moov gets its type back before the later fragments
        // do. Errors are ignored here to keep the first cause in why.
        while (touched > 0) {
            Change const& c = changes[--touched];
            WriteAt(fd, c.at, c.before.data(), c.before.size(), &ignored);
        }
        // Cutting at the old size removes whatever part of the new box was written. A failure is
        // added to the first message, since the file then keeps extra bytes at its end.
        if (::ftruncate(fd, static_cast<off_t>(end)) != 0)
            *why += std::string("; the appended index cannot be cut off: ") + std::strerror(errno);
    }
    ::close(fd);
    return done;
}

} // namespace MovieHeader
} // namespace Proc
} // namespace Tolbek
