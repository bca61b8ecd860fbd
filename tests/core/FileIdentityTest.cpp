/*
 * Checks the two shapes a remembered file's key can take: "path:" with the SHA-256 of the
 * standardized path, and "vol:" with the volume's UUID and the file's inode number. The path tests
 * use paths that do not exist or a lookup without a UUID source. The volume tests write a small
 * UUID mapping for the temporary folder's real device and hand it in as the lookup, so the mapping
 * has to be written before the key is asked for. Where no lookup is passed, as in the last test,
 * the outcome depends on the machine, and both shapes are accepted.
 */
#include "FileIdentity.h"

#include "PlaybackPositionStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace lentara;

namespace {

// No UUID source at all: every key takes the path form.
const FileIdentity::VolumeLookup kNoVolumes{QString(), QString()};

// ASSERT_TRUE returns from this helper alone, so a test goes on even if the file could not be
// created. The file is closed, and its contents written out, when the function returns.
void touchFile(const QString& path, const QByteArray& contents = "audio") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A SHA-256 digest has 256 bits, which makes 64 hex digits. Upper-case digits do not match.
bool isPathKey(const QString& key) {
    static const QRegularExpression form(QStringLiteral("^path:[0-9a-f]{64}$"));
    return form.match(key).hasMatch();
}

// The digest is written out because saved records are found by it: another hash, encoding or path
// clean-up would leave them unreachable. The space and the é make percent-encoded or Latin-1 input
// give a different digest.
TEST(FileIdentity, PathKeyIsSha256OfUtf8Path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromUtf8("/nonexistent/Lentara test/Café.mp3"));
    EXPECT_EQ(PlaybackPositionStore::identity(url),
              "path:a070a74d9a349d25f71313a098b601b4d86ce48142d351a5e6706b5790e1cc18");
}

struct StandardizeCase {
    const char* written;
    const char* standardized;
};

class Standardization : public testing::TestWithParam<StandardizeCase> {};

// The cleaned path is also compared with a literal, since two keys that were wrong in the same way
// would still be equal.
TEST_P(Standardization, SameLocationSameKey) {
    const QUrl written = QUrl::fromLocalFile(QString::fromUtf8(GetParam().written));
    const QUrl plain = QUrl::fromLocalFile(QString::fromUtf8(GetParam().standardized));
    EXPECT_EQ(FileIdentity::standardizedPath(written), QString::fromUtf8(GetParam().standardized));
    const QString key = PlaybackPositionStore::identity(written);
    EXPECT_TRUE(isPathKey(key)) << key.toStdString();
    EXPECT_EQ(key, PlaybackPositionStore::identity(plain));
}

// In the last row the single dot goes, then the two ".." take away y and x, which leaves
// /nonexistent/music/a.mp3.
INSTANTIATE_TEST_SUITE_P(FileIdentity, Standardization,
                         testing::ValuesIn(std::vector<StandardizeCase>{
                             {"/nonexistent/./music/a.mp3", "/nonexistent/music/a.mp3"},
                             {"/nonexistent/x/../music/a.mp3", "/nonexistent/music/a.mp3"},
                             {"/nonexistent//music///a.mp3", "/nonexistent/music/a.mp3"},
                             {"/nonexistent/music/./x/y/../../a.mp3", "/nonexistent/music/a.mp3"},
                         }));

// The paths differ in letter case alone, so the path is not case-folded before hashing.
TEST(FileIdentity, DifferentPathsDifferentKeys) {
    EXPECT_NE(PlaybackPositionStore::identity(QUrl::fromLocalFile("/nonexistent/a.mp3")),
              PlaybackPositionStore::identity(QUrl::fromLocalFile("/nonexistent/A.mp3")));
}

// With kNoVolumes both keys take the path form, so they differ through the paths alone, although
// both names lead to the same file.
TEST(FileIdentity, SymbolicLinksAreNotResolvedForThePathForm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touchFile(dir.filePath("real.mp3"));
    ASSERT_TRUE(QFile::link(dir.filePath("real.mp3"), dir.filePath("link.mp3")));
    EXPECT_EQ(FileIdentity::standardizedPath(QUrl::fromLocalFile(dir.filePath("link.mp3"))),
              dir.filePath("link.mp3"));
    EXPECT_NE(FileIdentity::key(QUrl::fromLocalFile(dir.filePath("link.mp3")), kNoVolumes),
              FileIdentity::key(QUrl::fromLocalFile(dir.filePath("real.mp3")), kNoVolumes));
}

// A temporary folder with a stand-in for the system's UUID mapping of its device.
class VolumeKeyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_mapping.isValid());
        struct stat info {};
        // The device number comes from the real folder, because the files made in it carry the
        // same one and the mapping must be filed under it.
        ASSERT_EQ(::stat(QFile::encodeName(m_dir.path()).constData(), &info), 0);
        m_device = info.st_dev;
    }

    // udev's database form: b<major>:<minor> with an E:ID_FS_UUID line.
    FileIdentity::VolumeLookup udevLookup(const QByteArray& uuid) {
        // A folder on device 8:1 gives the name b8:1.
        const QString name = QStringLiteral("b%1:%2").arg(major(m_device)).arg(minor(m_device));
        QFile file(m_mapping.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The UUID stands among other lines, so the reader has to pick out the right property.
        file.write("S:disk/by-uuid/" + uuid + "\nE:ID_FS_TYPE=ext4\nE:ID_FS_UUID=" + uuid +
                   "\nE:ID_FS_UUID_ENC=" + uuid + "\n");
        // The empty first member leaves out the by-uuid links, so udev's records are the one
        // source here.
        return {QString(), m_mapping.path()};
    }

    QUrl file(const QString& name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }

    QTemporaryDir m_dir;
    QTemporaryDir m_mapping;
    dev_t m_device = 0;
};

