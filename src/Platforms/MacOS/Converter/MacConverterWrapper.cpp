/*
 * Turns recording parameters and a preset into a job for the converter and relays the job's
 * notifications as Qt signals. Starting builds the job description, picks a free output path and
 * waits out the previous job before touching the shared path and status. Notifications arrive on
 * the job's thread, where they update the status and, after a failure, delete the output file.
 */
#include "Platforms/MacOS/Converter/MacConverterWrapper.h"

#include "Platforms/MacOS/Converter/ConvertationSettingsDictionary.h"
#include "Platforms/MacOS/Converter/MacConverter.h"
#include "Utils/CommonUtils.h"
#include "sdk/clientapi/Preset.h"
#include "sdk/core/Property.h"

#include <QFile>

namespace Tolbek {
namespace Vistrel {

namespace {

const int STATUS_IDLE = 0;
const int STATUS_CONVERTING = 1;

// The path with "_%1" before the extension of its file name, or at its end without one.
QString NumberedFormat(const QString& path) {
    // In "/a/b.c/movie" the last slash is at 6 and the last dot at 4, so the dot belongs to a
    // folder and the number goes at the end; "/a/movie.mp4" becomes "/a/movie_%1.mp4".
    int slash = path.lastIndexOf('/');
    int dot = path.lastIndexOf('.');
    if (dot <= slash + 1) {  // no extension (a leading dot names a hidden file, not an extension)
        return path + "_%1";
    }
    return path.left(dot) + "_%1" + path.mid(dot);
}

}  // namespace

MacConverterWrapper::MacConverterWrapper() : m_converter(new MacConverter()) {
    m_converter->SetConvertationNotificationHandler(this);
}

MacConverterWrapper::MacConverterWrapper(const std::string& helperPath) : m_converter(new MacConverter(helperPath)) {
    m_converter->SetConvertationNotificationHandler(this);
}

// Defined here because the header only forward-declares MacConverter, and unique_ptr needs the
// complete type to delete it.
MacConverterWrapper::~MacConverterWrapper() {
    m_converter->SetConvertationNotificationHandler(nullptr);
    m_converter.reset();
}

void MacConverterWrapper::StartConvertation(Tolbek::Core::Property const& params,
                                            boost::intrusive_ptr<Tolbek::Conf::IPreset> const& preset) {
    ArchiveValue::Dictionary fileData;
    for (const char* key : {"videoFileName", "audioFileName"}) {
        if (params.ChildExists(key)) {
            fileData[key] = params[key].GetString();
        }
    }
    QString output = QString::fromStdString(params["outputPath"].GetString());
    if (QFile::exists(output)) {
        output = QString::fromStdString(CommonUtils::GeneratePathWithFormat(NumberedFormat(output), 0));
    }
    ArchiveValue::Dictionary settings = CreateConvertationSettingsDictionary(preset);
    settings["outputfile"] = output.toStdString();

    // The previous job's thread is gone before the path it may still read changes.
    m_converter->StopAndJoin();
    m_outputFilePath = output;
    ArchiveValue::Dictionary job = {{"fileData", fileData}, {"convertationSettings", settings}};
    // Set before the job starts: a job that fails at once reports from its own thread, and a later
    // store here would overwrite that final status.
    m_status = STATUS_CONVERTING;
    m_converter->StartConvertation(job);
}

void MacConverterWrapper::StopConvertation() {
    m_status = STATUS_IDLE;
    m_converter->StopConvertation();
}

bool MacConverterWrapper::IsConverting() { return m_status == STATUS_CONVERTING; }

std::string MacConverterWrapper::GetOutputFilePath() const { return m_outputFilePath.toStdString(); }

void MacConverterWrapper::HandleStatusNotification(int status) {
    if (status == MacConverter::STATUS_FAILED) {
        // Reading the path on the job's thread needs no lock, because StartConvertation changes it
        // only after joining that thread. The removal comes before the signal, so receivers do not
        // run ahead of it.
        QFile::remove(m_outputFilePath);
    }
    m_status = status;
    emit ProcessConvertationStatus(status);
}

void MacConverterWrapper::HandleProgressNotification(int progress) { emit ProcessConvertationProgress(progress); }

}  // namespace Vistrel
}  // namespace Tolbek
