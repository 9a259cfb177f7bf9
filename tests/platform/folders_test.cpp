/*
 * Tests how the shell helpers find the per-user configuration folder, the music folder and the
 * mount points of fixed disks, each from a table of cases. Environment variables are set per case
 * with ScopedEnv, the music cases write their own user-dirs.dirs under a temporary home, and the
 * disk cases pass the mount table as text with injected probes, so only the last test depends on
 * the machine it runs on. Expected folders carry no trailing slash.
 */
#include "platform/shell/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/platform/test_files.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

// One row: the values for HOME and XDG_CONFIG_HOME and the folder app_data_folder must return, an
// empty text meaning none could be found.
struct FolderCase {
    const char* name;
    const char* home;         // nullptr: unset
    const char* config_home;  // nullptr: unset
    const char* expected;
};

TEST(ShellFolders, AppDataFolder) {
    // An absolute XDG_CONFIG_HOME wins; a relative or empty one falls back to HOME plus
    // "/.config"; a root home gives "/.config", not "//.config"; a relative or unset HOME yields
    // an empty result.
    const FolderCase cases[] = {
        {"xdg wins", "/home/u", "/cfg/dir", "/cfg/dir"},
        {"trailing slash dropped", "/home/u", "/cfg/dir/", "/cfg/dir"},
        {"relative xdg ignored", "/home/u", "rel/cfg", "/home/u/.config"},
        {"empty xdg ignored", "/home/u", "", "/home/u/.config"},
        {"home only", "/home/u/", nullptr, "/home/u/.config"},
        {"root home", "/", nullptr, "/.config"},
        {"relative home is no home", "home/u", nullptr, ""},
        {"nothing known", nullptr, nullptr, ""},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so each case sets both variables itself, nullptr standing for
        // unset.
        test::ScopedEnv home("HOME", c.home);
        test::ScopedEnv xdg("XDG_CONFIG_HOME", c.config_home);
        EXPECT_EQ(shell::app_data_folder(), c.expected);
    }
}

struct MusicCase {
    const char* name;
    const char* user_dirs;  // content of user-dirs.dirs; nullptr: no file
    const char* env_music;  // XDG_MUSIC_DIR; nullptr: unset
    std::string expected;   // "~" stands for the home folder
};

TEST(ShellFolders, MusicFolder) {
    // A real temporary home is needed because music_folder reads HOME/.config/user-dirs.dirs from
    // disk once XDG_CONFIG_HOME is unset below.
    const std::string home = test::make_temp_dir("home");
    const std::string config = home + "/.config";
    std::filesystem::create_directories(config);
    // user-dirs.dirs wins over XDG_MUSIC_DIR; $HOME is replaced only as a whole name, so "$HOMEX"
    // is not; escaped quotes are unescaped; a relative or unclosed entry is skipped, and a
    // relative environment value too, ending at the home's "Music".
    const MusicCase cases[] = {
        {"from user-dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musique\"\n", nullptr,
         "~/Musique"},
        {"absolute in user-dirs", "XDG_MUSIC_DIR=\"/srv/music/\"\n", "/env/music", "/srv/music"},
        {"escaped quote", "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\"\"\n", nullptr, "~/My \"Music\""},
        {"relative is ignored", "XDG_MUSIC_DIR=\"Music\"\n", nullptr, "~/Music"},
        {"unclosed quote is ignored", "XDG_MUSIC_DIR=\"$HOME/Mus\n", "/env/music", "/env/music"},
        {"$HOMEX is not $HOME", "XDG_MUSIC_DIR=\"$HOMEX/m\"\n", nullptr, "~/Music"},
        {"no file, environment", nullptr, "/env/music", "/env/music"},
        {"no file, relative environment", nullptr, "env/music", "~/Music"},
        {"no file", nullptr, nullptr, "~/Music"},
    };
    test::ScopedEnv home_env("HOME", home.c_str());
    test::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case is removed first, so a case with no file really has none;
        // removing a missing file is not an error.
        std::filesystem::remove(config + "/user-dirs.dirs");
        if (c.user_dirs) test::write_file(config + "/user-dirs.dirs", c.user_dirs);
        test::ScopedEnv music("XDG_MUSIC_DIR", c.env_music);
        std::string expected = c.expected;
        // For example "~/Musique" becomes the temporary home followed by "/Musique".
        if (expected.front() == '~') expected = home + expected.substr(1);
        EXPECT_EQ(shell::music_folder(), expected);
    }
}

// Mount tables as /proc/self/mountinfo shows them on a few machines.
const char kDesktopMountinfo[] =
    "22 28 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "23 28 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8123456k,nr_inodes=2030864,mode=755\n"
    "26 28 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,size=1627000k,mode=755\n"
    "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "30 24 0:26 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw\n"
    "45 28 259:1 / /boot/efi rw,relatime shared:29 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077\n"
    "47 28 8:1 / /srv/Data\\040Disk rw,relatime shared:30 - ext4 /dev/sda1 rw\n"
    "50 28 7:0 / /snap/core22/1033 ro,nodev,relatime shared:31 - squashfs /dev/loop0 ro,errors=continue\n"
    "52 28 0:45 / /mnt/nas rw,relatime shared:33 - nfs4 nas.local:/export/music rw,vers=4.2,addr=192.168.1.5\n"
    "53 28 0:46 / /tmp rw,nosuid,nodev shared:34 - tmpfs tmpfs rw\n"
    "60 26 0:50 / /run/user/1000 rw,nosuid,nodev,relatime shared:40 - tmpfs tmpfs rw,size=812k,mode=700,uid=1000\n"
    "61 60 0:51 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:41 - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "70 28 8:17 / /media/u/STICK rw,nosuid,nodev,relatime shared:50 - vfat /dev/sdb1 rw,uid=1000\n"
    "71 28 11:0 / /media/u/AUDIO_CD ro,nosuid,nodev,relatime shared:51 - iso9660 /dev/sr0 ro,uid=1000\n"
    "72 28 8:33 / /media/u/DVD ro,nosuid,nodev,relatime shared:52 - udf /dev/sdc1 ro\n"
    "80 28 8:1 / /srv/Data\\040Disk rw,relatime shared:60 - ext4 /dev/sda1 rw\n";

