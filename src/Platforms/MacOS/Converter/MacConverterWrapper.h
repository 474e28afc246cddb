#pragma once

#include "Platforms/MacOS/Converter/IConvertationNotificationHandler.h"
#include "Platforms/MacOS/Converter/IFileConverter.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

Q_DECLARE_INTERFACE(Tolbek::Vistrel::IFileConverter, "IFileConverter")
Q_DECLARE_INTERFACE(Tolbek::Vistrel::IConvertationNotificationHandler, "IConvertationNotificationHandler")

namespace Tolbek {
namespace Vistrel {

class MacConverter;

// Converts a recording in the converter helper application and reports its status and progress
// as Qt signals, emitted on the job's thread.
//
// Status: 0 idle (after construction and after a stop), 1 converting, 3 finished, 4 failed (the
// output file is removed first; a job that breaks or whose helper cannot be launched also ends
// with 4). Other values the helper reports are stored and signalled as they are.
class MacConverterWrapper : public QObject, public IFileConverter, public IConvertationNotificationHandler {
    Q_OBJECT
    Q_INTERFACES(Tolbek::Vistrel::IFileConverter Tolbek::Vistrel::IConvertationNotificationHandler)

public:
    MacConverterWrapper();
    // With the helper application at another path than the bundle's.
    explicit MacConverterWrapper(const std::string& helperPath);
    // Detaches from the converter first, so no notification reaches a destroyed wrapper.
    ~MacConverterWrapper() override;

    // Numbers the output path when a file exists there: "_1", "_2" ... before the file name's
    // extension, or at its end when it has none.
    void StartConvertation(Tolbek::Core::Property const& params,
                           boost::intrusive_ptr<Tolbek::Conf::IPreset> const& preset) override;
    void StopConvertation() override;
    bool IsConverting() override;
    std::string GetOutputFilePath() const override;

    void HandleStatusNotification(int status) override;
    void HandleProgressNotification(int progress) override;

    int GetStatus() const { return m_status.load(); }

signals:
    void ProcessConvertationStatus(int convertationStatus);
    void ProcessConvertationProgress(int convertationProgress);

private:
    std::unique_ptr<MacConverter> m_converter;
    std::atomic<int> m_status{0};
    QString m_outputFilePath;
};

}  // namespace Vistrel
}  // namespace Tolbek
