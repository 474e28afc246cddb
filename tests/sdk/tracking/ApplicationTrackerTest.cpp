/*
 * Drives the usage tracker in two ways: first a file tracker on its own path, then the
 * process-wide factory that hands out a shared one. The first test writes through the tracker and
 * reads the file back as JSON, one object per line. The second sets the data folder and
 * application names before it asks for the default path, then swaps, clears and restores the
 * shared tracker.
 */
#include "sdk/tracking/ApplicationTracker.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tolbek::Tracking;

namespace {

// An unreadable file gives an empty list. The piece after the last newline is empty and skipped,
// while a malformed line still counts, as an empty object.
std::vector<QJsonObject> Lines(QString const& path)
{
    std::vector<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (QByteArray const& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

TEST(ApplicationTrackerTest, EventsAreAppendedAsJsonLinesOnlyWhileStarted)
{
    QTemporaryDir folder;
    // Neither parent folder exists yet, so the lines read back later also show that they were
    // created.
    QString const path = folder.filePath("deep/folder/usage-events.jsonl");
    FileApplicationTracker tracker(path.toStdString());
    tracker.TrackEvent("APP_EVERY_START", {{"APP_LANGUAGE", "en"}});
    EXPECT_FALSE(QFile::exists(path)) << "nothing before the start";

    tracker.Start("init", 1, 2, 0, 0);
    EXPECT_TRUE(tracker.IsStarted());
    tracker.TrackEvent("CAPTURE_START", {{"METHOD", "HOTKEY"}, {"FPS", "30"}});
    // The quote and the line break must be escaped, or this one record would spread over two
    // lines.
    tracker.TrackException("MAIN_EXCEPTION", "bad \"thing\"", "line 1\nline 2");
    tracker.Stop();
    tracker.TrackEvent("CAPTURE_FINISH", {});

    std::vector<QJsonObject> const lines = Lines(path);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("CAPTURE_START", lines[0]["event"].toString());
    EXPECT_EQ("HOTKEY", lines[0]["parameters"].toObject()["METHOD"].toString());
    EXPECT_EQ("30", lines[0]["parameters"].toObject()["FPS"].toString());
    EXPECT_EQ("1.2.0.0", lines[0]["version"].toString());
    EXPECT_FALSE(lines[0]["time"].toString().isEmpty());
    EXPECT_EQ("MAIN_EXCEPTION", lines[1]["exception"].toString());
    EXPECT_EQ("bad \"thing\"", lines[1]["text"].toString());
    EXPECT_EQ("line 1\nline 2", lines[1]["details"].toString());
}

TEST(ApplicationTrackerTest, FactoryHandsOutTheFileTrackerInTheDataFolderOrTheReplacement)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    int argc = 1;
    char name[] = "vistrel";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Tolbek");
    QCoreApplication::setApplicationName("vistrel");
    EXPECT_EQ(data.path().toStdString() + "/Tolbek/vistrel/usage-events.jsonl", ApplicationTrackerFactory::DefaultFilePath());

    auto first = ApplicationTrackerFactory::GetApplicationTracker();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, ApplicationTrackerFactory::GetApplicationTracker()) << "one tracker per process";
    // A null replacement is handed out as null; only the reset brings a tracker back.
    ApplicationTrackerFactory::SetApplicationTracker(nullptr);
    EXPECT_FALSE(ApplicationTrackerFactory::GetApplicationTracker());
    ApplicationTrackerFactory::ResetApplicationTracker();
    EXPECT_TRUE(ApplicationTrackerFactory::GetApplicationTracker());
}

}  // namespace
