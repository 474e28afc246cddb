#pragma once

// Synthetic streams (a moving box in BGRA, a sine tone in S16) and a reader of finished files.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "sdk/proc/DataFF.h"
#include "sdk/proc/StreamBase.h"

namespace MediaTest {

using namespace Tolbek;

// The picture of frame n: a dark blue background with a red 64x64 box moving right by 8 pixels
// a frame and down by 4.
void DrawFrame(Proc::IDataVideo& frame, int n);
// B, G, R, A of pixel (x, y) of the picture of frame n at that size.
std::array<std::uint8_t, 4> ExpectedPixel(int width, int height, int n, int x, int y);

class SyntheticVideo : public Proc::VideoStreamBase<Proc::IStreamVideo> {
public:
    // frames pictures; the stamp of frame n is stamp(n) (default n / fps seconds); pacing true
    // sleeps until each frame's stamp is due. failAt >= 0 hands out a broken picture (row length
    // below the width) as frame failAt.
    SyntheticVideo(int width, int height, double fps, int frames, std::function<long long(int)> stamp = nullptr,
                   bool pacing = false, int failAt = -1);

    boost::intrusive_ptr<Proc::IDataVideo> Read() override;
    boost::intrusive_ptr<Conf::IFormatCodecVideo> GetFormatCodec() const override;

    int Delivered() const { return m_next; }

private:
    int m_width, m_height;
    double m_fps;
    int m_frames;
    std::function<long long(int)> m_stamp;
    bool m_pacing;
    int m_failAt;
    int m_next = 0;
    long long m_startNs = 0;
};

class SyntheticAudio : public Proc::AudioStreamBase<Proc::IStreamAudio> {
public:
    // seconds of a sine of frequency Hz (amplitude amplitude) in packets of packetSamples.
    SyntheticAudio(Conf::ChannelLayout layout, int rate, double seconds, double frequency = 440.0,
                   int packetSamples = 4410, int amplitude = 10000, bool pacing = false);

    boost::intrusive_ptr<Proc::IDataAudio> Read() override;
    boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() const override;

private:
    Conf::ChannelLayout m_layout;
    int m_rate;
    long long m_total;
    double m_frequency;
    int m_packet;
    int m_amplitude;
    bool m_pacing;
    long long m_done = 0;
    long long m_startNs = 0;
};

// The frequency (Hz) with the largest magnitude among 50..5000 Hz in 5 Hz steps (Goertzel).
double DominantFrequency(std::vector<float> const& samples, int rate);

// What a file holds, read back through libavformat and libavcodec.
struct FileInfo {
    bool opened = false;
    std::string error;
    std::string container;
    int streams = 0;

    std::string videoCodec;
    int width = 0, height = 0;
    int videoPackets = 0;
    int videoDecoded = 0;
    double videoFirst = 0, videoEnd = 0;   // seconds: first pts, last pts + its duration (a frame when unknown)
    bool videoExtradata = false;
    std::vector<double> videoStamps;       // seconds, in decoding order
    int rateNum = 0, rateDen = 0;          // the frame rate as libavformat reads it (r_frame_rate)
    std::vector<std::vector<std::uint8_t>> pictures; // the first frames as BGRA, width * 4 per row

    std::string audioCodec;
    int sampleRate = 0, channels = 0;
    bool audioExtradata = false;
    long long audioSamples = 0;            // decoded sample frames
    std::vector<float> audio;              // first channel, decoded
    double audioEnd = 0;                   // seconds: the last packet's pts + its duration

    // What libavformat and libavcodec reported as errors while reading and decoding the file (what
    // `ffmpeg -v error` would print).
    std::vector<std::string> errors;
};

// keepPictures: how many decoded pictures to keep.
FileInfo ReadFile(std::string const& path, int keepPictures = 0);

// Mean absolute difference of B, G and R between a decoded picture and the synthetic frame n.
double PictureDifference(std::vector<std::uint8_t> const& picture, int width, int height, int n);

std::string TempPath(std::string const& name);

// The lengths an MP4 file states in its movie box, in seconds, read from the file's bytes as a
// player reads them before it looks at any fragment: the movie's (mvhd), the fragmented movie's
// (mehd; -1 when there is none), and each track's presentation (tkhd) and media (mdhd) length.
struct StoredLengths {
    bool found = false;
    double movie = 0;
    double fragments = -1;
    std::vector<double> tracks, media;
};
StoredLengths ReadStoredLengths(std::string const& path);

// The top-level boxes of an MP4 file, in order ("ftyp", "moov", "moof", "mdat", ...); "!cut" ends
// the list when the last box is longer than the file.
std::vector<std::string> TopLevelBoxes(std::string const& path);

// One packet as libavformat reads it, in its stream's time base.
struct PacketRecord {
    long long pts = 0, dts = 0, duration = 0;
    bool key = false;
    int size = 0;
    std::uint32_t sum = 0; // of its bytes
};
// The packets of each stream, in the order read; empty when the file does not open.
std::vector<std::vector<PacketRecord>> ReadPackets(std::string const& path);

// The first video packet after a seek to seconds (backwards, as players seek): its presentation
// time in seconds and whether it is a keyframe. False when nothing is read.
bool VideoAfterSeek(std::string const& path, double seconds, double* time, bool* key);

// Each top-level box of an MP4 file: its type, where it starts and how long it is.
struct TopBox {
    std::string type;
    std::size_t start = 0, size = 0;
};
std::vector<TopBox> TopLevelBoxLayout(std::string const& path);

// Writes to target the fragmented form of a finished MP4 file at path: the free boxes that were its
// first movie box, its fragments and its fragment index get their types back, and what follows the
// last of them (the index that replaced them) is left off. False when path has no such boxes.
bool WriteFragmentedForm(std::string const& path, std::string const& target);

} // namespace MediaTest
