#pragma once

#include <cstdio>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "sdk/core/IDataIO.h"

namespace Tolbek {
namespace Core {

// Reads a file. Create opens it at once: a file that cannot be opened throws IOException with
// the path (boost::errinfo_file_name) and the error number (boost::errinfo_errno).
class DataInputFile : public RefCounted<IDataInput> {
public:
    static boost::intrusive_ptr<DataInputFile> Create(std::string const& path); // path in UTF-8

    std::size_t Read(void* buffer, std::size_t size) override;
    std::string GetName() const override { return m_path; }

private:
    explicit DataInputFile(std::string const& path);
    ~DataInputFile() override;
    DataInputFile(DataInputFile const&) = delete;
    DataInputFile& operator=(DataInputFile const&) = delete;

    std::string m_path;
    int m_fd;
};

// Writes a file as a whole: the bytes go to a temporary file beside it ("<path>.tmp"), which
// Close (or the destructor, when every write succeeded) renames onto the path. An existing file
// is thus replaced only by a complete new one; after a failed write or Close the old file stays
// as it was. Create throws IOException when the temporary file cannot be made.
class DataOutputFile : public RefCounted<IDataOutput> {
public:
    static boost::intrusive_ptr<DataOutputFile> Create(std::string const& path); // path in UTF-8

    void Write(void const* data, std::size_t size) override;
    void Close() override;
    std::string GetName() const override { return m_path; }

private:
    explicit DataOutputFile(std::string const& path);
    ~DataOutputFile() override;
    DataOutputFile(DataOutputFile const&) = delete;
    DataOutputFile& operator=(DataOutputFile const&) = delete;
    void Discard() noexcept;

    std::string m_path;
    std::string m_tempPath;
    int m_fd;
    bool m_failed;
    bool m_closed;
};

// Reads the bytes of a string.
class DataInputString : public RefCounted<IDataInput> {
public:
    static boost::intrusive_ptr<DataInputString> Create(std::string text);

    std::size_t Read(void* buffer, std::size_t size) override;
    std::string GetName() const override { return "<string>"; }

private:
    explicit DataInputString(std::string text) : m_text(std::move(text)), m_position(0) {}
    ~DataInputString() override = default;

    std::string m_text;
    std::size_t m_position;
};

// Collects what is written in a string.
class DataOutputString : public RefCounted<IDataOutput> {
public:
    static boost::intrusive_ptr<DataOutputString> Create();

    void Write(void const* data, std::size_t size) override;
    void Close() override { m_closed = true; }
    std::string GetName() const override { return "<string>"; }
    std::string const& GetString() const { return m_text; }

private:
    DataOutputString() : m_closed(false) {}
    ~DataOutputString() override = default;

    std::string m_text;
    bool m_closed;
};

} // namespace Core
} // namespace Tolbek
