// Image creation and burning against copying the same bytes. A 74-minute
// audio disc (333 000 sectors, ten tracks) in a virtual drive of the real
// drive-access manager is copied to a bin/cue image through the image
// dialog, and its bin/cue is burnt through the burner dialog to a virtual
// blank CD-R (one per repeat). Each is timed right after its peer, in the
// same run and from the same state (the previous output deleted, nothing
// waiting to be written): the burn after `dd bs=23520` of the bin file, the
// image after `dd bs=23520 conv=fsync` (the image job puts its image on the
// disk before it writes the cue file); `cp` is shown beside them. Goals:
// each at most 1.2 times its peer, as min/median/max of the ratio over the
// repeats.
//
// Then the burn at the drive's pace: a 2-minute disc burnt to a blank CD-R
// paced like an N× drive (`speed=N`, default 16) against the time its
// sectors take at that pace, pre-gap included (goal: at most 1.02 times).
// The same paced burn from a cue file of two FLAC files (decoded on the
// burner's own thread ahead of the writes), against the same pace (goal: at
// most 1.02 times).
// The dialogs run offscreen unless there is a display.
//
//   build-dir/bench/bench_burn [folder] [--repeats N] [--speed N] [--paced-only]
//
// --paced-only leaves out the 74-minute disc and times the paced burns alone.
//
// The disc (about 783 MB) is written once into the folder (default
// $TMPDIR/quillon-bench-burn-disc) and reused, the short one into its
// sub-folder "paced"; the copies, images and burnt discs go into its
// sub-folder "out", each deleted once measured.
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
#include "bench/support/bench_args.h"
#include "burn/burner.h"
#include "burn/ui/burner_dialog.h"
#include "burn/ui/file_dialogs.h"
#include "burn/ui/image_dialog.h"
#include "core/language.h"
#include "drive/toc.h"
#include "platform/ui/ui.h"
#include "tests/support/virtual_drive_layer.h"
#include "vdrive/disc_image.h"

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
    std::vector<double> cp, dd, dd_fsync, image, burn, paced, pace, paced_flac;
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

constexpr int kPacedDiscSectors = 9000;  // 2 minutes

// The position in the drive table of entry `entry` of QUILLON_VIRTUAL_DRIVES:
// entry N is target N % 8, LUN N / 8 of the virtual adapter, and the table
// lists targets before LUNs, so beyond eight drives the two orders differ.
int drive_of_entry(int entry) {
    for (int d = 0; d < drive_table().count(); ++d) {
        const DriveAddress& a = drive_table().drives[static_cast<size_t>(d)].address;
        if (a.lun * 8 + a.target == entry) return d;
    }
    return -1;
}

// Runs the burner dialog on `cue` with the drive at `drive_index` until the
// burn ends; its seconds from the click on Burn, or -1 when Burn stays
// disabled. `*same` tells whether the burnt bin holds the image's bytes.
double burn_through_dialog(std::string& chosen, const fs::path& cue, const fs::path& bin, int drive_index,
                           const fs::path& burnt, bool* same) {
    chosen = cue.string();
    burn::BurnerDialog burner(nullptr);
    control<QComboBox>(&burner, burn::burner_ctl::kBurnerList)->setCurrentIndex(drive_index);
    control<QPushButton>(&burner, burn::burner_ctl::kBrowse)->click();
    *same = false;
    if (!control<QPushButton>(&burner, burn::burner_ctl::kBurn)->isEnabled()) return -1;
    const auto start = Clock::now();
    control<QPushButton>(&burner, burn::burner_ctl::kBurn)->click();
    wait_until([&] {
        return burner.state().burning == 0 && control<QPushButton>(&burner, burn::burner_ctl::kClose)->isEnabled();
    });
    const double seconds = seconds_since(start);
    std::error_code ec;
    *same = fs::file_size(burnt, ec) == fs::file_size(bin, ec) && timed_run({"cmp", "-s", bin.string(), burnt.string()}) >= 0;
    return seconds;
}