TEST_F(VolumeKeyTest, ExistingFileOnVolumeWithUuidHasVolumeKey) {
    const auto lookup = udevLookup("3f1b6c1e-8d2a-4c55-9e0b-7a1d2c3b4e5f");
    touchFile(m_dir.filePath("Song.mp3"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(m_dir.filePath("Song.mp3")).constData(), &info), 0);
    // The inode number is written in decimal after "file:".
    EXPECT_EQ(FileIdentity::key(file("Song.mp3"), lookup),
              QStringLiteral("vol:3f1b6c1e-8d2a-4c55-9e0b-7a1d2c3b4e5f:file:%1")
                  .arg(quint64(info.st_ino)));
}

// A rename within one folder keeps both the device and the inode, and the key is built from these
// and not from the name.
TEST_F(VolumeKeyTest, RenamingInPlaceKeepsTheKey) {
    const auto lookup = udevLookup("1234-ABCD");
    touchFile(m_dir.filePath("Take 1.wav"));
    const QString before = FileIdentity::key(file("Take 1.wav"), lookup);
    ASSERT_TRUE(QFile::rename(m_dir.filePath("Take 1.wav"), m_dir.filePath("Final.wav")));
    EXPECT_EQ(FileIdentity::key(file("Final.wav"), lookup), before);
    EXPECT_TRUE(before.startsWith("vol:1234-ABCD:file:")) << before.toStdString();
}

// Both files exist at the same time, so they cannot share an inode number.
TEST_F(VolumeKeyTest, OtherFileOtherKey) {
    const auto lookup = udevLookup("1234-ABCD");
    touchFile(m_dir.filePath("a.mp3"));
    touchFile(m_dir.filePath("b.mp3"));
    EXPECT_NE(FileIdentity::key(file("a.mp3"), lookup), FileIdentity::key(file("b.mp3"), lookup));
}

// A file that is not there has no inode to read, which leaves the hash of its path.
TEST_F(VolumeKeyTest, MissingFileFallsBackToPathKey) {
    const auto lookup = udevLookup("1234-ABCD");
    const QString key = FileIdentity::key(file("gone.mp3"), lookup);
    EXPECT_EQ(key, FileIdentity::pathHashKey(m_dir.filePath("gone.mp3")));
}

// A colon separates the parts of the key, so a UUID containing one would make it ambiguous. The
// UUID is dropped as a whole, not cleaned up.
TEST_F(VolumeKeyTest, UuidThatCouldBreakTheKeyIsRefused) {
    const auto lookup = udevLookup("12:34/../x");
    touchFile(m_dir.filePath("a.mp3"));
    EXPECT_EQ(FileIdentity::volumeUuid(m_device, lookup), std::nullopt);
    EXPECT_TRUE(isPathKey(FileIdentity::key(file("a.mp3"), lookup)));
}

// The mapping holds one record, for the folder's own device, so the lookup for 250:250 finds none.
TEST_F(VolumeKeyTest, DeviceWithoutMappingHasNoUuid) {
    udevLookup("1234-ABCD");
    EXPECT_EQ(FileIdentity::volumeUuid(makedev(250, 250), {QString(), m_mapping.path()}),
              std::nullopt);
}

// udev's by-uuid links: a link named by UUID to the block device whose number is the folder's
// device. Needs that device node to exist, as it does where the folder is on a disk partition.
TEST_F(VolumeKeyTest, ByUuidLinkToTheBlockDevice) {
    QFile uevent(
        QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(major(m_device)).arg(minor(m_device)));
    QString node;
    if (uevent.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : uevent.readAll().split('\n')) {
            if (line.startsWith("DEVNAME=")) {
                // The 8 characters of "DEVNAME=" are cut off: DEVNAME=sda1 gives /dev/sda1. On a
                // file system without a block device, such as tmpfs, there is no uevent file and
                // the node stays empty.
                node = QStringLiteral("/dev/") + QString::fromUtf8(line.mid(8));
            }
        }
    }
    struct stat info {};
    // st_rdev is the device the node stands for; st_dev would be the file system that holds the
    // node.
    if (node.isEmpty() || ::stat(QFile::encodeName(node).constData(), &info) != 0 ||
        !S_ISBLK(info.st_mode) || info.st_rdev != m_device) {
        GTEST_SKIP() << "the temporary folder is not on a block device with a node in /dev";
    }
    QDir links(m_mapping.path());
    // A decoy: /dev/null is a character device, so the link has to be chosen by the device it
    // leads to and not by being first.
    ASSERT_TRUE(QFile::link("/dev/null", links.filePath("0000-0000")));
    ASSERT_TRUE(QFile::link(node, links.filePath("9c3e2f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6")));
    const FileIdentity::VolumeLookup lookup{m_mapping.path(), QString()};
    EXPECT_EQ(FileIdentity::volumeUuid(m_device, lookup),
              QStringLiteral("9c3e2f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6"));
    touchFile(m_dir.filePath("a.mp3"));
    EXPECT_TRUE(FileIdentity::key(file("a.mp3"), lookup)
                    .startsWith("vol:9c3e2f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6:file:"));
}

// The UUID may hold letters, digits and hyphens, so the colons still divide the key clearly.
TEST(FileIdentity, SystemLookupGivesOneOfTheTwoForms) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touchFile(dir.filePath("a.mp3"));
    const QString key = PlaybackPositionStore::identity(QUrl::fromLocalFile(dir.filePath("a.mp3")));
    static const QRegularExpression volumeForm(QStringLiteral("^vol:[0-9A-Za-z-]+:file:[0-9]+$"));
    EXPECT_TRUE(isPathKey(key) || volumeForm.match(key).hasMatch()) << key.toStdString();
}

} // namespace
