// The sync benchmark's program (bench/av-sync.sh runs it):
//   avsync_bench --record SECONDS mic|system X Y W H OUT
//       records the area through the capture graph the application builds (H.264 at 30 frames per
//       second, AAC at 48 kHz), the sound from the test microphone or through the virtual device,
//       copies the file to OUT and prints "rss FIRST LAST": the resident size (MB) after the first
//       minute (or at the end of a shorter run) and at the end.
//   avsync_bench --compare LABEL OURS REFERENCE SHIFT_MS [DUMP]
//       finds the flashes (the picture turning bright, less the time the flash had been on as the
//       levels of its pictures show) and the beeps (the sound rising out of silence) in both files
//       by their own time stamps (a flash is left out when the picture before it is more than 50 ms
//       older: its moment is not known), pairs each flash with its beep, and prints
//       "LABEL: median M ms, spread S ms, drift D ms" and the figures behind them. The spread leaves
//       out the flashes that the player itself showed out of step, as the reference saw them (it
//       prints how many and the spread with them). SHIFT_MS is added to the reference's offsets
//       (its two inputs' own starts, taken off by ffmpeg). With DUMP the offsets go to DUMP.ours and
//       DUMP.reference ("flash-time offset-ms" lines).

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QFile>
#include <QRect>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Harness.h"
#include "Media.h"
#include "Platforms/MacOS/Aurwick/AudioDeviceManager.h"

namespace {

using e2e::Median;

double ResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

int Record(double seconds, std::string const& path, QRect const& area, std::string const& out)
{
    e2e::Harness h(false);
    std::string why;
    if (!h.Ready(&why)) {
        std::cerr << "avsync_bench: " << why << "\n";
        return 1;
    }
    h.Settings().SetVideoCodecId(Tolbek::Vistrel::VIDEO_CODEC_H264);
    h.Settings().SetFrameRate(30.0);
    h.Settings().SetFrameSizeId(Tolbek::Vistrel::FRAME_SIZE_FULL);
    h.Settings().SetHideCursor(true);
    h.Settings().SetHighlightClicks(false);
    h.Settings().SetUseClickSounds(false);
    h.Settings().SetAudioQualityId(Tolbek::Vistrel::AUDIO_QUALITY_48000_STEREO);
    h.ChooseArea(area);
    bool const system = path == "system";
    if (system ? !h.ChooseVirtualDevice() : !h.ChooseSoundInput("Test Microphone")) {
        std::cerr << "avsync_bench: no sound input for the " << path << " path\n";
        return 1;
    }
    Tolbek::Aurwick::AudioDeviceManager& devices = Tolbek::Aurwick::AudioDeviceManager::Instance();
    if (system)
        devices.StartGrabbing();
    h.Start();
    double firstMinute = 0;
    double const sample = std::min(60.0, seconds);
    for (double t = 0; t < seconds;) {
        double const step = std::min(1.0, seconds - t);
        h.Pump(static_cast<int>(step * 1000));
        t += step;
        if (firstMinute == 0 && t >= sample)
            firstMinute = ResidentMegabytes();
    }
    double const last = ResidentMegabytes();
    h.Stop();
    if (system)
        devices.StopGrabbing();
    QFile::remove(QString::fromStdString(out));
    if (!QFile::copy(QString::fromStdString(h.FilePath()), QString::fromStdString(out))) {
        std::cerr << "avsync_bench: cannot copy the recording to " << out << "\n";
        return 1;
    }
    std::printf("rss %.1f %.1f\n", firstMinute, last);
    return 0;
}


struct Figures
{
    double median = 0, spread = 0, drift = 0;
    std::size_t count = 0;
};

// Each offset less the median of its neighbours (seven on either side): what moved with this flash
// alone.
std::vector<double> Residuals(std::vector<std::pair<double, double>> const& offsets)
{
    std::vector<double> residuals;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        std::vector<double> around;
        for (std::size_t k = i < 7 ? 0 : i - 7; k < std::min(offsets.size(), i + 8); ++k)
            around.push_back(offsets[k].second);
        residuals.push_back(offsets[i].second - Median(around));
    }
    return residuals;
}

// The flashes the player itself showed late or early: those whose offset in the reference stands
// more than PLAYER_LATE from its neighbours'. The two files count time from different origins;
// the flash times differ by a fraction of a second that all pairs share plus whole seconds, which
// are found where the two files' residuals agree best. Returns the flash times (ours) to leave out.
constexpr double PLAYER_LATE = 12.0;   // ms

