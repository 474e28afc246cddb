/*
 * Overlays the mouse pointer, a soft highlight and click rings on the frames of a video capture
 * source. Read takes a frame, limits the writable area with ViewOf, maps global positions into
 * frame pixels and lets the Draw helpers write into the frame's own buffer. SetSettings stores the
 * settings and builds the highlight picture; StartCapture turns the stored settings into the flags
 * that Read obeys, so settings have to be set before the start to decide what is drawn. Mouse
 * presses reach Read through the listener, whose mutex covers the last press. The ring shapes and
 * the highlight colour are shared by the whole process.
 */
#include "Core/CaptureSource/VideoCaptureSourceWithCursor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>
#include <QMouseEvent>
#include <QString>

#include <boost/thread/locks.hpp>
#include <boost/throw_exception.hpp>

#include "Core/Interfaces/Keys.h"
#include "sdk/core/Statistics.h"

namespace Tolbek {
namespace Vistrel {

unsigned char const leftClickHighlightColor[4] = {0, 0, 255, 255};
unsigned char const rightClickHighlightColor[4] = {255, 0, 0, 255};
unsigned char const middleClickHighlightColor[4] = {0, 255, 0, 255};

namespace {

int const HALF_HIGHLIGHT = VideoCaptureSourceWithCursor::HIGHLIGHT_SIZE / 2;
// The ring's 250 milliseconds are divided evenly among these frames, and each frame adds 30 / 15 =
// 2 pixels of radius.
int const RING_FRAME_COUNT = 15;
int const RING_MAX_RADIUS = 30;
long long const RING_MILLISECONDS = 250;

// The process-wide highlight colour (B, G, R, A: "#9ABDDE" at alpha 200) and picture, both written
// by SetSettings on the thread that builds the graph; each overlay draws from its own copy.
boost::mutex highlightMutex;
unsigned char cursorHighlightColor[4] = {222, 189, 154, 200};
VideoCaptureSourceWithCursor::HighlightImage cursorHighlightImageData = {};
// False until the picture has been computed for the first time; it lets later calls with an
// invalid colour reuse the finished picture.
bool highlightReady = false;

// The part of a frame that may be written: the picture's width and height, cut to the buffer's
// row length and to the rows the buffer really holds.
struct FrameView
{
    // Stays null when nothing may be written, so callers test it before they draw.
    std::uint8_t* data = nullptr;
    long long rowBytes = 0;
    int width = 0;
    int height = 0;

