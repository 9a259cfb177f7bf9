// Image creation and burning against copying the same bytes. A 74-minute
// audio disc (333 000 sectors, ten tracks) in a virtual drive of the real
// drive-access manager is copied to a bin/cue image through the image
// dialog, and its bin/cue is burnt through the burner dialog to a virtual
// blank CD-R (one per repeat); beside each, in the same run, `cp` and
// `dd bs=23520` (the block of ten sectors the program reads and writes) copy
// the bin file. The goals: image creation at most 1.3 times the copy,
// burning at most 1.5 times, as min/median/max of the ratio over the repeats.
// The dialogs run offscreen unless there is a display.
//
//   build-dir/bench/bench_burn [folder] [--repeats N]
//
// The disc (about 783 MB) is written once into the folder (default
// $TMPDIR/quillon-bench-burn-disc) and reused; the copies, images and burnt
// discs go into its sub-folder "out", emptied after every repeat.
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/dialog_builder.h"
#include "bench/support/bench_disc.h"
#include "burn/burner.h"
#include "burn/ui/burner_dialog.h"
#include "burn/ui/file_dialogs.h"
#include "burn/ui/image_dialog.h"
#include "core/language.h"
#include "drive/toc.h"
#include "platform/ui/ui.h"
#include "tests/support/virtual_drive_layer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quillon;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr uint64_t kDiscBytes = uint64_t{bench::kBenchDiscSectors} * 2352;

// Runs a program (no shell) and returns its elapsed seconds, or -1.
double timed_run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds_since(start);
}

// Runs the event loop (sleeping between events, as the program's does) until
// `done` holds; it is checked every 10 ms.
template <class F>
void wait_until(F done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start(10);
    if (!done()) loop.exec();
}

struct Figures {
    std::vector<double> cp, dd, dd_fsync, image, burn;
};

std::string min_median_max(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    char text[96];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", v.front(), median, v.back());
    return text;
}