void empty_folder(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path(), ec);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    fs::path dir = bench::default_disc_folder("quillon-bench-burn-disc");
    int repeats = 5;
    int speed = 16;
    bool paced_only = false;
    bench::BenchArgs args(argv[0], &dir);
    args.number("--repeats", &repeats).number("--speed", &speed).flag("--paced-only", &paced_only);
    if (const auto status = args.parse(argc, argv)) return *status;
    repeats = std::max(1, repeats);
    speed = std::max(1, speed);
    if (!paced_only &&
        !bench::ensure_bench_disc(dir, std::vector<vdrive::AudioTrackSpec>(10, {bench::kBenchDiscSectors / 10}))) {
        std::fprintf(stderr, "cannot write the disc image into %s\n", dir.c_str());
        return 1;
    }
    const fs::path paced_dir = dir / "paced";
    const fs::path paced_bin = paced_dir / "paced.bin", paced_cue = paced_dir / "paced.cue";
    // Without the long disc the paced one stands in the source drive.
    const fs::path bin = paced_only ? paced_bin : bench::bench_disc_bin(dir);
    const fs::path cue = paced_only ? paced_cue : bench::bench_disc_cue(dir);
    std::error_code ec;
    if (fs::file_size(paced_bin, ec) != uint64_t{kPacedDiscSectors} * 2352 || !fs::exists(paced_cue)) {
        fs::create_directories(paced_dir, ec);
        try {
            vdrive::write_audio_disc(paced_dir.string(), "paced", {{kPacedDiscSectors / 2}, {kPacedDiscSectors / 2}});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    // The paced disc as two FLAC files with a cue file naming them as WAVE.
    const fs::path flac_cue = paced_dir / "flac.cue";
    if (!fs::exists(flac_cue)) {
        const fs::path raw = paced_dir / "half.raw";
        for (int half = 0; half < 2; ++half) {
            const std::string skip = "skip=" + std::to_string(half * kPacedDiscSectors / 2);
            const std::string count = "count=" + std::to_string(kPacedDiscSectors / 2);
            const fs::path flac = paced_dir / ("half" + std::to_string(half + 1) + ".flac");
            if (timed_run({"dd", "if=" + paced_bin.string(), "of=" + raw.string(), "bs=2352", skip, count,
                           "status=none"}) < 0 ||
                timed_run({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                           "--channels=2", "--bps=16", "--sample-rate=44100", "-o", flac.string(), raw.string()}) < 0) {
                std::fprintf(stderr, "cannot make the FLAC files of the paced disc (flac installed?)\n");
                return 1;
            }
        }
        fs::remove(raw, ec);
        FILE* f = std::fopen(flac_cue.c_str(), "w");
        if (!f) return 1;
        std::fprintf(f, "FILE \"half1.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                        "FILE \"half2.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
        std::fclose(f);
    }
    const fs::path out = dir / "out";
    fs::remove_all(out, ec);
    fs::create_directories(out);

    // The disc, one blank CD-R for each repeat, then one paced blank CD-R for
    // each repeat.
    std::string drives = "cue:" + cue.string();
    for (int i = 0; i < repeats; ++i) drives += ";blank:cdr,image=" + (out / ("burnt-" + std::to_string(i))).string();
    for (int i = 0; i < 2 * repeats; ++i) {
        drives += ";blank:cdr,speed=" + std::to_string(speed) +
                  ",image=" + (out / ("paced-" + std::to_string(i))).string();
    }
    if (!test::start_virtual_drive_layer(drives) || drive_table().count() != 3 * repeats + 1) {
        std::fprintf(stderr, "the drive-access manager did not start with %d drives\n", 3 * repeats + 1);
        return 1;
    }
    load_language_file(QUILLON_SOURCE_DIR "/data/Lang/VEL_English.lng");
    test::NullDriveWindow drive_window;
    if (!read_toc(drive_window, drive_table().drives[static_cast<size_t>(drive_of_entry(0))].address)) {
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
    for (int i = 0; i < (paced_only ? 0 : repeats); ++i) {
        // Each contestant starts with the previous one's output deleted and
        // nothing of it still waiting to be written to the disk.
        ::sync();
        const double cp = timed_run({"cp", bin.string(), (out / "cp.bin").string()});
        empty_folder(out);
        ::sync();
        const double dd = timed_run({"dd", "if=" + bin.string(), "of=" + (out / "dd.bin").string(), "bs=23520",
                                     "status=none"});
        empty_folder(out);
        ::sync();

        // Burning: the burner dialog, its cue file, the blank CD-R, Burn.
        bool burn_ok = false;
        const double burn_seconds =
            burn_through_dialog(chosen, cue, bin, drive_of_entry(i + 1), out / ("burnt-" + std::to_string(i) + ".bin"),
                                &burn_ok);
        empty_folder(out);
        ::sync();

        const double dd_fsync = timed_run({"dd", "if=" + bin.string(), "of=" + (out / "dd.bin").string(),
                                           "bs=23520", "conv=fsync", "status=none"});
        empty_folder(out);
        ::sync();

        // Image creation: Action > Rip in Bin/Cue, the save dialog answered,
        // dialog 211 until it closes.
        QWidget main_window;
        chosen = (out / "image.bin").string();
        const auto start = Clock::now();
        burn::start_image_creation(&main_window, drive_of_entry(0));
        const double image = seconds_since(start);
        const bool image_ok = fs::file_size(out / "image.bin", ec) == kDiscBytes && fs::exists(out / "image.cue");
        empty_folder(out);

        std::printf("repeat %d: cp %.3f s, dd %.3f s, burn %.3f s%s, dd+fsync %.3f s, image %.3f s%s\n", i + 1, cp, dd,
                    burn_seconds, burn_ok ? "" : " (WRONG BURN)", dd_fsync, image, image_ok ? "" : " (WRONG IMAGE)");
        std::fflush(stdout);
        ok = ok && cp > 0 && dd > 0 && dd_fsync > 0 && image_ok && burn_ok;
        f.cp.push_back(cp);
        f.dd.push_back(dd);
        f.dd_fsync.push_back(dd_fsync);
        f.image.push_back(image);
        f.burn.push_back(burn_seconds);
    }

    // The burn at the drive's pace: every sector written, the 150 of the
    // first track's pre-gap included, takes 1/(75·N) s.
    const double pace = (kPacedDiscSectors + 150) / (75.0 * speed);
    for (int i = 0; i < repeats; ++i) {
        bool same = false;
        const double seconds = burn_through_dialog(chosen, paced_cue, paced_bin, drive_of_entry(repeats + 1 + i),
                                                   out / ("paced-" + std::to_string(i) + ".bin"), &same);
        empty_folder(out);
        std::printf("paced repeat %d: burn at %dx %.3f s, pace %.3f s%s\n", i + 1, speed, seconds, pace,
                    same ? "" : " (WRONG BURN)");
        std::fflush(stdout);
        ok = ok && same;
        f.paced.push_back(seconds);
        f.pace.push_back(pace);
    }
    for (int i = 0; i < repeats; ++i) {
        bool same = false;
        const double seconds = burn_through_dialog(chosen, flac_cue, paced_bin, drive_of_entry(2 * repeats + 1 + i),
                                                   out / ("paced-" + std::to_string(repeats + i) + ".bin"), &same);
        empty_folder(out);
        std::printf("paced repeat %d from FLAC: burn at %dx %.3f s, pace %.3f s%s\n", i + 1, speed, seconds, pace,
                    same ? "" : " (WRONG BURN)");
        std::fflush(stdout);
        ok = ok && same;
        f.paced_flac.push_back(seconds);
    }
    test::stop_virtual_drive_layer();
    if (!ok) {
        std::printf("a copy, image or burn went wrong: no ratios\n");
        return 1;
    }
    const std::vector<double> burn_dd = ratios(f.burn, f.dd), image_dd = ratios(f.image, f.dd_fsync);
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("ratio min / median / max over %d repeats\n", repeats);
    const std::vector<double> paced = ratios(f.paced, f.pace);
    const std::vector<double> paced_flac = ratios(f.paced_flac, f.pace);
    std::printf("  paced burn at %dx / pace: %s (goal <= 1.02 in every repeat: %s)\n", speed,
                min_median_max(paced).c_str(), worst(paced) <= 1.02 ? "met" : "missed");
    std::printf("  paced burn from FLAC at %dx / pace: %s (goal <= 1.02 in every repeat: %s)\n", speed,
                min_median_max(paced_flac).c_str(), worst(paced_flac) <= 1.02 ? "met" : "missed");
    if (paced_only) return 0;
    std::printf("  burn / dd:        %s (goal <= 1.2 in every repeat: %s)\n", min_median_max(burn_dd).c_str(),
                worst(burn_dd) <= 1.2 ? "met" : "missed");
    std::printf("  image / dd+fsync: %s (goal <= 1.2 in every repeat: %s)\n", min_median_max(image_dd).c_str(),
                worst(image_dd) <= 1.2 ? "met" : "missed");
    std::printf("  burn / cp:        %s\n", min_median_max(ratios(f.burn, f.cp)).c_str());
    std::printf("  image / cp:       %s\n", min_median_max(ratios(f.image, f.cp)).c_str());
    return 0;
}
