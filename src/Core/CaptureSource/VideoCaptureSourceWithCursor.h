#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QColor>
#include <QPoint>
#include <QRect>

#include <boost/intrusive_ptr.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>

#include "Core/CaptureSource/ICaptureSource.h"
#include "Core/CaptureSource/ICursorMovementCaptureSource.h"
#include "Core/Base/SteadyTime.h"
#include "Platforms/MacOS/Utils/GlobalEventListener.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

class QMouseEvent;

namespace Tolbek {
namespace Vistrel {

// Ring colours of the three mouse buttons, bytes B, G, R, A.
extern unsigned char const leftClickHighlightColor[4];    // red
extern unsigned char const rightClickHighlightColor[4];   // blue
extern unsigned char const middleClickHighlightColor[4];  // green

// A video capture source over a screen source and a cursor tracker that draws into every frame,
// in this order: a soft round highlight under the pointer, the cursor, and for a quarter of a
// second after each mouse press a ring growing around the press position in the button's colour.
// Every drawing is clipped to the frame: nothing is written outside the picture's width and height
// or beyond its buffer. Colours are blended with straight (not premultiplied) alpha.
class VideoCaptureSourceWithCursor : public Tolbek::RefCounted<IVideoCaptureSource>, private boost::noncopyable
{
public:
    // The highlight picture: 60 x 60 pixels of B, G, R, A, straight alpha, rows top to bottom.
    enum { HIGHLIGHT_SIZE = 60 };
    typedef std::array<std::uint8_t, HIGHLIGHT_SIZE * HIGHLIGHT_SIZE * 4> HighlightImage;

    // The last mouse press.
    struct LastClickData
    {
        QPoint position;                  // global pixels
        SteadyTime time;
        unsigned char const* color;       // one of the three button colours; null for no press
    };

    // Hears global mouse presses and keeps the last one.
    class GlobalEventListener : public Tolbek::Utils::GlobalEventListener
    {
    public:
        explicit GlobalEventListener(VideoCaptureSourceWithCursor* owner);
        void OnMousePressed(QMouseEvent* event) override;
        LastClickData GetLastClickData() const;

    private:
        VideoCaptureSourceWithCursor* m_owner;
        QPoint m_position;
        SteadyTime m_time;
        unsigned char const* m_color;
        mutable boost::mutex m_mutex;
    };

    VideoCaptureSourceWithCursor(boost::intrusive_ptr<IVideoCaptureSource> const& videoSource,
                                 boost::intrusive_ptr<ICursorMovementCaptureSource> const& cursorSource);
    ~VideoCaptureSourceWithCursor() override;

    // Proc::IStream
    void Initialize(Tolbek::Core::Property const&) override {}
    long long GetDuration() const override;
    long long GetPosition() override;
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override;
    void RequestSeek(long long position, boost::intrusive_ptr<Tolbek::Proc::IStream> requester) override;
    void DoSeek() override;
    bool GetSeekResult() override;
    Tolbek::Core::Property GetStatistic() const override;
    void Terminate() override {}
    bool IsTerminated() const override { return false; }

    // Proc::IStreamVideo: the video source's next frame with the drawings in it; null when the
    // video source is not capturing or has no more frames.
    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> Read() override;
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodecVideo> GetFormatCodec() const override;

    // IVideoCaptureSource
    QRect GetCapturingRect() const override;

    // ICaptureSource
    void StartCapture() override;
    void PauseCapture() override;
    void ResumeCapture() override;
    void PauseCaptureAt(SteadyTime const& moment) override;
    void ResumeCaptureAt(SteadyTime const& moment) override;
    void StopCapture() override;
    bool IsCapturing() const override;
    SteadyTime GetCaptureStartTime() const override;
    void SetCaptureStartTime(SteadyTime const& startTime) override;
    DeviceTypeId GetDeviceType() const override;
    void SetSettings(Tolbek::Core::Property const& settings) override;
    double GetAverageNumReadsPerSecond() const override;

    GlobalEventListener& GetEventListener() { return *m_eventListener; }
    // Replaces the clock that times the click rings (tests).
    void SetClock(std::function<SteadyTime()> clock);

    // The highlight picture the overlay draws (after the last SetSettings).
    HighlightImage const& GetHighlightImage() const { return m_highlightImage; }
    // The offsets from the centre of the 15 ring frames: frames 0 to 2 are empty, frames 3 to 14
    // rings of radius 8, 10, ..., 30. Computed once for the process.
    static std::vector<std::vector<QPoint>> const& FillCircleCoordFrames();

private:
    enum Flags { DRAW_CURSOR = 2, DRAW_HIGHLIGHT = 4, DRAW_CLICKS = 8 };

    // Fills the process-wide highlight picture with the colour (an invalid colour keeps the last
    // one, the default at first) and returns a copy of it.
    static HighlightImage FillCursorHighlightImage(QColor const& color);

    boost::intrusive_ptr<IVideoCaptureSource> m_videoSource;
    boost::intrusive_ptr<ICursorMovementCaptureSource> m_cursorSource;
    double m_screenScale;
    Tolbek::Core::Property m_settings;
    std::atomic<int> m_flags;
    std::unique_ptr<GlobalEventListener> m_eventListener;
    HighlightImage m_highlightImage;
    std::function<SteadyTime()> m_clock;
};

} // namespace Vistrel
} // namespace Tolbek
