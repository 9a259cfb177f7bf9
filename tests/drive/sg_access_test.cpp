// The drive-access note: which CD/DVD device nodes the user may not open, the
// group that owns them, and the status text that names it.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "drive/sg_access.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// A sysfs class folder and a /dev folder with the given sgN devices and types.
struct FakeMachine {
    std::string sysfs;
    std::string dev;

    explicit FakeMachine(const std::vector<std::pair<std::string, std::string>>& devices) {
        const std::string root = test::make_temp_dir("sg");
        sysfs = root + "/sys";
        dev = root + "/dev";
        fs::create_directories(dev);
        for (const auto& [name, type] : devices) {
            fs::create_directories(sysfs + "/" + name + "/device");
            std::ofstream(sysfs + "/" + name + "/device/type") << type;
            std::ofstream(dev + "/" + name) << "";
        }
    }
};

TEST(DriveAccess, OnlyRefusedNodesOfCdDvdDrivesAreReported) {
    // sg0 a disk, sg1 and sg10 CD/DVD drives, sg2 a drive whose node is
    // missing, sg3 a drive the user may open.
    FakeMachine m({{"sg0", "0\n"}, {"sg1", "5\n"}, {"sg10", "5\n"}, {"sg2", "5\n"}, {"sg3", "5\n"}});
    fs::remove(m.dev + "/sg2");
    std::set<std::string> asked;
    const auto refused = find_unopenable_drive_nodes(m.sysfs, m.dev, [&](const std::string& node) {
        asked.insert(node);
        return node == m.dev + "/sg3";
    });
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].node, m.dev + "/sg1");
    EXPECT_EQ(refused[1].node, m.dev + "/sg10");
    EXPECT_EQ(asked, (std::set<std::string>{m.dev + "/sg1", m.dev + "/sg10", m.dev + "/sg3"}));

    // The group is the node's own, by name.
    struct stat st {};
    ASSERT_EQ(::stat(refused[0].node.c_str(), &st), 0);
    const group* g = getgrgid(st.st_gid);
    EXPECT_EQ(refused[0].group, g ? std::string(g->gr_name) : std::to_string(st.st_gid));
}

TEST(DriveAccess, GroupWithReadAndWriteIsTheOneToJoin) {
    FakeMachine m({{"sg1", "5\n"}, {"sg0", "0\n"}});
    const std::string node = m.dev + "/sg1";
    // As root the node can be given to another group, as udev gives drives
    // to cdrom; otherwise it stays in our own group.
    const group* cdrom = getuid() == 0 ? getgrnam("cdrom") : nullptr;
    if (cdrom) {
        ASSERT_EQ(::chown(node.c_str(), 0, cdrom->gr_gid), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(node.c_str(), &st), 0);
    if (st.st_gid == 0) GTEST_SKIP() << "needs a node owned by a group other than root";
    const auto refuse = [](const std::string&) { return false; };

    ASSERT_EQ(::chmod(node.c_str(), 0660), 0);
    auto refused = find_unopenable_drive_nodes(m.sysfs, m.dev, refuse);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].group_may_open);

    // A group that may only read cannot drive a burner.
    ASSERT_EQ(::chmod(node.c_str(), 0640), 0);
    refused = find_unopenable_drive_nodes(m.sysfs, m.dev, refuse);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_FALSE(refused[0].group_may_open);
}

TEST(DriveAccess, NoteNamesTheNodesAndTheGroups) {
    struct Case {
        std::vector<SgNodeAccess> nodes;
        std::vector<std::string> groups;
        std::string text;
    };
    const Case cases[] = {
        {{}, {}, ""},
        {{{"/dev/sg1", "cdrom", true}}, {"cdrom"}, "Join group cdrom, log in again (/dev/sg1)"},
        {{{"/dev/sg1", "cdrom", true}, {"/dev/sg2", "cdrom", true}},
         {"cdrom"},
         "Join group cdrom, log in again (/dev/sg1, /dev/sg2)"},
        {{{"/dev/sg1", "cdrom", true}, {"/dev/sg2", "optical", true}, {"/dev/sg3", "burn", true}},
         {"cdrom", "optical", "burn"},
         "Join groups cdrom, optical and burn, log in again (/dev/sg1, /dev/sg2, /dev/sg3)"},
        // A node its group may not open: no group to name.
        {{{"/dev/sg1", "root", false}}, {}, "No access to /dev/sg1: see the help pages"},
        {{{"/dev/sg1", "root", false}, {"/dev/sg2", "cdrom", true}},
         {"cdrom"},
         "Join group cdrom, log in again (/dev/sg1, /dev/sg2)"},
    };
    for (const Case& c : cases) {
        const DriveAccessNote note = make_drive_access_note(c.nodes);
        EXPECT_EQ(note.groups, c.groups);
        EXPECT_EQ(note.status_text, c.text);
        EXPECT_EQ(note.empty(), c.nodes.empty());
    }
}

TEST(DriveAccess, MissingSysfsMeansNoNote) {
    EXPECT_TRUE(find_unopenable_drive_nodes("/nonexistent/sysfs", "/dev").empty());
}

}  // namespace
}  // namespace quillon