    // Checks no bounds: x and y must already be clipped to width and height.
    std::uint8_t* Pixel(int x, int y) const { return data + y * rowBytes + static_cast<long long>(x) * 4; }
};

// Works out how many rows can be written without leaving the buffer. Any missing or non-positive
// dimension, or a buffer too small for one row, gives a view with null data.
FrameView ViewOf(Tolbek::Proc::IDataVideo const& frame)
{
    FrameView view;
    Tolbek::Blob const blob = frame.GetData();
    int const rowLength = frame.GetRowLength();
    int const width = std::min(frame.GetWidth(), rowLength);
    int height = std::min(frame.GetHeight(), frame.GetRowCount());
    if (!blob.Data() || rowLength <= 0 || width <= 0 || height <= 0)
        return view;
    long long const rowBytes = static_cast<long long>(rowLength) * 4;
    long long const lastRowBytes = static_cast<long long>(width) * 4;
    long long const size = static_cast<long long>(blob.Size());
    // The last row needs only its visible pixels, not the padding after them. With width 100 and
    // row length 104, rows are 416 bytes apart and the last takes 400, so a buffer of 1232 bytes
    // holds 1 + (1232 - 400) / 416 = 3 rows, where a plain 1232 / 416 would give 2.
    long long const rowsInBuffer = size < lastRowBytes ? 0 : 1 + (size - lastRowBytes) / rowBytes;
    height = static_cast<int>(std::min<long long>(height, rowsInBuffer));
    if (height <= 0)
        return view;
    view.data = blob.Data();
    view.rowBytes = rowBytes;
    view.width = width;
    view.height = height;
    return view;
}

// Clamps before converting, because converting a float outside the byte range is undefined. Adding
// 0.5 rounds to nearest: 119.6 becomes 120, not 119.
std::uint8_t ToByte(float value)
{
    if (value <= 0.0f)
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(value + 0.5f);
}

// Source with straight alpha over an opaque destination. Captured pictures are opaque whatever
// their fourth byte holds (a grab handed out as the server wrote it leaves it as it was).
void BlendStraight(std::uint8_t* destination, std::uint8_t const* source)
{
    std::uint8_t const sourceAlpha = source[3];
    if (sourceAlpha == 0)
        return;
    if (sourceAlpha == 255) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        destination[3] = 255;
        return;
    }
    // Weighs source and destination by alpha: a source byte of 200 at alpha 51 over 100 gives 200
    // * 0.2 + 100 * 0.8 = 120.
    float const s = sourceAlpha / 255.0f;
    for (int c = 0; c < 3; ++c)
        destination[c] = ToByte(source[c] * s + destination[c] * (1.0f - s));
    destination[3] = 255;
}

// The pointer offset from the capturing rectangle's corner in frame pixels; halves go upwards.
int ToFramePixel(int offset, double scale)
{
    // Floor keeps the rounding even across zero, where a plain cast would cut towards it. A
    // pointer left of the rectangle at -3.4 becomes floor(-2.9) = -3, while a cast alone would
    // give -2.
    return static_cast<int>(std::floor(offset * scale + 0.5));
}

// Reads a switch from the cursor branch of the settings. A missing branch, a missing key or a
// value of another type counts as off; an integer counts as on when it is not zero. Each level is
// tested with ChildExists before it is indexed.
bool CursorSetting(Tolbek::Core::Property const& settings, std::string const& key)
{
    if (!settings.ChildExists(Keys::CURSOR))
        return false;
    Tolbek::Core::Property const& cursor = settings[Keys::CURSOR];
    if (!cursor.ChildExists(key))
        return false;
    Tolbek::Core::Property const& value = cursor[key];
    if (value.GetType() == Tolbek::PROPERTY_BOOL)
        return value.GetBool();
    if (value.GetType() == Tolbek::PROPERTY_INT64)
        return value.GetInt64() != 0;
    return false;
}

// An invalid QColor is the answer for "no colour given": FillCursorHighlightImage then keeps the
// colour it has. Text that Qt can't parse as a colour ends the same way.
QColor HighlightColorSetting(Tolbek::Core::Property const& settings)
{
    if (!settings.ChildExists(Keys::CURSOR) || !settings[Keys::CURSOR].ChildExists(Keys::HIGHLIGHT_CURSOR_COLOR))
        return QColor();
    Tolbek::Core::Property const& value = settings[Keys::CURSOR][Keys::HIGHLIGHT_CURSOR_COLOR];
    if (value.GetType() != Tolbek::PROPERTY_STRING)
        return QColor();
    return QColor(QString::fromStdString(value.GetString()));
}

void DrawHighlight(FrameView const& view, int cx, int cy, VideoCaptureSourceWithCursor::HighlightImage const& image)
{
    // Clips the 60 x 60 square to the frame before the loops, so that the loops need no test per
    // pixel. Picture pixel (30, 30) falls on the pointer. With cx = 10, x runs from 0 to 39 and
    // the first picture column read is 0 - 10 + 30 = 20. A pointer far outside leaves the start at
    // or past the end, and nothing is drawn.
    int const x0 = std::max(cx - HALF_HIGHLIGHT, 0);
    int const x1 = std::min(cx + HALF_HIGHLIGHT, view.width);
    int const y0 = std::max(cy - HALF_HIGHLIGHT, 0);
    int const y1 = std::min(cy + HALF_HIGHLIGHT, view.height);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t const* row = image.data() + (y - cy + HALF_HIGHLIGHT) * VideoCaptureSourceWithCursor::HIGHLIGHT_SIZE * 4;
        for (int x = x0; x < x1; ++x)
            BlendStraight(view.Pixel(x, y), row + (x - cx + HALF_HIGHLIGHT) * 4);
    }
}

void DrawCursor(FrameView const& view, QImage const& image, int left, int top)
{
    if (image.isNull())
        return;
    // BlendStraight expects four bytes per pixel with colours not multiplied by alpha. Other
    // formats, premultiplied ones included, have to be converted first or their edges would come
    // out too dark.
    QImage const straight =
        image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    int const width = straight.width();
    int const height = straight.height();
    if (left + width <= 0 || top + height <= 0 || left >= view.width || top >= view.height)
        return;
    // The visible part in the cursor image's own coordinates. A 16 pixel wide image at left = -5
    // is read from column 5 to 15 and lands on frame columns 0 to 10.
    int const i0 = std::max(-left, 0);
    int const i1 = std::min(width, view.width - left);
    int const j0 = std::max(-top, 0);
    int const j1 = std::min(height, view.height - top);
    for (int j = j0; j < j1; ++j) {
        std::uint8_t const* row = straight.constScanLine(j);
        for (int i = i0; i < i1; ++i)
            BlendStraight(view.Pixel(left + i, top + j), row + i * 4);
    }
}

// Sets the ring's pixels to the plain colour without blending and leaves the fourth byte as it is.
// Points are clipped one by one, so a ring around a press near or outside the edge shows just the
// part that falls in the frame.
void DrawRing(FrameView const& view, int cx, int cy, std::vector<QPoint> const& points, unsigned char const* color)
{
    for (QPoint const& point : points) {
        int const x = cx + point.x();
        int const y = cy + point.y();
        if (x < 0 || y < 0 || x >= view.width || y >= view.height)
            continue;
        std::uint8_t* pixel = view.Pixel(x, y);
        pixel[0] = color[0];
        pixel[1] = color[1];
        pixel[2] = color[2];
    }
}

std::vector<std::vector<QPoint>> MakeCircleCoordFrames()
{
    double const pi = std::acos(-1.0);
    std::vector<std::vector<QPoint>> frames;
    for (int i = 1; i <= RING_FRAME_COUNT; ++i) {
        double const radius = static_cast<double>(i) * RING_MAX_RADIUS / RING_FRAME_COUNT;
        std::vector<QPoint> points;
        // Leaves out the small radii: frame i = 3 has radius 6 and 6 / 30 = 0.2, while i = 4 has
        // radius 8 and 0.27. The empty frames are still added below, since Read uses the elapsed
        // time as an index into the list.
        if (radius / RING_MAX_RADIUS > 0.25) {
            for (int degree = 0; degree < 360; ++degree) {
                double const angle = degree * 2.0 * pi / 360.0;
                QPoint const point(static_cast<int>(std::lround(radius * std::cos(angle))),
                                   static_cast<int>(std::lround(radius * std::sin(angle))));
                // One degree steps hit the same pixel several times on small rings; each pixel is
                // kept once. The linear search is paid once per process, as the result is cached.
                if (std::find(points.begin(), points.end(), point) == points.end())
                    points.push_back(point);
            }
        }
        frames.push_back(points);
    }
    return frames;
}

} // namespace

