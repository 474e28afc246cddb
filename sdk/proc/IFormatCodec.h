#pragma once

#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Conf {

// Format and codec descriptions of a stream. Reference counted, held by boost::intrusive_ptr.
// The operations of the descriptions (tags, sizes, rates, codec ids) belong to the codec
// configuration library; streams only hand the descriptions out.
class IFormatCodec : public virtual IRefCountable {
public:
    ~IFormatCodec() override = default;
};

class IFormatCodecVideo : public virtual IFormatCodec {
public:
    ~IFormatCodecVideo() override = default;
};

class IFormatCodecAudio : public virtual IFormatCodec {
public:
    ~IFormatCodecAudio() override = default;
};

} // namespace Conf
} // namespace Tolbek
