#pragma once

// Codec policies: which FFmpeg implementation serves a codec id, for decoding or encoding.

#include <mutex>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "sdk/core/Property.h"
#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Proc {

class IPolicyEx : public virtual IRefCountable {
public:
    ~IPolicyEx() override = default;

    // The implementation name for a codec id (Conf's codec id text), "" for FFmpeg's default.
    virtual std::string GetCodecName(std::string const& codecId) const = 0;
    virtual void SetCodecName(std::string const& codecId, std::string const& name) = 0;
    // The policy as a tree: one string leaf per codec id, valued with the implementation name.
    virtual Core::Property GetProperty() const = 0;
    virtual void SetProperty(Core::Property const& property) = 0;
    virtual bool IsEncoderPolicy() const = 0;
};

class PolicyDefault : public RefCounted<IPolicyEx> {
public:
    // Empty policies: every codec uses FFmpeg's default implementation.
    static boost::intrusive_ptr<PolicyDefault> CreateDecoderPolicy();
    static boost::intrusive_ptr<PolicyDefault> CreateEncoderPolicy();

    std::string GetCodecName(std::string const& codecId) const override;
    void SetCodecName(std::string const& codecId, std::string const& name) override;
    Core::Property GetProperty() const override;
    void SetProperty(Core::Property const& property) override;
    bool IsEncoderPolicy() const override { return m_encoder; }

private:
    explicit PolicyDefault(bool encoder);
    ~PolicyDefault() override;

    bool m_encoder;
    mutable std::mutex m_mutex;
    Core::Property m_property;
};

// The policies in force in this process, which the encoders and decoders consult; the media core
// sets them (null: FFmpeg's defaults).
void SetActiveCodecPolicy(bool encoder, boost::intrusive_ptr<IPolicyEx> policy);
boost::intrusive_ptr<IPolicyEx> GetActiveCodecPolicy(bool encoder);

} // namespace Proc
} // namespace Tolbek
