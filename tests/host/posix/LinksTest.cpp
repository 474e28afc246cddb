/*
 * Makes and removes hard links in a temporary folder and checks both the resulting files and the
 * error text. Each test gets its own folder and empties it at the end, because rmdir refuses a
 * folder that still has entries. Several calls pass a null error pointer, so the result must come
 * back without one too.
 */
#include "host/posix/Links.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {
// mkdtemp writes the final name over the X's, so the template must be a writable array; the
// returned string is a copy that outlives it.
std::string MakeTempDir() {
    char tmpl[] = "/tmp/links-test-XXXXXX";
    return ::mkdtemp(tmpl);
}
}  // namespace

TEST(LinksTest, HardLinkSharesTheFileAndRemovalKeepsTheOther) {
    std::string dir = MakeTempDir();
    std::string a = dir + "/a.mp4", b = dir + "/b.mp4";
    std::ofstream(a) << "content";
    std::string error;
    ASSERT_TRUE(host::posix::MakeHardLink(a, b, &error)) << error;
    struct stat sa, sb;
    ASSERT_EQ(::stat(a.c_str(), &sa), 0);
    ASSERT_EQ(::stat(b.c_str(), &sb), 0);
    // One inode with a link count of 2 shows a second name for the same file, where a copy would
    // have its own inode.
    EXPECT_EQ(sa.st_ino, sb.st_ino);
    EXPECT_EQ(sa.st_nlink, 2u);

    ASSERT_TRUE(host::posix::RemoveLink(a, &error)) << error;
    std::string text;
    std::ifstream(b) >> text;
    EXPECT_EQ(text, "content");
    ASSERT_TRUE(host::posix::RemoveLink(b, nullptr));
    ::rmdir(dir.c_str());
}

TEST(LinksTest, FailuresReportTheSystemMessage) {
    std::string dir = MakeTempDir();
    std::string a = dir + "/a", b = dir + "/b";
    std::ofstream(a) << "x";
    std::ofstream(b) << "y";
    std::string error;
    EXPECT_FALSE(host::posix::MakeHardLink(dir + "/missing", dir + "/c", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // Emptied so that the next check cannot pass on text left by the previous failure.
    error.clear();
    EXPECT_FALSE(host::posix::MakeHardLink(a, b, &error)) << "target exists";
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_FALSE(host::posix::MakeHardLink(a, b, nullptr));
    error.clear();
    EXPECT_FALSE(host::posix::RemoveLink(dir + "/missing", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(host::posix::RemoveLink(dir, nullptr)) << "a folder is not a link";
    ::unlink(a.c_str());
    ::unlink(b.c_str());
    ::rmdir(dir.c_str());
}