std::vector<double> PlayerFlashes(std::vector<std::pair<double, double>> const& ours,
                                  std::vector<std::pair<double, double>> const& reference)
{
    std::vector<double> out;
    if (ours.empty() || reference.empty())
        return out;
    std::vector<double> refTimes;
    for (auto const& r : reference)
        refTimes.push_back(r.first);
    auto nearest = [&](double t) {
        auto it = std::lower_bound(refTimes.begin(), refTimes.end(), t);
        std::size_t i = static_cast<std::size_t>(it - refTimes.begin());
        if (i == refTimes.size() || (i > 0 && t - refTimes[i - 1] < refTimes[i] - t))
            --i;
        return i;
    };
    std::vector<double> fractions;
    for (auto const& o : ours) {
        double const d = refTimes[nearest(o.first)] - o.first;
        fractions.push_back(d - std::round(d));
    }
    double const fraction = Median(fractions);
    std::vector<double> const ro = Residuals(ours), rr = Residuals(reference);
    int bestShift = 0;
    double best = -1e18;
    for (int shift = -10; shift <= 10; ++shift) {
        double agree = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            double const t = ours[i].first + fraction + shift;
            std::size_t const k = nearest(t);
            if (std::fabs(refTimes[k] - t) < 0.2)
                agree += ro[i] * rr[k];
        }
        if (agree > best) {
            best = agree;
            bestShift = shift;
        }
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
        double const t = ours[i].first + fraction + bestShift;
        std::size_t const k = nearest(t);
        if (std::fabs(refTimes[k] - t) < 0.2 && std::fabs(rr[k]) > PLAYER_LATE)
            out.push_back(ours[i].first);
    }
    return out;
}

Figures Measure(std::vector<std::pair<double, double>> const& offsets)
{
    Figures f;
    f.count = offsets.size();
    std::vector<double> all;
    for (auto const& o : offsets)
        all.push_back(o.second);
    f.median = Median(all);
    if (offsets.empty())
        return f;
    // Largest minus smallest within each minute of the recording (from its first event).
    double const t0 = offsets.front().first;
    double lo = 1e9, hi = -1e9;
    int minute = 0;
    for (auto const& o : offsets) {
        int const m = static_cast<int>((o.first - t0) / 60.0);
        if (m != minute) {
            f.spread = std::max(f.spread, hi - lo);
            lo = 1e9;
            hi = -1e9;
            minute = m;
        }
        lo = std::min(lo, o.second);
        hi = std::max(hi, o.second);
    }
    f.spread = std::max(f.spread, hi - lo);
    std::size_t const n = std::min<std::size_t>(30, all.size());
    f.drift = Median(std::vector<double>(all.end() - n, all.end())) - Median(std::vector<double>(all.begin(), all.begin() + n));
    return f;
}

void Dump(std::string const& path, std::vector<std::pair<double, double>> const& offsets)
{
    std::ofstream out(path);
    for (auto const& o : offsets)
        out << o.first << " " << o.second << "\n";
}

int Compare(std::string const& label, std::string const& ours, std::string const& reference, double shiftMs,
            std::string const& dump)
{
    e2e::FlashesAndBeeps const a = e2e::FindFlashesAndBeeps(ours);
    e2e::FlashesAndBeeps const b = e2e::FindFlashesAndBeeps(reference);
    if (!a.ok || !b.ok) {
        std::cerr << "avsync_bench: cannot read " << (a.ok ? reference : ours) << "\n";
        return 1;
    }
    auto const ourOffsets = e2e::FlashBeepOffsets(a, 0);
    auto const referenceOffsets = e2e::FlashBeepOffsets(b, shiftMs);
    if (!dump.empty()) {
        Dump(dump + ".ours", ourOffsets);
        Dump(dump + ".reference", referenceOffsets);
    }
    Figures const o = Measure(ourOffsets);
    Figures const r = Measure(referenceOffsets);
    if (o.count < 10 || r.count < 10) {
        std::cerr << "avsync_bench: too few flashes with their beeps (ours " << o.count << " of " << a.flashes.size()
                  << " flashes, " << a.beeps.size() << " beeps; reference " << r.count << " of " << b.flashes.size()
                  << " flashes, " << b.beeps.size() << " beeps)\n";
        return 1;
    }
    // Our jitter without the player's: the spread leaves out the flashes the reference saw the
    // player show out of step (it records the same playback).
    std::vector<double> const playerFlashes = PlayerFlashes(ourOffsets, referenceOffsets);
    std::vector<std::pair<double, double>> steady;
    for (auto const& o : ourOffsets)
        if (std::find(playerFlashes.begin(), playerFlashes.end(), o.first) == playerFlashes.end())
            steady.push_back(o);
    Figures const s = Measure(steady);
    std::printf("%s: ours %zu events, median %.1f ms, spread %.1f ms, drift %.1f ms; reference %zu events, median "
                "%.1f ms, spread %.1f ms, drift %.1f ms\n",
                label.c_str(), o.count, o.median, o.spread, o.drift, r.count, r.median, r.spread, r.drift);
    std::printf("%s: %zu flashes the player showed out of step (the reference's offset more than %.0f ms from its "
                "neighbours') left out of the spread: ours %.1f ms without them\n",
                label.c_str(), playerFlashes.size(), PLAYER_LATE, s.spread);
    std::printf("%s: median %.0f ms, spread %.0f ms, drift %.0f ms\n", label.c_str(), o.median - r.median, s.spread,
                o.drift - r.drift);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 9 && std::strcmp(argv[1], "--record") == 0)
        return Record(std::atof(argv[2]), argv[3], QRect(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])),
                      argv[8]);
    if (argc >= 6 && std::strcmp(argv[1], "--compare") == 0)
        return Compare(argv[2], argv[3], argv[4], std::atof(argv[5]), argc >= 7 ? argv[6] : "");
    std::cerr << "usage: avsync_bench --record SECONDS mic|system X Y W H OUT | --compare LABEL OURS REFERENCE SHIFT_MS [DUMP]\n";
    return 2;
}