// ---- listener

VideoCaptureSourceWithCursor::GlobalEventListener::GlobalEventListener(VideoCaptureSourceWithCursor* owner)
    : m_owner(owner), m_time(SteadyTime::Now()), m_color(nullptr)
{
}

// Replaces the previous press as a whole. Another button than the three sets the colour to null,
// which also ends a ring still being shown for an earlier press.
void VideoCaptureSourceWithCursor::GlobalEventListener::OnMousePressed(QMouseEvent* event)
{
    if (!event)
        return;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    switch (event->button()) {
    case Qt::LeftButton: m_color = leftClickHighlightColor; break;
    case Qt::RightButton: m_color = rightClickHighlightColor; break;
    case Qt::MiddleButton: m_color = middleClickHighlightColor; break;
    default: m_color = nullptr; break;
    }
    m_position = event->pos();
    m_time = SteadyTime::Now();
}

VideoCaptureSourceWithCursor::LastClickData VideoCaptureSourceWithCursor::GlobalEventListener::GetLastClickData() const
{
    // Copies all three fields under one lock, so that position, time and colour belong to the same
    // press. The colour points to a constant array and stays valid after the lock is released.
    boost::lock_guard<boost::mutex> lock(m_mutex);
    LastClickData data;
    data.position = m_position;
    data.time = m_time;
    data.color = m_color;
    return data;
}

