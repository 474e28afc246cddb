#pragma once

// The sound half of an FFmpeg pipeline: conversion of decoded sound to one layout, format and rate,
// and its regrouping into frames of the size an encoder takes.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

struct AVAudioFifo;
struct SwrContext;

namespace Tolbek {
namespace Proc {

// A step of a media pipeline that cannot go on (no memory, a conversion FFmpeg refuses).
class MediaPipelineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct AVFrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
typedef std::unique_ptr<AVFrame, AVFrameDeleter> AVFramePtr;

// An empty frame; throws MediaPipelineError when there is no memory.
AVFramePtr NewFrame();

// Sound of one form gathered from chunks of any size and handed on in frames of a chosen size.
class AudioFrameQueue
{
public:
    AudioFrameQueue(AVSampleFormat format, AVChannelLayout const& layout, int sampleRate);
    ~AudioFrameQueue();
    AudioFrameQueue(AudioFrameQueue const&) = delete;
    AudioFrameQueue& operator=(AudioFrameQueue const&) = delete;

    // Samples per channel queued.
    int Size() const;
    // Appends count samples per channel (planes as the format lays them out).
    void Write(uint8_t* const* planes, int count);
    // Appends count samples per channel of silence.
    void WriteSilence(int count);
    // Drops the first count samples per channel (all there are when fewer are queued).
    void Drop(int count);
    // The next count samples as a frame of the queue's form, with silence after what was queued.
    // The frame's pts is left for the caller.
    AVFramePtr Read(int count);

    AVSampleFormat Format() const { return m_format; }
    AVChannelLayout const& Layout() const { return m_layout; }
    int SampleRate() const { return m_sampleRate; }

private:
    AVSampleFormat m_format;
    AVChannelLayout m_layout;
    int m_sampleRate;
    AVAudioFifo* m_fifo = nullptr;
};

// Converts decoded sound to the form of a frame queue. Set up from the first input's form; an input
// whose layout is unspecified counts as the default layout of its channel count (a stereo file
// becomes mono by mixing both channels, and so on).
class AudioResampler
{
public:
    explicit AudioResampler(AudioFrameQueue& out);
    ~AudioResampler();
    AudioResampler(AudioResampler const&) = delete;
    AudioResampler& operator=(AudioResampler const&) = delete;

    // Sets the conversion up for input of that form now (else the first input does).
    void Prepare(AVChannelLayout const& layout, AVSampleFormat format, int sampleRate);
    // Converts a decoded frame into the queue.
    void Convert(AVFrame const& frame);
    // Converts count samples per channel of that form into the queue.
    void Convert(AVChannelLayout const& layout, AVSampleFormat format, int sampleRate, uint8_t const* const* planes,
                 int count);
    // Hands what the conversion still holds on to the queue (at the end of the sound).
    void Flush();
    // The delay of what the conversion holds, in microseconds.
    long long DelayMicroseconds() const;
    // The same delay in samples of the queue's rate (rounded up).
    long long DelaySamples() const;
    // Stretches or squeezes the sound that follows by delta samples of the queue's rate over the
    // next distance samples (0, 0 ends it). Nothing is done before the first input has set the
    // conversion up.
    void Compensate(int delta, int distance);

private:
    void Open(AVChannelLayout const& layout, AVSampleFormat format, int sampleRate);
    void Run(uint8_t const* const* planes, int count);

    AudioFrameQueue& m_out;
    SwrContext* m_context = nullptr;
    int m_inputRate = 0;
};

} // namespace Proc
} // namespace Tolbek
