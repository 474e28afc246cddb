#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QPoint>
#include <QSize>

#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>

#include "Core/CaptureSource/Cursor/CursorManager.h"
#include "Core/CaptureSource/Cursor/DataCursorMovement.h"
#include "Core/CaptureSource/ICursorMovementCaptureSource.h"
#include "Core/Base/SteadyTime.h"
#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Vistrel {

// The current system cursor as the window system hands it out, before it is numbered.
struct SystemCursor
{
    // The cursor's pixels in whatever format and row length the window system uses; it may hold
    // more pixels than the cursor has points (a picture for a scaled screen).
    QImage picture;
    // The cursor's size and hot spot in points.
    QSize size;
    QPoint hotSpot;
    // False while the cursor is hidden.
    bool visible = true;
};

// The cursor tracker: a capture source of device type MOUSE_MOVEMENT whose every Read samples the
// pointer position and the current cursor image, numbers the image in its shape registry and
// returns one sample. It has no thread: the cursor overlay reads it once per video frame.
class CursorMovementCaptureSource : public Tolbek::RefCounted<ICursorMovementCaptureSource>, private boost::noncopyable
{
public:
    // Fills the cursor record of the current cursor; false when there is none.
    typedef std::function<bool(SystemCursor&)> CursorReader;
    // The pointer position in global pixels.
    typedef std::function<QPoint()> PositionReader;

    // Reads the window system's cursor and pointer.
    CursorMovementCaptureSource();
    // Reads them through the given functions (an empty one stands for the window system's).
    CursorMovementCaptureSource(CursorReader cursorReader, PositionReader positionReader);
    ~CursorMovementCaptureSource() override;

    // Proc::IStream
    void Initialize(Tolbek::Core::Property const&) override {}
    long long GetDuration() const override { return 0; }
    // Microseconds since the capture start while capturing; 0 otherwise.
    long long GetPosition() override;
    boost::intrusive_ptr<Tolbek::Proc::IData> ReadStream() override;
    void RequestSeek(long long, boost::intrusive_ptr<Tolbek::Proc::IStream>) override {}
    void DoSeek() override {}
    bool GetSeekResult() override { return false; }
    Tolbek::Core::Property GetStatistic() const override;
    void Terminate() override {}
    bool IsTerminated() const override { return false; }

    // ICursorMovementCaptureSource
    boost::intrusive_ptr<IDataCursorMovement> Read() override;
    ICursorManager::Cursor GetCursorForNumber(int number) override;

    // ICaptureSource
    void StartCapture() override;
    void PauseCapture() override {}
    void ResumeCapture() override {}
    void StopCapture() override;
    bool IsCapturing() const override;
    SteadyTime GetCaptureStartTime() const override;
    void SetCaptureStartTime(SteadyTime const& startTime) override;
    DeviceTypeId GetDeviceType() const override { return MOUSE_MOVEMENT; }
    void SetSettings(Tolbek::Core::Property const& settings) override;

    // The current cursor: a 32-bit ARGB image (straight alpha) at the cursor's size in points and
    // its hot spot; a transparent image of that size while the cursor is hidden; a null image
    // with hot spot (0, 0) when there is no cursor at all.
    ICursorManager::Cursor GetCurrentCursorImage();

    // A cursor picture in any format and row length as straight-alpha 32-bit ARGB of the given
    // size (scaled when the picture's size differs); an owned copy, never sharing the picture's
    // pixels. A null picture gives a transparent image of that size; an empty size a null image.
    static QImage ConvertCursorPicture(QImage const& picture, QSize const& size);

private:
    mutable boost::mutex m_stateMutex;   // guards the start time, the flag and the settings
    SteadyTime m_captureStartTime;
    bool m_isCapturing;
    Tolbek::Core::Property m_settings;
    CursorManager m_cursorManager;

    CursorReader m_cursorReader;
    PositionReader m_positionReader;
    // The window system's cursor reader, made on the first read (on the reading thread).
    class WindowSystemCursor;
    std::unique_ptr<WindowSystemCursor> m_windowSystemCursor;
};

} // namespace Vistrel
} // namespace Tolbek
