// Converts one file with one preset through the conversion controller and prints the seconds it took.
//   convert_bench <presets file> <preset id> <source> <output>
#include "Conversion/ConversionController.h"

#include "sdk/clientapi/PresetStorage.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: convert_bench <presets file> <preset id> <source> <output>\n";
        return 2;
    }
    // Keeps FFmpeg's warnings and notes out of the terminal, so that the measured time stands out.
    av_log_set_level(AV_LOG_ERROR);
    QCoreApplication app(argc, argv);
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> preset;
    // The search does not stop at a match, so with a repeated id the last preset wins.
    for (auto const& p : Tolbek::ClientAPI::PresetStorage::ReadFile(argv[1], false)) {
        if (p->GetId() == argv[2])
            preset = p;
    }
    // Exit code 2 stands for a wrong call, here and above; 1 is kept for a conversion that failed.
    if (!preset) {
        std::cerr << "convert_bench: no preset " << argv[2] << "\n";
        return 2;
    }
    Tolbek::Core::Property request("ConvertationSettins");
    request.Add(Tolbek::Core::Property("videoFileName", std::string(argv[3])));
    request.Add(Tolbek::Core::Property("audioFileName", std::string(argv[3])));
    request.Add(Tolbek::Core::Property("outputFilePath", std::string(argv[4])));

    auto controller = Tolbek::Vistrel::ConversionController::Create();
    int status = 0;
    // With the application as context the handler runs on the main thread, inside exec, and quit
    // ends that loop. The captured locals outlive it.
    QObject::connect(controller.get(), &Tolbek::Vistrel::ConversionController::ConversionStatusChanged, &app,
                     [&](int value) {
                         status = value;
                         app.quit();
                     });
    QElapsedTimer timer;
    // The time covers Initialize as well as the conversion itself, but not the reading of the
    // presets.
    timer.start();
    controller->Initialize(request, preset);
    controller->Start();
    app.exec();
    double const seconds = timer.nsecsElapsed() / 1e9;
    if (status != Tolbek::Vistrel::ConversionController::STATUS_STOPPED) {
        std::cerr << "convert_bench: the conversion failed (status " << status << ")\n";
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