std::vector<double> ratios(const std::vector<double>& ours, const std::vector<double>& peer) {
    std::vector<double> r;
    for (size_t i = 0; i < ours.size(); ++i) r.push_back(ours[i] / peer[i]);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    fs::path dir = bench::default_disc_folder("quillon-bench-burn-disc");
    int repeats = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] == '-') {
            // --help or anything unknown: no folder of that name.
            std::printf("usage: %s [folder] [--repeats N]\n", argv[0]);
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        } else {
            dir = argv[i];
        }
    }
    if (!bench::ensure_bench_disc(dir, std::vector<vdrive::AudioTrackSpec>(10, {bench::kBenchDiscSectors / 10}))) {
        std::fprintf(stderr, "cannot write the disc image into %s\n", dir.c_str());
        return 1;
    }
    const fs::path bin = bench::bench_disc_bin(dir), cue = bench::bench_disc_cue(dir);
    const fs::path out = dir / "out";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);

    // The disc, then one blank CD-R for each repeat.
    std::string drives = "cue:" + cue.string();
    for (int i = 0; i < repeats; ++i) drives += ";blank:cdr,image=" + (out / ("burnt-" + std::to_string(i))).string();
    if (!test::start_virtual_drive_layer(drives) || drive_table().count() != repeats + 1) {
        std::fprintf(stderr, "the drive-access manager did not start with %d drives\n", repeats + 1);
        return 1;
    }
    load_language_file(QUILLON_SOURCE_DIR "/data/Lang/VEL_English.lng");
    test::NullDriveWindow drive_window;
    if (!read_toc(drive_window, drive_table().drives[0].address)) {
        std::fprintf(stderr, "cannot read the table of contents of the virtual disc\n");
        return 1;
    }
    ui::set_message_box_handler([](const ui::MessageBoxRequest& r) {
        std::fprintf(stderr, "message box: %s\n", r.text.c_str());
        return ui::kIdOk;
    });
    std::string chosen;
    burn::set_file_dialog_handler([&](const burn::FileDialogRequest&) { return chosen; });

    // The page cache holds the disc for every contestant.
    timed_run({"cp", bin.string(), (out / "warm.bin").string()});
    fs::remove(out / "warm.bin", ec);

    Figures f;
    bool ok = true;
    for (int i = 0; i < repeats; ++i) {
        // Each contestant starts with nothing of the others still waiting to
        // be written to the disk.
        ::sync();
        const double cp = timed_run({"cp", bin.string(), (out / "cp.bin").string()});
        fs::remove(out / "cp.bin", ec);
        ::sync();
        const double dd = timed_run({"dd", "if=" + bin.string(), "of=" + (out / "dd.bin").string(), "bs=23520",
                                     "status=none"});
        fs::remove(out / "dd.bin", ec);
        ::sync();
        // The image job puts its image on the disk before it writes the cue
        // file; this copy does the same.
        const double dd_fsync = timed_run({"dd", "if=" + bin.string(), "of=" + (out / "dd.bin").string(),
                                           "bs=23520", "conv=fsync", "status=none"});
        fs::remove(out / "dd.bin", ec);
        ::sync();

        // Image creation: Action > Rip in Bin/Cue, the save dialog answered,
        // dialog 211 until it closes.
        QWidget main_window;
        chosen = (out / "image.bin").string();
        auto start = Clock::now();
        burn::start_image_creation(&main_window, 0);
        const double image = seconds_since(start);
        const bool image_ok = fs::file_size(out / "image.bin", ec) == kDiscBytes && fs::exists(out / "image.cue");
        ::sync();

        // Burning: the burner dialog, its cue file, the blank CD-R, Burn.
        double burn_seconds = 0;
        bool burn_ok = false;
        {
            chosen = cue.string();
            burn::BurnerDialog burner(nullptr);
            control<QComboBox>(&burner, burn::burner_ctl::kBurnerList)->setCurrentIndex(i + 1);
            control<QPushButton>(&burner, burn::burner_ctl::kBrowse)->click();
            if (control<QPushButton>(&burner, burn::burner_ctl::kBurn)->isEnabled()) {
                start = Clock::now();
                control<QPushButton>(&burner, burn::burner_ctl::kBurn)->click();
                wait_until([&] {
                    return burner.state().burning == 0 &&
                           control<QPushButton>(&burner, burn::burner_ctl::kClose)->isEnabled();
                });
                burn_seconds = seconds_since(start);
                const fs::path burnt = out / ("burnt-" + std::to_string(i) + ".bin");
                burn_ok = fs::file_size(burnt, ec) == kDiscBytes &&
                          timed_run({"cmp", "-s", bin.string(), burnt.string()}) >= 0;
            }
        }
        for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path(), ec);

        std::printf("repeat %d: cp %.3f s, dd %.3f s, dd+fsync %.3f s, image %.3f s%s, burn %.3f s%s\n", i + 1, cp, dd,
                    dd_fsync, image,
                    image_ok ? "" : " (WRONG IMAGE)", burn_seconds, burn_ok ? "" : " (WRONG BURN)");
        std::fflush(stdout);
        ok = ok && cp > 0 && dd > 0 && dd_fsync > 0 && image_ok && burn_ok;
        f.cp.push_back(cp);
        f.dd.push_back(dd);
        f.dd_fsync.push_back(dd_fsync);
        f.image.push_back(image);
        f.burn.push_back(burn_seconds);
    }
    test::stop_virtual_drive_layer();
    if (!ok) {
        std::printf("a copy, image or burn went wrong: no ratios\n");
        return 1;
    }
    const std::vector<double> image_cp = ratios(f.image, f.cp), burn_cp = ratios(f.burn, f.cp);
    const double image_worst = *std::max_element(image_cp.begin(), image_cp.end());
    const double burn_worst = *std::max_element(burn_cp.begin(), burn_cp.end());
    std::printf("ratio min / median / max over %d repeats\n", repeats);
    std::printf("  image / cp: %s (goal <= 1.3 in every repeat: %s)\n", min_median_max(image_cp).c_str(),
                image_worst <= 1.3 ? "met" : "missed");
    std::printf("  image / dd: %s\n", min_median_max(ratios(f.image, f.dd)).c_str());
    std::printf("  image / dd+fsync: %s\n", min_median_max(ratios(f.image, f.dd_fsync)).c_str());
    std::printf("  burn / cp:  %s (goal <= 1.5 in every repeat: %s)\n", min_median_max(burn_cp).c_str(),
                burn_worst <= 1.5 ? "met" : "missed");
    std::printf("  burn / dd:  %s\n", min_median_max(ratios(f.burn, f.dd)).c_str());
    return 0;
}
