#include "platform/shell/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/test_files.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

struct FolderCase {
    const char* name;
    const char* home;         // nullptr: unset
    const char* config_home;  // nullptr: unset
    const char* expected;
};

TEST(ShellFolders, AppDataFolder) {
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
    const std::string home = test::make_temp_dir("home");
    const std::string config = home + "/.config";
    std::filesystem::create_directories(config);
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
        std::filesystem::remove(config + "/user-dirs.dirs");
        if (c.user_dirs) test::write_file(config + "/user-dirs.dirs", c.user_dirs);
        test::ScopedEnv music("XDG_MUSIC_DIR", c.env_music);
        std::string expected = c.expected;
        if (expected.front() == '~') expected = home + expected.substr(1);
        EXPECT_EQ(shell::music_folder(), expected);
    }
}

TEST(ShellFolders, FixedDiskMountPoints) {
    const std::string mounts =
        "overlay / overlay rw,relatime 0 0\n"
        "proc /proc proc rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/nvme0n1p2 /home ext4 rw 0 0\n"
        "/dev/sda1 /mnt/My\\040Disk vfat rw 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "/dev/sdb1 /media/u/DVD udf ro 0 0\n"
        "/dev/nvme0n1p2 /home ext4 rw 0 0\n"
        "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
        "/dev/sda2 / ext4 rw 0 0\n"
        "garbage\n\n\xff\xfe /x\n"
        "/dev/sdc1 relative ext4 rw 0 0\n";
    EXPECT_EQ(shell::fixed_disk_mount_points_from(mounts),
              (std::vector<std::string>{"/", "/home", "/mnt/My Disk", "/boot/efi"}));
    EXPECT_EQ(shell::fixed_disk_mount_points_from(""), std::vector<std::string>{"/"});

    const auto live = shell::fixed_disk_mount_points();
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.front(), "/");
}

}  // namespace
}  // namespace quillon