// ---- overlay

VideoCaptureSourceWithCursor::VideoCaptureSourceWithCursor(boost::intrusive_ptr<IVideoCaptureSource> const& videoSource,
                                                           boost::intrusive_ptr<ICursorMovementCaptureSource> const& cursorSource)
    : m_videoSource(videoSource)
    , m_cursorSource(cursorSource)
    , m_screenScale(1.0)
    , m_settings(std::string())
    , m_flags(DRAW_CURSOR | DRAW_HIGHLIGHT | DRAW_CLICKS)
    , m_highlightImage()
{
    if (!m_videoSource || !m_cursorSource)
        BOOST_THROW_EXCEPTION(std::logic_error("VideoCaptureSourceWithCursor needs a video source and a cursor source"));
    m_eventListener.reset(new GlobalEventListener(this));
    // Builds the shared ring shapes now, so that the first click doesn't delay a frame.
    FillCircleCoordFrames();
}

VideoCaptureSourceWithCursor::~VideoCaptureSourceWithCursor() {}

long long VideoCaptureSourceWithCursor::GetDuration() const
{
    return m_videoSource->GetDuration();
}

long long VideoCaptureSourceWithCursor::GetPosition()
{
    return m_videoSource->GetPosition();
}

boost::intrusive_ptr<Tolbek::Proc::IData> VideoCaptureSourceWithCursor::ReadStream()
{
    return Read();
}

void VideoCaptureSourceWithCursor::RequestSeek(long long position, boost::intrusive_ptr<Tolbek::Proc::IStream> requester)
{
    m_videoSource->RequestSeek(position, requester);
}

void VideoCaptureSourceWithCursor::DoSeek()
{
    m_videoSource->DoSeek();
    m_cursorSource->DoSeek();
}

bool VideoCaptureSourceWithCursor::GetSeekResult()
{
    return m_videoSource->GetSeekResult() && m_cursorSource->GetSeekResult();
}

Tolbek::Core::Property VideoCaptureSourceWithCursor::GetStatistic() const
{
    Tolbek::Core::Property statistic = Tolbek::Core::GetRootItem();
    statistic.Add(Tolbek::Core::MakeStatistics("GetStatistic", 0, 0));
    return statistic;
}

