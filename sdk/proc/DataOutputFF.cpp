/*
 * Wraps an FFmpeg write context for one local file in a reference-counted object. Create either
 * throws or returns an object whose context is open. The destructor also closes the file but drops
 * the error code, so a caller that must know whether the data was written calls Close itself.
 */
#include "sdk/proc/DataOutputFF.h"

#include <boost/exception/errinfo_file_name.hpp>

extern "C" {
#include <libavformat/avio.h>
}

#include "sdk/core/Exception.h"
#include "sdk/proc/ProcessingError.h"

namespace Tolbek {
namespace Core {

DataOutputFF::DataOutputFF(std::string const& path, AVIOContext* context) : m_path(path), m_context(context) {}

DataOutputFF::~DataOutputFF() { Close(); }

boost::intrusive_ptr<DataOutputFF> DataOutputFF::Create(std::string const& path)
{
    if (path.empty())
        BOOST_THROW_EXCEPTION(IOException() << TagDescription("Cannot create an output file without a name")
                                            << boost::errinfo_file_name(path));
    // The "file:" prefix keeps FFmpeg from reading a protocol out of the path.
    AVIOContext* context = nullptr;
    const int err = avio_open(&context, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
    if (err < 0 || !context)
        BOOST_THROW_EXCEPTION(IOException() << TagDescription("Cannot create the output file: " + Proc::FFmpegErrorText(err))
                                            << boost::errinfo_file_name(path));
    return new DataOutputFF(path, context);
}

int DataOutputFF::Close()
{
    if (!m_context)
        return 0;
    // Flushing first brings a late write failure into the context's error field, which must be
    // read before avio_closep frees the context and nulls the pointer.
    avio_flush(m_context);
    const int writeError = m_context->error;
    const int err = avio_closep(&m_context);
    return writeError < 0 ? writeError : err;
}

} // namespace Core
} // namespace Tolbek
