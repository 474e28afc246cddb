#pragma once

#include <string>

#include <boost/intrusive_ptr.hpp>

#include "sdk/core/RefCount.h"

struct AVIOContext;

namespace Tolbek {
namespace Core {

// An output file for a muxer, written through FFmpeg's I/O layer. The path is always taken as a
// local file name (never as an FFmpeg protocol such as "http:" or "pipe:").
class DataOutputFF : public RefCounted<IRefCountable> {
public:
    // Creates (or truncates) the file at path. Throws Core::IOException (TagDescription,
    // boost::errinfo_file_name) when it cannot be created.
    static boost::intrusive_ptr<DataOutputFF> Create(std::string const& path);

    std::string const& GetPath() const { return m_path; }
    // The open I/O context; null once closed.
    AVIOContext* GetContext() const { return m_context; }
    // Flushes and closes the file; returns FFmpeg's error code of the close (0 when fine).
    // A second call does nothing and returns 0.
    int Close();
    bool IsOpen() const { return m_context != nullptr; }

private:
    DataOutputFF(std::string const& path, AVIOContext* context);
    ~DataOutputFF() override;

    std::string m_path;
    AVIOContext* m_context;
};

} // namespace Core
} // namespace Tolbek
