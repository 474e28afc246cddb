#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <boost/intrusive_ptr.hpp>

#include "Core/CaptureSource/ICaptureSource.h"
#include "sdk/proc/IData.h"
#include "sdk/proc/IStream.h"

namespace Tolbek {
namespace Vistrel {

// The registry of cursor shapes of one recording.
class ICursorManager
{
public:
    // One cursor shape.
    struct Cursor
    {
        // 32-bit ARGB, not premultiplied; the cursor's size in points.
        QImage image;
        // The pixel of the image that marks the pointer position.
        QPoint hotSpot;
    };

    // The shape number of an image, registering it when new.
    virtual int NumberForCursor(Cursor const& cursor) = 0;
    // The registered shape of a number; a number never handed out fails.
    virtual Cursor CursorForNumber(int number) const = 0;
    virtual bool SaveData(QString const& path) = 0;
    virtual bool LoadData(QString const& path) = 0;

    virtual ~ICursorManager() {}
};

// One cursor sample: where the pointer was and which shape it had.
class IDataCursorMovement : public virtual Tolbek::Proc::IData
{
public:
    ~IDataCursorMovement() override {}

    // Global screen coordinates.
    virtual QPoint GetPosition() const = 0;
    virtual int GetShape() const = 0;
};

// The cursor tracker: a pull stream of cursor samples and a capture source.
class ICursorMovementCaptureSource : public virtual Tolbek::Proc::IStream, public virtual ICaptureSource
{
public:
    ~ICursorMovementCaptureSource() override {}

    // The cursor sample taken now.
    virtual boost::intrusive_ptr<IDataCursorMovement> Read() = 0;
    virtual ICursorManager::Cursor GetCursorForNumber(int number) = 0;

    Tolbek::Core::Property GetSettings() const override { return Tolbek::Core::Property(std::string()); }
    void ReleaseInternalData() override {}
    void Initialize(Tolbek::Core::Property const&) override {}
    // A cursor track has no codec.
    boost::intrusive_ptr<Tolbek::Conf::IFormatCodec> GetFormatCodecBase() const override { return nullptr; }
};

} // namespace Vistrel
} // namespace Tolbek