// Returns the video source's frame after drawing into it in place. When the cursor is hidden, no
// cursor sample comes or the buffer can't be written, the frame is passed on undrawn rather than
// dropped.
boost::intrusive_ptr<Tolbek::Proc::IDataVideo> VideoCaptureSourceWithCursor::Read()
{
    if (!m_videoSource->IsCapturing())
        return boost::intrusive_ptr<Tolbek::Proc::IDataVideo>();
    boost::intrusive_ptr<Tolbek::Proc::IDataVideo> frame = m_videoSource->Read();
    if (!frame)
        return frame;
    // Loaded once, so that one frame is drawn with one set of flags even if StartCapture stores
    // new ones meanwhile.
    int const flags = m_flags.load();
    if (!(flags & DRAW_CURSOR))
        return frame;

    boost::intrusive_ptr<IDataCursorMovement> const sample = m_cursorSource->Read();
    if (!sample)
        return frame;
    ICursorManager::Cursor const cursor = m_cursorSource->GetCursorForNumber(sample->GetShape());

    FrameView const view = ViewOf(*frame);
    if (!view.data)
        return frame;
    QRect const rect = m_videoSource->GetCapturingRect();
    QPoint const pointer = sample->GetPosition();
    // Positions are global, so the rectangle's corner is taken off first. With the corner at (100,
    // 50), a pointer at (130, 70) lands on pixel (30, 20) at scale 1.
    int const cx = ToFramePixel(pointer.x() - rect.left(), m_screenScale);
    int const cy = ToFramePixel(pointer.y() - rect.top(), m_screenScale);

    if (flags & DRAW_HIGHLIGHT)
        DrawHighlight(view, cx, cy, m_highlightImage);
    // Shifts the image by its hot spot, so that the pixel that does the pointing, not the top left
    // corner, lies on the pointer position.
    DrawCursor(view, cursor.image, cx - cursor.hotSpot.x(), cy - cursor.hotSpot.y());

    if (flags & DRAW_CLICKS) {
        LastClickData const click = m_eventListener->GetLastClickData();
        if (click.color && click.time) {
            SteadyTime const now = m_clock ? m_clock() : SteadyTime::Now();
            long long const ms = (now - click.time).Milliseconds();
            if (ms >= 0 && ms <= RING_MILLISECONDS) {
                std::vector<std::vector<QPoint>> const& frames = FillCircleCoordFrames();
                // Maps the elapsed time to a ring frame: 125 ms gives 0.5 * 15 = 7.5, so index 7
                // with radius 16. At exactly 250 ms the index is 15, one past the last frame,
                // which the next test catches.
                std::size_t const index = static_cast<std::size_t>(static_cast<double>(ms) / RING_MILLISECONDS * RING_FRAME_COUNT);
                if (index < frames.size())
                    DrawRing(view, ToFramePixel(click.position.x() - rect.left(), m_screenScale),
                             ToFramePixel(click.position.y() - rect.top(), m_screenScale), frames[index], click.color);
            }
        }
    }
    return frame;
}

boost::intrusive_ptr<Tolbek::Conf::IFormatCodecVideo> VideoCaptureSourceWithCursor::GetFormatCodec() const
{
    return m_videoSource->GetFormatCodec();
}

QRect VideoCaptureSourceWithCursor::GetCapturingRect() const
{
    return m_videoSource->GetCapturingRect();
}

void VideoCaptureSourceWithCursor::StartCapture()
{
    int flags = 0;
    // A hidden cursor switches off highlight and clicks too, whatever their own settings say.
    if (!CursorSetting(m_settings, Keys::HIDE_CURSOR)) {
        flags = DRAW_CURSOR;
        if (CursorSetting(m_settings, Keys::HIGHLIGHT_CURSOR))
            flags |= DRAW_HIGHLIGHT;
        if (CursorSetting(m_settings, Keys::HIGHLIGHT_CLICKS))
            flags |= DRAW_CLICKS;
    }
    // Stored before the sources start, so that frames read from then on are drawn by the new
    // settings.
    m_flags = flags;
    m_videoSource->StartCapture();
    m_cursorSource->StartCapture();
}

void VideoCaptureSourceWithCursor::PauseCapture()
{
    PauseCaptureAt(SteadyTime::Now());
}

void VideoCaptureSourceWithCursor::ResumeCapture()
{
    ResumeCaptureAt(SteadyTime::Now());
}

// The video source is given the exact moment, while the cursor source is paused through its plain
// call.
void VideoCaptureSourceWithCursor::PauseCaptureAt(SteadyTime const& moment)
{
    m_videoSource->PauseCaptureAt(moment);
    m_cursorSource->PauseCapture();
}

void VideoCaptureSourceWithCursor::ResumeCaptureAt(SteadyTime const& moment)
{
    m_videoSource->ResumeCaptureAt(moment);
    m_cursorSource->ResumeCapture();
}

void VideoCaptureSourceWithCursor::StopCapture()
{
    m_videoSource->StopCapture();
    m_cursorSource->StopCapture();
}

bool VideoCaptureSourceWithCursor::IsCapturing() const
{
    return m_videoSource->IsCapturing() && m_cursorSource->IsCapturing();
}

