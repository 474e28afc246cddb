/*
 * Samples the pointer and the system cursor on request and turns each reading into a numbered,
 * time-stamped record. Read takes the position, has GetCurrentCursorImage fetch the cursor and
 * bring it to one pixel format and size, and then registers that image; equal cursors share a
 * number only if they arrive there as equal images. StartCapture sets the origin that the time
 * stamps count from, and a Read while not capturing still gives a sample, stamped 0. The settings
 * matter only for the frame interval stored as the sample's duration.
 */
#include "Core/CaptureSource/Cursor/CursorMovementCaptureSource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <boost/thread/locks.hpp>

#include "Core/Interfaces/Keys.h"
#include "Utils/CommonUtils.h"
#include "host/x11/Cursor.h"
#include "sdk/core/Statistics.h"

namespace Tolbek {
namespace Vistrel {

namespace {

Tolbek::Core::Property DefaultSettings()
{
    Tolbek::Core::Property root(Keys::ROOT_ID);
    root.Add(Tolbek::Core::Property(Keys::GENERAL)).Add(Tolbek::Core::Property(Keys::PROJECT_PATH, "/tmp/"));
    // The chained Add puts the rate under the video node, where FrameIntervalMilliseconds looks it
    // up; 25.0 gives 40 ms until SetSettings replaces the tree.
    root.Add(Tolbek::Core::Property(Keys::VIDEO)).Add(Tolbek::Core::Property(Keys::FRAME_RATE, 25.0));
    return root;
}

// The frame interval in whole milliseconds for "video"/"frame_rate"; 0 when the rate is missing or
// not above 0.
long long FrameIntervalMilliseconds(Tolbek::Core::Property const& settings)
{
    if (!settings.ChildExists(Keys::VIDEO) || !settings[Keys::VIDEO].ChildExists(Keys::FRAME_RATE))
        return 0;
    Tolbek::Core::Property const& rate = settings[Keys::VIDEO][Keys::FRAME_RATE];
    // A rate held as another type, such as a string, gives 0 and never reaches GetDouble.
    if (rate.GetType() != Tolbek::PROPERTY_DOUBLE && rate.GetType() != Tolbek::PROPERTY_INT64)
        return 0;
    double const framesPerSecond = rate.GetDouble();
    // The negated test also catches NaN, which "framesPerSecond <= 0.0" would let through to the
    // division.
    if (!(framesPerSecond > 0.0))
        return 0;
    // The cast drops the fraction: 30.0 gives 33, and a rate above 1000 gives 0.
    return static_cast<long long>(1000.0 / framesPerSecond);
}

} // namespace

// The X server's cursor through XFixes: its own connection, opened on the thread that reads first.
class CursorMovementCaptureSource::WindowSystemCursor
{
public:
    bool Read(SystemCursor& out)
    {
        if (!m_reader)
            m_reader.reset(new host::x11::CursorReader());
        host::x11::CursorImage image;
        // A failed read leaves m_last as it was, so the next good read with the same serial and
        // size can still reuse it.
        if (!m_reader->Current(&image) || image.width <= 0 || image.height <= 0)
            return false;
        // The reader hands out the same serial while the cursor stays the same: keep the picture
        // made from it, so an unchanged cursor costs no conversion and compares at once.
        if (!m_haveLast || image.serial != m_lastSerial || image.width != m_last.size.width() ||
            image.height != m_last.size.height()) {
            // A picture whose alpha bytes are all zero counts as a hidden cursor; a single pixel
            // with some alpha makes it visible.
            bool visible = false;
            for (std::uint32_t pixel : image.argb) {
                if (pixel >> 24) {
                    visible = true;
                    break;
                }
            }
            // 0xAARRGGBB words with straight alpha are QImage's ARGB32 layout.
            QImage const view(reinterpret_cast<uchar const*>(image.argb.data()), image.width, image.height,
                              image.width * 4, QImage::Format_ARGB32);
            // The view only borrows the pixels of the local image, which end with this call, so
            // the kept picture needs a deep copy.
            m_last.picture = view.copy();
            m_last.size = QSize(image.width, image.height);
            m_last.hotSpot = QPoint(image.xhot, image.yhot);
            m_last.visible = visible;
            m_lastSerial = image.serial;
            m_haveLast = true;
        }
        out = m_last;
        return true;
    }

private:
    std::unique_ptr<host::x11::CursorReader> m_reader;
    SystemCursor m_last;
    unsigned long m_lastSerial = 0;
    bool m_haveLast = false;
};

CursorMovementCaptureSource::CursorMovementCaptureSource()
    : CursorMovementCaptureSource(CursorReader(), PositionReader())
{
}

CursorMovementCaptureSource::CursorMovementCaptureSource(CursorReader cursorReader, PositionReader positionReader)
    : m_isCapturing(false)
    , m_settings(DefaultSettings())
    , m_cursorReader(std::move(cursorReader))
    , m_positionReader(std::move(positionReader))
{
}

CursorMovementCaptureSource::~CursorMovementCaptureSource() {}

long long CursorMovementCaptureSource::GetPosition()
{
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    // Both tests are needed, because SetCaptureStartTime can fill or empty the start time without
    // touching the flag.
    if (!m_isCapturing || !m_captureStartTime)
        return 0;
    return (SteadyTime::Now() - m_captureStartTime).Microseconds();
}

boost::intrusive_ptr<Tolbek::Proc::IData> CursorMovementCaptureSource::ReadStream()
{
    return Read();
}

Tolbek::Core::Property CursorMovementCaptureSource::GetStatistic() const
{
    Tolbek::Core::Property statistic = Tolbek::Core::GetRootItem();
    statistic.Add(Tolbek::Core::MakeStatistics("GetStatistic", 0, 0));
    return statistic;
}

boost::intrusive_ptr<IDataCursorMovement> CursorMovementCaptureSource::Read()
{
    QPoint const position = m_positionReader ? m_positionReader() : CommonUtils::CursorPosition();
    ICursorManager::Cursor const cursor = GetCurrentCursorImage();
    // When no cursor was found the image is null; null images compare equal, so all such reads
    // share one number.
    int const shape = m_cursorManager.NumberForCursor(cursor);
    boost::intrusive_ptr<DataCursorMovement> sample = DataCursorMovement::Create(position.x(), position.y(), shape);
    // GetPosition locks m_stateMutex itself and boost::mutex is not recursive, so this call must
    // stay outside the locked block below.
    sample->SetTimeStamp(GetPosition());
    long long interval = 0;
    {
        boost::lock_guard<boost::mutex> lock(m_stateMutex);
        interval = FrameIntervalMilliseconds(m_settings);
    }
    sample->SetDuration(interval);
    return sample;
}

ICursorManager::Cursor CursorMovementCaptureSource::GetCursorForNumber(int number)
{
    return m_cursorManager.CursorForNumber(number);
}

void CursorMovementCaptureSource::StartCapture()
{
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    // The flag and the start time change under one lock, so GetPosition cannot see the new flag
    // with the old time. Calling this again while capturing restarts the time stamps from 0.
    m_isCapturing = true;
    m_captureStartTime = SteadyTime::Now();
}

void CursorMovementCaptureSource::StopCapture()
{
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    m_isCapturing = false;
    m_captureStartTime = SteadyTime();
}

bool CursorMovementCaptureSource::IsCapturing() const
{
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    return m_isCapturing;
}

SteadyTime CursorMovementCaptureSource::GetCaptureStartTime() const
{
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    return m_captureStartTime;
}

void CursorMovementCaptureSource::SetCaptureStartTime(SteadyTime const& startTime)
{
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    // Moves the origin for samples read from now on; those already returned keep their time
    // stamps.
    m_captureStartTime = startTime;
}

void CursorMovementCaptureSource::SetSettings(Tolbek::Core::Property const& settings)
{
    boost::lock_guard<boost::mutex> lock(m_stateMutex);
    // Replaces the whole tree, defaults included: without a frame rate in the new settings, later
    // samples get duration 0. Read works the interval out anew each time, so a change counts from
    // the next sample.
    m_settings = settings;
}

ICursorManager::Cursor CursorMovementCaptureSource::GetCurrentCursorImage()
{
    SystemCursor current;
    bool found = false;
    // A given reader takes full precedence: its failure means no cursor, with no fallback to the
    // window system.
    if (m_cursorReader) {
        found = m_cursorReader(current);
    } else {
        if (!m_windowSystemCursor)
            m_windowSystemCursor.reset(new WindowSystemCursor());
        found = m_windowSystemCursor->Read(current);
    }

    ICursorManager::Cursor cursor;
    if (!found)
        return cursor;
    // Negative sizes become 0, which ConvertCursorPicture answers with a null image.
    QSize const size(std::max(current.size.width(), 0), std::max(current.size.height(), 0));
    // A hidden cursor passes a null picture whatever pixels it carries, so hidden cursors of one
    // size give the same blank image and thus one shape number.
    cursor.image = current.visible ? ConvertCursorPicture(current.picture, size) : ConvertCursorPicture(QImage(), size);
    cursor.hotSpot = current.hotSpot;
    return cursor;
}

QImage CursorMovementCaptureSource::ConvertCursorPicture(QImage const& picture, QSize const& size)
{
    // Tested before the picture, so an empty size gives a null image even when the picture is null
    // too.
    if (size.isEmpty())
        return QImage();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        QImage transparent(size, QImage::Format_ARGB32);
        // A QImage made from a size has uninitialised pixels; 0 sets colour and alpha to zero.
        transparent.fill(0);
        return transparent;
    }
    // convertToFormat reads the picture with its own row length and pixel format; for a picture
    // already in ARGB32 it may share the pixels, so copy() makes sure the result owns its own.
    QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    // A 64x64 picture for a cursor of 32x32 points is scaled down here. Smooth scaling may return
    // another format, such as premultiplied ARGB, hence the second conversion.
    if (straight.size() != size)
        straight = straight.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
    return straight.copy();
}

} // namespace Vistrel
} // namespace Tolbek
