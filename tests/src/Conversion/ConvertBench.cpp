// Converts one file with one preset through the conversion controller and prints the seconds it took.
//   convert_bench <presets file> <preset id> <source> <output>
// With CONVERT_BENCH_RUNS=N it converts N times on the same controller, as the player does, and
// prints to stderr the process's threads and resident memory before the first run and once each run
// has ended (what a finished conversion still holds).
#include "Conversion/ConversionController.h"

#include "sdk/clientapi/PresetStorage.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <dirent.h>
#include <iostream>

namespace {

// The process's threads and resident memory, to stderr.
void Report(char const* when, double seconds)
{
    int threads = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            threads += entry->d_name[0] != '.';
        closedir(tasks);
    }
    long residentKiB = -1;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0)
            residentKiB = std::stol(line.substr(6));
    }
    std::fprintf(stderr, "convert_bench: %s: %.3f s, %d threads, %.1f MiB resident\n", when, seconds, threads,
                 residentKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: convert_bench <presets file> <preset id> <source> <output>\n";
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    QCoreApplication app(argc, argv);
    boost::intrusive_ptr<Tolbek::Conf::IPreset const> preset;
    for (auto const& p : Tolbek::ClientAPI::PresetStorage::ReadFile(argv[1], false)) {
        if (p->GetId() == argv[2])
            preset = p;
    }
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
    QObject::connect(controller.get(), &Tolbek::Vistrel::ConversionController::ConversionStatusChanged, &app,
                     [&](int value) {
                         status = value;
                         app.quit();
                     });
    char const* runsText = std::getenv("CONVERT_BENCH_RUNS");
    int const runs = runsText ? std::max(1, std::atoi(runsText)) : 1;
    if (runs > 1)
        Report("before", 0.0);
    double first = 0.0;
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        controller->Initialize(request, preset);
        controller->Start();
        app.exec();
        double const seconds = timer.nsecsElapsed() / 1e9;
        if (status != Tolbek::Vistrel::ConversionController::STATUS_STOPPED) {
            std::cerr << "convert_bench: the conversion failed (status " << status << ")\n";
            return 1;
        }
        if (run == 1)
            first = seconds;
        if (runs > 1) {
            // The worker says it stopped just before it ends: give it a moment.
            QThread::msleep(500);
            Report(("after run " + std::to_string(run)).c_str(), seconds);
        }
    }
    std::printf("%.3f\n", first);
    return 0;
}