SteadyTime VideoCaptureSourceWithCursor::GetCaptureStartTime() const
{
    return m_videoSource->GetCaptureStartTime();
}

void VideoCaptureSourceWithCursor::SetCaptureStartTime(SteadyTime const& startTime)
{
    m_videoSource->SetCaptureStartTime(startTime);
    // Both sources get the same start time, so that they measure from one origin.
    m_cursorSource->SetCaptureStartTime(startTime);
}

DeviceTypeId VideoCaptureSourceWithCursor::GetDeviceType() const
{
    return m_videoSource->GetDeviceType();
}

// Replaces the highlight picture at once, but the drawing flags change only at the next
// StartCapture. The picture and the stored settings have no lock, so don't call this while a Read
// is running.
void VideoCaptureSourceWithCursor::SetSettings(Tolbek::Core::Property const& settings)
{
    m_settings = settings;
    m_screenScale = 1.0;
    m_highlightImage = FillCursorHighlightImage(HighlightColorSetting(m_settings));
    m_videoSource->SetSettings(m_settings);
    m_cursorSource->SetSettings(m_settings);
}

double VideoCaptureSourceWithCursor::GetAverageNumReadsPerSecond() const
{
    return m_videoSource->GetAverageNumReadsPerSecond();
}

// An empty function brings back SteadyTime::Now in Read.
void VideoCaptureSourceWithCursor::SetClock(std::function<SteadyTime()> clock)
{
    m_clock = std::move(clock);
}

std::vector<std::vector<QPoint>> const& VideoCaptureSourceWithCursor::FillCircleCoordFrames()
{
    // The language initialises a local static once, even with several threads calling, and the
    // reference returned stays valid as the list is never changed.
    static std::vector<std::vector<QPoint>> const circleCoordFrames = MakeCircleCoordFrames();
    return circleCoordFrames;
}

VideoCaptureSourceWithCursor::HighlightImage VideoCaptureSourceWithCursor::FillCursorHighlightImage(QColor const& color)
{
    boost::lock_guard<boost::mutex> lock(highlightMutex);
    // Without a new colour the finished picture is reused. The first call goes on even with an
    // invalid colour, or the picture would stay all zero.
    if (highlightReady && !color.isValid())
        return cursorHighlightImageData;
    highlightReady = true;
    if (color.isValid()) {
        cursorHighlightColor[0] = static_cast<unsigned char>(color.blue());
        cursorHighlightColor[1] = static_cast<unsigned char>(color.green());
        cursorHighlightColor[2] = static_cast<unsigned char>(color.red());
    }
    double const alpha = cursorHighlightColor[3];
    for (int y = 0; y < HIGHLIGHT_SIZE; ++y) {
        for (int x = 0; x < HIGHLIGHT_SIZE; ++x) {
            double const dx = (x - HALF_HIGHLIGHT) / static_cast<double>(HALF_HIGHLIGHT);
            double const dy = (y - HALF_HIGHLIGHT) / static_cast<double>(HALF_HIGHLIGHT);
            // Distance from the centre as a share of the radius, capped at 1 because the corners
            // lie farther out and would make alpha negative.
            double const d = std::min(1.0, std::sqrt(dx * dx + dy * dy));
            // Alpha falls with the cube of the distance, so the middle stays strong and the rim
            // fades out: 200 at the centre, (1 - 0.125) * 200 = 175 halfway and 0 at the rim.
            std::uint8_t const a = static_cast<std::uint8_t>((1.0 - d * d * d) * alpha);
            std::uint8_t* pixel = cursorHighlightImageData.data() + (y * HIGHLIGHT_SIZE + x) * 4;
            pixel[0] = a ? cursorHighlightColor[0] : 0;
            pixel[1] = a ? cursorHighlightColor[1] : 0;
            pixel[2] = a ? cursorHighlightColor[2] : 0;
            pixel[3] = a;
        }
    }
    return cursorHighlightImageData;
}

} // namespace Vistrel
} // namespace Tolbek
