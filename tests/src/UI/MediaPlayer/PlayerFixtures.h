#pragma once

// Recordings for the player's tests and pictures: short clips made by the ffmpeg command line inside
// fresh project bundles, laid out as the capture engine lays out a recording.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <boost/shared_ptr.hpp>

#include <string>

#include "CaptureProject/Project.h"
#include "sdk/gui/Utils.h"

namespace PlayerFixtures {

enum ClipKind {
    CLIP_MP4,            // H.264 and AAC, as the engine records with the H.264 codec
    CLIP_AVI,            // Motion JPEG and AAC, as the engine records with the Motion JPEG codec
    CLIP_MP4_NO_SOUND,   // H.264 only: a recording without a sound input
};

// Writes a clip of that kind and length (320x240, 25 frames a second, a 440 Hz tone) to path; false
// with the reason in *why when ffmpeg failed.
inline bool MakeClip(QString const& path, ClipKind kind, double seconds, QString* why)
{
    QStringList args{"-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                     "testsrc=size=320x240:rate=25"};
    if (kind != CLIP_MP4_NO_SOUND)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=44100";
    args << "-t" << QString::number(seconds);
    if (kind == CLIP_AVI)
        args << "-c:v" << "mjpeg" << "-q:v" << "5" << "-pix_fmt" << "yuvj420p";
    else
        args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
    if (kind != CLIP_MP4_NO_SOUND)
        args << "-c:a" << "aac" << "-b:a" << "96k";
    args << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        if (why)
            *why = "ffmpeg failed: " + QString::fromLocal8Bit(ffmpeg.readAllStandardError()) + ffmpeg.errorString();
        return false;
    }
    return true;
}

// A new numbered project bundle in folder holding one clip, listed as the engine lists a recording:
// the container as video file and, when it has sound, as sound file too. Null when the clip failed.
inline boost::shared_ptr<Tolbek::Vistrel::IProject> MakeProject(QString const& folder, ClipKind kind, double seconds,
                                                                QString* why = nullptr)
{
    QString const bundleFolder = QDir(folder).absolutePath() + "/";
    std::string const path = Tolbek::Vistrel::Project::GenerateProjectPath(Tolbek::Gui::QStringToUtf8(bundleFolder), 0);
    boost::shared_ptr<Tolbek::Vistrel::IProject> project = Tolbek::Vistrel::Project::CreateProject(path);
    std::string const name = kind == CLIP_AVI ? "video_1.avi" : "video_1.mp4";
    if (!MakeClip(Tolbek::Gui::Utf8ToQString(project->GetProjectPath() + name), kind, seconds, why))
        return nullptr;
    project->AddVideoSourcePath(name);
    if (kind != CLIP_MP4_NO_SOUND)
        project->AddAudioSourcePath(name);
    return project;
}

}  // namespace PlayerFixtures
