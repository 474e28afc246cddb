/*
 * Moves bytes between callers and files, through POSIX descriptors, or strings held in memory, and
 * reports failures as IOException. A file output passes through Write, which fills the temporary
 * file and remembers a failure in m_failed, and then Close, which renames the file onto its path
 * or discards it. Once m_closed is set, further writes throw and neither Close nor the destructor
 * has work left.
 */
#include "sdk/core/DataFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/exception/errinfo_errno.hpp>
#include <boost/exception/errinfo_file_name.hpp>

#include "sdk/core/Exception.h"

namespace Tolbek {
namespace Core {

namespace {

// An error of 0 means there is no system cause: the message then ends after the path and no
// errinfo_errno is attached.
[[noreturn]] void ThrowIO(std::string const& what, std::string const& path, int error)
{
    std::string description = what + " \"" + path + "\"";
    if (error != 0)
        description += std::string(": ") + std::strerror(error);
    IOException e;
    e << TagDescription(description) << boost::errinfo_file_name(path);
    if (error != 0)
        e << boost::errinfo_errno(error);
    BOOST_THROW_EXCEPTION(AddStack(e));
}

} // namespace

// --- DataInputFile ---------------------------------------------------------------------------

boost::intrusive_ptr<DataInputFile> DataInputFile::Create(std::string const& path)
{
    return boost::intrusive_ptr<DataInputFile>(new DataInputFile(path));
}

DataInputFile::DataInputFile(std::string const& path) : m_path(path), m_fd(-1)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        ThrowIO("Cannot open file for reading", path, errno);
    struct stat info;
    // Opening a directory read-only succeeds and only the later reads fail, so it is refused here.
    // The descriptor is closed by hand because a constructor that throws gets no destructor call.
    if (::fstat(m_fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        ThrowIO("Cannot open file for reading", path, EISDIR);
    }
}

DataInputFile::~DataInputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t DataInputFile::Read(void* buffer, std::size_t size)
{
    // Only a read interrupted by a signal is repeated; a short count goes back to the caller as it
    // is.
    for (;;) {
        ssize_t const got = ::read(m_fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            ThrowIO("Cannot read file", m_path, errno);
    }
}

// --- DataOutputFile --------------------------------------------------------------------------

boost::intrusive_ptr<DataOutputFile> DataOutputFile::Create(std::string const& path)
{
    return boost::intrusive_ptr<DataOutputFile>(new DataOutputFile(path));
}

DataOutputFile::DataOutputFile(std::string const& path)
    : m_path(path), m_tempPath(path + ".tmp"), m_fd(-1), m_failed(false), m_closed(false)
{
    // O_TRUNC empties a temporary file left behind by an earlier run.
    m_fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        ThrowIO("Cannot open file for writing", m_tempPath, errno);
}

// Destruction without Close still puts the file in place, but a failure is swallowed because a
// destructor must not throw. Call Close to learn of it.
DataOutputFile::~DataOutputFile()
{
    if (m_closed)
        return;
    if (m_failed) {
        Discard();
        return;
    }
    try {
        Close();
    } catch (...) {
        // Close removed the temporary file; the old file is untouched.
    }
}

void DataOutputFile::Discard() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    ::unlink(m_tempPath.c_str());
    m_closed = true;
}

void DataOutputFile::Write(void const* data, std::size_t size)
{
    if (m_closed)
        ThrowIO("Write after close of file", m_path, 0);
    if (m_failed)
        ThrowIO("Write after a failed write of file", m_path, 0);
    char const* bytes = static_cast<char const*>(data);
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts 4 bytes
    // further with 6 left.
    while (size != 0) {
        ssize_t const written = ::write(m_fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since building the message may change errno.
            int const error = errno;
            m_failed = true;
            ThrowIO("Cannot write file", m_tempPath, error);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void DataOutputFile::Close()
{
    if (m_closed)
        return;
    if (m_failed) {
        Discard();
        ThrowIO("Not written after a failed write", m_path, 0);
    }
    int error = 0;
    // The data is synced before the rename, so the path does not come to name contents still
    // unwritten. EINVAL and EROFS mean that the descriptor cannot be synced, not that data was
    // lost.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (::close(m_fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    // The descriptor is gone even if close failed; -1 keeps Discard from closing that number
    // again.
    m_fd = -1;
    if (error == 0 && ::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        Discard();
        ThrowIO("Cannot write file", m_path, error);
    }
    m_closed = true;
}

// --- strings ---------------------------------------------------------------------------------

boost::intrusive_ptr<DataInputString> DataInputString::Create(std::string text)
{
    return boost::intrusive_ptr<DataInputString>(new DataInputString(std::move(text)));
}

std::size_t DataInputString::Read(void* buffer, std::size_t size)
{
    // m_position never passes the end, so the subtraction cannot wrap. With 8 of 10 bytes read, a
    // request for 4 gets 2, and the next gets 0.
    std::size_t const count = std::min(size, m_text.size() - m_position);
    if (count != 0)
        std::memcpy(buffer, m_text.data() + m_position, count);
    m_position += count;
    return count;
}

boost::intrusive_ptr<DataOutputString> DataOutputString::Create()
{
    return boost::intrusive_ptr<DataOutputString>(new DataOutputString());
}

void DataOutputString::Write(void const* data, std::size_t size)
{
    if (m_closed)
        BOOST_THROW_EXCEPTION(AddStack(IOException() << TagDescription("Write after close of a string output")));
    m_text.append(static_cast<char const*>(data), size);
}

} // namespace Core
} // namespace Tolbek
