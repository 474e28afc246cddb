/*
 * Copies the codec implementations chosen in the settings into a policy, one lookup per known
 * codec id. The caller picks decoders or encoders through the prefix, so "codec_policy_decoder/"
 * and "vp9" read the setting "codec_policy_decoder/vp9".
 */
#include "sdk/gui/CodecPolicyController.h"

#include "sdk/gui/ISettingsManager.h"
#include "sdk/proc/Policy.h"

namespace Tolbek {
namespace Gui {

std::vector<std::string> const& CodecPolicyController::GetCodecIds()
{
    static const std::vector<std::string> ids = {"h264", "mjpeg", "mpeg4", "vp8", "vp9", "aac", "mp3", "vorbis", "opus"};
    return ids;
}

void CodecPolicyController::LoadFromSettings(boost::intrusive_ptr<Proc::IPolicyEx> const& policy,
                                             std::string const& prefix, ISettingsManager const& settings)
{
    if (!policy)
        return;
    for (std::string const& id : GetCodecIds()) {
        std::string const name = settings.GetString(prefix + id, std::string());
        // An empty setting is skipped, so a name the policy already has stays.
        if (!name.empty())
            policy->SetCodecName(id, name);
    }
}

}  // namespace Gui
}  // namespace Tolbek
