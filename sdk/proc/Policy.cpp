/*
 * Keeps the choice of FFmpeg implementation per codec id as string children of one property tree,
 * and holds the two policies in force for the process, one for encoding and one for decoding. A
 * policy guards its tree with its own mutex, while the active pair shares a separate one.
 */
#include "sdk/proc/Policy.h"

namespace Tolbek {
namespace Proc {

PolicyDefault::PolicyDefault(bool encoder) : m_encoder(encoder), m_property(encoder ? "encoder_policy" : "decoder_policy") {}

PolicyDefault::~PolicyDefault() = default;

boost::intrusive_ptr<PolicyDefault> PolicyDefault::CreateDecoderPolicy() { return new PolicyDefault(false); }

boost::intrusive_ptr<PolicyDefault> PolicyDefault::CreateEncoderPolicy() { return new PolicyDefault(true); }

std::string PolicyDefault::GetCodecName(std::string const& codecId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_property.FindChild(codecId);
    // A child that is not a string counts as no choice, just like a missing one.
    if (it == m_property.end() || it->GetType() != PROPERTY_STRING)
        return std::string();
    return it->GetString();
}

void PolicyDefault::SetCodecName(std::string const& codecId, std::string const& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Choosing the default removes the entry, so the tree holds no empty names.
    if (name.empty())
        m_property.RemoveChildren(codecId);
    else
        m_property.Replace(Core::Property(codecId, name));
}

Core::Property PolicyDefault::GetProperty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_property;
}

void PolicyDefault::SetProperty(Core::Property const& property)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Assignment takes over the incoming root's name too, so the name given at construction is put
    // back.
    const std::string name = m_property.GetName();
    m_property = property;
    m_property.SetName(name);
}

namespace {
std::mutex g_activeMutex;
boost::intrusive_ptr<IPolicyEx> g_activeEncoder;
boost::intrusive_ptr<IPolicyEx> g_activeDecoder;
} // namespace

void SetActiveCodecPolicy(bool encoder, boost::intrusive_ptr<IPolicyEx> policy)
{
    std::lock_guard<std::mutex> lock(g_activeMutex);
    (encoder ? g_activeEncoder : g_activeDecoder) = std::move(policy);
}

boost::intrusive_ptr<IPolicyEx> GetActiveCodecPolicy(bool encoder)
{
    std::lock_guard<std::mutex> lock(g_activeMutex);
    return encoder ? g_activeEncoder : g_activeDecoder;
}

} // namespace Proc
} // namespace Tolbek