// A laptop on btrfs: the root and the home folder are subvolumes of one
// partition (their device numbers are anonymous), a folder of the disk is
// hidden by a tmpfs mounted over it later.
const char kBtrfsMountinfo[] =
    "29 1 0:26 /@ / rw,noatime shared:1 - btrfs /dev/mapper/luks-3f2a rw,ssd,subvolid=256,subvol=/@\n"
    "30 29 0:26 /@home /home rw,noatime shared:2 - btrfs /dev/mapper/luks-3f2a rw,ssd,subvolid=257,subvol=/@home\n"
    "31 29 0:26 /@snapshots /.snapshots rw,noatime shared:3 - btrfs /dev/mapper/luks-3f2a rw,subvol=/@snapshots\n"
    "40 29 8:65 / /mnt/scratch rw,relatime shared:9 - xfs /dev/sde1 rw\n"
    "41 29 0:60 / /mnt/scratch rw,relatime shared:10 - tmpfs tmpfs rw\n"
    "42 29 43:0 / /mnt/remote rw,relatime shared:11 - ext4 /dev/nbd0 rw\n";

// A container: the root is an overlay, a few files are bind-mounted from the
// host's disk.
const char kContainerMountinfo[] =
    "500 400 0:80 / / rw,relatime master:200 - overlay overlay rw,lowerdir=/var/lib/docker/l/A:/var/lib/docker/l/B\n"
    "501 500 0:83 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw\n"
    "510 500 254:1 /var/lib/docker/containers/ab/hosts /etc/hosts rw,relatime - ext4 /dev/vda1 rw\n"
    "511 500 254:1 /srv/shared /data rw,relatime - ext4 /dev/vda1 rw\n"
    "garbage\n\n\xff\xfe - x\n"
    "512 500 254:1 / relative rw - ext4 /dev/vda1 rw\n"
    "513 500 254:1 / /short\n";

// The probe replaces the questions the code would otherwise ask the machine, so the result depends
// only on the mount table text and the home given.
TEST(ShellFolders, FixedDiskMountPoints) {
    // Only the stick and the DVD count as removable here; the CD on /dev/sr0 is still left out in
    // the desktop case, so its exclusion does not come from this set.
    const std::set<std::string> removable{"/dev/sdb1", "/dev/sdc1"};
    // /etc/hosts is bind-mounted as a file, so it is no folder: it drops out of the container list
    // and, when used as the home, drops the home too.
    const std::set<std::string> files{"/etc/hosts"};
    shell::MountProbe probe;
    probe.is_removable = [&](const std::string& device) { return removable.count(device) > 0; };
    probe.is_folder = [&](const std::string& path) { return files.count(path) == 0; };
    // Each case pairs a mount table and a home with the expected list: the home first, then "/",
    // then the remaining mount points in table order, with "\040" read as a space and a mount
    // point listed twice kept once.
    struct Case {
        const char* name;
        const char* mountinfo;
        std::string home;
        std::vector<std::string> expected;
    } const cases[] = {
        {"desktop: no USB stick, CD, DVD, NFS, tmpfs, snap or gvfs", kDesktopMountinfo, "/home/u",
         {"/home/u", "/", "/boot/efi", "/srv/Data Disk"}},
        {"btrfs subvolumes, a hidden folder, a network block device", kBtrfsMountinfo, "/home/u",
         {"/home/u", "/", "/home", "/.snapshots"}},
        {"container: overlay root, bind-mounted files left out", kContainerMountinfo, "/root",
         {"/root", "/", "/data"}},
        {"home that is no folder", kContainerMountinfo, "/etc/hosts", {"/", "/data"}},
        {"no home", "", "", {"/"}},
        {"home is the root", kDesktopMountinfo, "/", {"/", "/boot/efi", "/srv/Data Disk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the btrfs table, /mnt/scratch is left out because a tmpfs is mounted over it later,
        // and the network block device is left out too; malformed container lines are skipped.
        EXPECT_EQ(shell::fixed_disk_mount_points_from(c.mountinfo, c.home, probe), c.expected);
    }
}

// Only the first two entries are checked, since the rest depend on the machine; the home is a
// fresh temporary folder so it is surely a folder.
TEST(ShellFolders, FixedDiskMountPointsOfThisMachine) {
    const std::string home = test::make_temp_dir("diskhome");
    test::ScopedEnv home_env("HOME", home.c_str());
    const auto live = shell::fixed_disk_mount_points();
    ASSERT_GE(live.size(), 2u);
    EXPECT_EQ(live[0], home);
    EXPECT_EQ(live[1], "/");
}

}  // namespace
}  // namespace quillon
