#pragma once

#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

namespace Tolbek {
namespace Proc {
class IPolicyEx;
}
namespace Gui {

class ISettingsManager;

// Codec policies kept in the settings: the text setting <prefix><codec id> names the implementation
// that serves the codec ("h264" -> "libx264"); an unset or empty one leaves FFmpeg's default.
class CodecPolicyController
{
public:
    static inline const std::string PREFIX_DECODER = "codec_policy_decoder/";
    static inline const std::string PREFIX_ENCODER = "codec_policy_encoder/";

    // The codec ids whose settings are read.
    static std::vector<std::string> const& GetCodecIds();

    static void LoadFromSettings(boost::intrusive_ptr<Proc::IPolicyEx> const& policy, std::string const& prefix,
                                 ISettingsManager const& settings);
};

}  // namespace Gui
}  // namespace Tolbek
