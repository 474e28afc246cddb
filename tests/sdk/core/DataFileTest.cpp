/*
 * Checks reading and writing of data files in a temporary folder made for each test, both directly
 * and through PropertySerializer. Output appears under its final name only once it is closed or
 * dropped, so a reader sees the old content until then. The other tests cover failures: opening
 * must throw an IOException that carries the path and the errno, and a damaged input must leave
 * the target tree as it was.
 */
#include "sdk/core/DataFile.h"

#include <fstream>
#include <sstream>
#include <string>

#include <boost/exception/errinfo_errno.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "sdk/core/Exception.h"
#include "sdk/core/PropertySerializer.h"

namespace fs = boost::filesystem;
using Tolbek::Core::DataInputFile;
using Tolbek::Core::DataOutputFile;
using Tolbek::Core::IOException;
using Tolbek::Core::Property;
using Tolbek::Core::PropertySerializer;

namespace {

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each % becomes a random hexadecimal digit, so test runs at the same time don't share a
        // folder.
        m_dir = fs::temp_directory_path() / fs::unique_path("sdkcore-%%%%-%%%%");
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(char const* name) const { return (m_dir / name).string(); }

    static std::string ReadAll(std::string const& path)
    {
        // Binary mode, so the text is compared byte for byte with no line ends converted.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
};

} // namespace

TEST_F(DataFileTest, SerializerWritesAndReadsAFile)
{
    Property tree("vl_project");
    tree.SetChild("video_files").Add(Property("video_1.mp4", "video_1.mp4"));
    std::string const path = Path("project.tvlproj");
    PropertySerializer::Serialize(tree, DataOutputFile::Create(path), false);
    // The temporary file used for writing must be gone once the output is complete.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    Property back("x");
    PropertySerializer::Deserialize(back, DataInputFile::Create(path), false);
    EXPECT_EQ(back, tree);
}

TEST_F(DataFileTest, ReplacesOnlyWithACompleteFile)
{
    std::string const path = Path("settings.json");
    {
        auto out = DataOutputFile::Create(path);
        out->Write("old", 3);
        out->Close();
    }
    {
        auto out = DataOutputFile::Create(path);
        // 18 is the full length of the text. "Unfinished" refers only to the missing Close.
        out->Write("new but unfinished", 18);
        EXPECT_EQ(ReadAll(path), "old"); // nothing replaced before Close
        out->Close();
        out->Close(); // a second Close does nothing
        // After Close the file is already in place, so a late write has to fail loudly and not be
        // lost.
        EXPECT_THROW(out->Write("x", 1), IOException);
    }
    EXPECT_EQ(ReadAll(path), "new but unfinished");
    {
        // Dropping an output without Close still stores what was written.
        auto out = DataOutputFile::Create(path);
        // The output is destroyed at the end of this block, and that has to finish the file as
        // Close would.
        out->Write("dropped", 7);
    }
    EXPECT_EQ(ReadAll(path), "dropped");
}

TEST_F(DataFileTest, OpenFailuresThrowWithPathAndErrno)
{
    struct Case {
        char const* what;
        std::string path;
        bool output;
    };
    const Case cases[] = {
        {"missing file", Path("missing.json"), false},
        {"a folder", m_dir.string(), false},
        {"output in a missing folder", Path("no/such/folder.json"), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            if (c.output)
                DataOutputFile::Create(c.path);
            else
                DataInputFile::Create(c.path);
            // Reached only if Create returned. Without it, a case that throws nothing would pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (IOException const& e) {
            // ASSERT, because the next line dereferences this pointer.
            ASSERT_NE(boost::get_error_info<boost::errinfo_file_name>(e), nullptr);
            // A search and not an equality: the reported name may hold more than the requested
            // path.
            EXPECT_NE(boost::get_error_info<boost::errinfo_file_name>(e)->find(c.path), std::string::npos);
            EXPECT_NE(boost::get_error_info<boost::errinfo_errno>(e), nullptr);
            EXPECT_NE(Tolbek::GetDescription(e).find(c.path), std::string::npos);
        }
    }
}

TEST_F(DataFileTest, TruncatedFileLeavesTreeUntouched)
{
    Property tree("vl_project");
    tree.SetChild("audio_files").Add(Property("a.mp4", "a.mp4"));
    std::string const path = Path("project.tvlproj");
    PropertySerializer::Serialize(tree, DataOutputFile::Create(path), false);
    std::string const text = ReadAll(path);
    // The root of the tree closes only at the end of the text, so half of the file can't be a
    // complete document.
    fs::resize_file(path, text.size() / 2);
    Property target("keep");
    // The target starts with content of its own, so both a cleared and a half-filled tree would
    // show up in the comparison.
    target.Add(Property("k", 1));
    Property const before = target;
    EXPECT_THROW(PropertySerializer::Deserialize(target, DataInputFile::Create(path), false),
                 Tolbek::Core::SerializationException);
    EXPECT_EQ(target, before);
}
