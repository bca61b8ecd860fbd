// SPDX-License-Identifier: GPL-3.0-or-later
#include "recents/FileIdentity.h"

#include "recents/PlaybackPositionStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <iostream>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

using namespace lentara;

namespace {

// No volume source at all: every key takes the path form.
const FileIdentity::VolumeLookup kNoVolumes{QString(), QString(), nullptr};

// The assertion ends only this helper, so a test whose file could not be written still continues.
// The file is closed, and so flushed, on return.
void touchFile(const QString& path, const QByteArray& contents = "audio") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A SHA-256 digest is 256 bits, which makes 64 hexadecimal digits at 4 bits each. Upper-case
// digits do not match.
bool isPathKey(const QString& key) {
    static const QRegularExpression form(QStringLiteral("^path:[0-9a-f]{64}$"));
    return form.match(key).hasMatch();
}

// The file does not exist, so it has no inode and the key has to take the path form. The expected
// text is fixed, so a change to the hash, the prefix or the encoding of the path fails here; the
// accented letter takes more than one byte in UTF-8 and would hash differently in Latin-1.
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

// Checks both the cleaned path and the key, since two spellings of one location have to find the
// same stored entry. The paths do not exist, which keeps the keys in the path form.
TEST_P(Standardization, SameLocationSameKey) {
    const QUrl written = QUrl::fromLocalFile(QString::fromUtf8(GetParam().written));
    const QUrl plain = QUrl::fromLocalFile(QString::fromUtf8(GetParam().standardized));
    EXPECT_EQ(FileIdentity::standardizedPath(written), QString::fromUtf8(GetParam().standardized));
    const QString key = PlaybackPositionStore::identity(written);
    EXPECT_TRUE(isPathKey(key)) << key.toStdString();
    EXPECT_EQ(key, PlaybackPositionStore::identity(plain));
}

// The cleaning works on the text alone, as none of these folders exist. In the last row the single
// dot goes, then the two double dots take away y and x, leaving a.mp3 directly in music.
INSTANTIATE_TEST_SUITE_P(FileIdentity, Standardization,
                         testing::ValuesIn(std::vector<StandardizeCase>{
                             {"/nonexistent/./music/a.mp3", "/nonexistent/music/a.mp3"},
                             {"/nonexistent/x/../music/a.mp3", "/nonexistent/music/a.mp3"},
                             {"/nonexistent//music///a.mp3", "/nonexistent/music/a.mp3"},
                             {"/nonexistent/music/./x/y/../../a.mp3", "/nonexistent/music/a.mp3"},
                         }));

// Letter case counts: the two names differ only in it.
TEST(FileIdentity, DifferentPathsDifferentKeys) {
    EXPECT_NE(PlaybackPositionStore::identity(QUrl::fromLocalFile("/nonexistent/a.mp3")),
              PlaybackPositionStore::identity(QUrl::fromLocalFile("/nonexistent/A.mp3")));
}

TEST(FileIdentity, SymbolicLinksAreNotResolvedForThePathForm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touchFile(dir.filePath("real.mp3"));
    ASSERT_TRUE(QFile::link(dir.filePath("real.mp3"), dir.filePath("link.mp3")));
    EXPECT_EQ(FileIdentity::standardizedPath(QUrl::fromLocalFile(dir.filePath("link.mp3"))),
              dir.filePath("link.mp3"));
    // Both files exist, so without kNoVolumes they could get volume keys, which are not made from
    // the path.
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
        ASSERT_EQ(::stat(QFile::encodeName(m_dir.path()).constData(), &info), 0);
        m_device = info.st_dev;
    }

    // udev's database form: b<major>:<minor> with an E:ID_FS_UUID line.
    FileIdentity::VolumeLookup udevLookup(const QByteArray& uuid) {
        const QString name = QStringLiteral("b%1:%2").arg(major(m_device)).arg(minor(m_device));
        QFile file(m_mapping.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The neighbouring lines are there to mislead: one holds the UUID in another form, and
        // ID_FS_UUID_ENC begins with the same letters as ID_FS_UUID. Only the name up to the
        // equals sign tells them apart.
        file.write("S:disk/by-uuid/" + uuid + "\nE:ID_FS_TYPE=ext4\nE:ID_FS_UUID=" + uuid +
                   "\nE:ID_FS_UUID_ENC=" + uuid + "\n");
        // The folder of by-uuid links is left empty, so the UUID can come only from the record
        // just written.
        return {QString(), m_mapping.path()};
    }

    QUrl file(const QString& name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }

    QTemporaryDir m_dir;
    // Kept apart from m_dir so that the records never lie among the files under test.
    QTemporaryDir m_mapping;
    dev_t m_device = 0;
};

TEST_F(VolumeKeyTest, ExistingFileOnVolumeWithUuidHasVolumeKey) {
    const auto lookup = udevLookup("3f1b6c1e-8d2a-4c55-9e0b-7a1d2c3b4e5f");
    touchFile(m_dir.filePath("Song.mp3"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(m_dir.filePath("Song.mp3")).constData(), &info), 0);
    // The inode is read with stat and not through FileIdentity, so the expected key does not
    // depend on the code under test.
    EXPECT_EQ(FileIdentity::key(file("Song.mp3"), lookup),
              QStringLiteral("vol:3f1b6c1e-8d2a-4c55-9e0b-7a1d2c3b4e5f:file:%1")
                  .arg(quint64(info.st_ino)));
}

TEST_F(VolumeKeyTest, RenamingInPlaceKeepsTheKey) {
    const auto lookup = udevLookup("1234-ABCD");
    touchFile(m_dir.filePath("Take 1.wav"));
    const QString before = FileIdentity::key(file("Take 1.wav"), lookup);
    ASSERT_TRUE(QFile::rename(m_dir.filePath("Take 1.wav"), m_dir.filePath("Final.wav")));
    // Renaming within a file system keeps the inode, and the key holds nothing of the name.
    EXPECT_EQ(FileIdentity::key(file("Final.wav"), lookup), before);
    // The short form of UUID, as FAT volumes have it, is accepted like the long one.
    EXPECT_TRUE(before.startsWith("vol:1234-ABCD:file:")) << before.toStdString();
}

TEST_F(VolumeKeyTest, OtherFileOtherKey) {
    const auto lookup = udevLookup("1234-ABCD");
    touchFile(m_dir.filePath("a.mp3"));
    touchFile(m_dir.filePath("b.mp3"));
    // The volume part is the same for both files; only the inode can tell them apart.
    EXPECT_NE(FileIdentity::key(file("a.mp3"), lookup), FileIdentity::key(file("b.mp3"), lookup));
}

TEST_F(VolumeKeyTest, MissingFileFallsBackToPathKey) {
    const auto lookup = udevLookup("1234-ABCD");
    const QString key = FileIdentity::key(file("gone.mp3"), lookup);
    // The volume has a UUID, but a missing file has no inode to put beside it.
    EXPECT_EQ(key, FileIdentity::pathHashKey(m_dir.filePath("gone.mp3")));
}

TEST_F(VolumeKeyTest, UuidThatCouldBreakTheKeyIsRefused) {
    // The colon separates the parts of a key, so a UUID containing one would make the parts
    // ambiguous.
    auto lookup = udevLookup("12:34/../x");
    // Without this the file system could still supply a volume name after the UUID is refused, and
    // the key might not fall back to the path form.
    lookup.fileSystem = nullptr;
    touchFile(m_dir.filePath("a.mp3"));
    EXPECT_EQ(FileIdentity::volumeUuid(m_device, lookup), std::nullopt);
    EXPECT_TRUE(isPathKey(FileIdentity::key(file("a.mp3"), lookup)));
}

TEST_F(VolumeKeyTest, DeviceWithoutMappingHasNoUuid) {
    // Called only for the record it writes: the mapping folder then has an entry, but for the
    // folder's own device and not for the one asked about.
    udevLookup("1234-ABCD");
    EXPECT_EQ(FileIdentity::volumeUuid(makedev(250, 250), {QString(), m_mapping.path()}),
              std::nullopt);
}

// udev's by-uuid links: a link named by UUID to the block device whose number is the folder's
// device. Needs that device node to exist, as it does where the folder is on a disk partition.
TEST_F(VolumeKeyTest, ByUuidLinkToTheBlockDevice) {
    // The kernel describes each block device here. Device 8:1, for example, is found under
    // 8:1/uevent.
    QFile uevent(
        QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(major(m_device)).arg(minor(m_device)));
    QString node;
    if (uevent.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : uevent.readAll().split('\n')) {
            if (line.startsWith("DEVNAME=")) {
                // Drops the eight characters of DEVNAME= and keeps the rest, so DEVNAME=sda1 gives
                // /dev/sda1.
                node = QStringLiteral("/dev/") + QString::fromUtf8(line.mid(8));
            }
        }
    }
    struct stat info {};
    // st_rdev is the device a node stands for, while st_dev would be the file system that holds
    // the node. Where the folder is on tmpfs, for instance, there is no block device behind it and
    // the test is skipped.
    if (node.isEmpty() || ::stat(QFile::encodeName(node).constData(), &info) != 0 ||
        !S_ISBLK(info.st_mode) || info.st_rdev != m_device) {
        GTEST_SKIP() << "the temporary folder is not on a block device with a node in /dev";
    }
    QDir links(m_mapping.path());
    // A link with a plausible name that leads to a character device. It has to be passed over, so
    // the match must come from the device number and not from the first link found.
    ASSERT_TRUE(QFile::link("/dev/null", links.filePath("0000-0000")));
    ASSERT_TRUE(QFile::link(node, links.filePath("9c3e2f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6")));
    // No udev records here, so the links alone have to give the UUID.
    const FileIdentity::VolumeLookup lookup{m_mapping.path(), QString()};
    EXPECT_EQ(FileIdentity::volumeUuid(m_device, lookup),
              QStringLiteral("9c3e2f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6"));
    touchFile(m_dir.filePath("a.mp3"));
    EXPECT_TRUE(FileIdentity::key(file("a.mp3"), lookup)
                    .startsWith("vol:9c3e2f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6:file:"));
}

// --- file systems that udev does not name ---

QByteArray bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

// The subvolume fields keep their defaults, as when a file system reports no more than its type
// and fsid.
FileIdentity::FileSystemFacts facts(quint32 type, quint64 fsid) {
    FileIdentity::FileSystemFacts result;
    result.type = type;
    result.fsid = fsid;
    return result;
}

// Sets the fsid and both UUIDs together, so a name built from the wrong one shows in the result.
FileIdentity::FileSystemFacts btrfs(const char* subvolumeUuid, quint64 subvolumeId) {
    auto result = facts(BTRFS_SUPER_MAGIC, 0x1122334455667788);
    result.subvolumeUuid = bytes(subvolumeUuid);
    result.subvolumeId = subvolumeId;
    result.fileSystemUuid = bytes("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    return result;
}

struct FileSystemCase {
    const char* name;
    FileIdentity::FileSystemFacts facts;
    // Empty: no volume name, the key takes the path form.
    const char* volume;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const FileSystemCase& c, std::ostream* os) {
    *os << c.name;
}

// Shared by two tests, so each row is checked for the volume name alone and again for the key of a
// real file.
class FileSystemVolume : public testing::TestWithParam<FileSystemCase> {};

TEST_P(FileSystemVolume, NamesTheVolumeWhereInodeNumbersLast) {
    // A device with major number 0, the kind Linux gives to file systems that have no block device
    // of their own. It shows up as dev-0-47 in the names below.
    const auto volume = FileIdentity::fileSystemVolume(GetParam().facts, makedev(0, 47));
    // An absent name and the empty text in the table are treated as the same.
    EXPECT_EQ(volume.value_or(QString()).toStdString(), GetParam().volume);
}

// A btrfs UUID is 16 bytes written in groups of 8-4-4-4-12 digits. Otherwise the name is the fsid
// padded to 16 hexadecimal digits plus the device numbers: 0x0000fd0000000000 on 0:47 gives
// fsid-0000fd0000000000-dev-0-47. The device part keeps two mounts apart when both report an fsid
// of zero.
INSTANTIATE_TEST_SUITE_P(
    FileIdentity, FileSystemVolume,
    testing::ValuesIn(std::vector<FileSystemCase>{
        // Inode numbers are per subvolume: the subvolume's UUID.
        {"BtrfsSubvolume", btrfs("a1b2c3d4e5f60718293a4b5c6d7e8f90", 257),
         "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90"},
        // The top-level subvolume has none: the file system's UUID and the subvolume number.
        {"BtrfsTopLevel", btrfs("00000000000000000000000000000000", 5),
         "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0-5"},
        // A kernel without the ioctls: f_fsid, which btrfs mixes with the subvolume.
        {"BtrfsWithoutIoctls", facts(BTRFS_SUPER_MAGIC, 0x1122334455667788),
         "fsid-1122334455667788-dev-0-47"},
        {"Ext4", facts(EXT4_SUPER_MAGIC, 0x4feeb89f9fce0969), "fsid-4feeb89f9fce0969-dev-0-47"},
        {"Xfs", facts(XFS_SUPER_MAGIC, 0x0000fd0000000000), "fsid-0000fd0000000000-dev-0-47"},
        {"Tmpfs", facts(TMPFS_MAGIC, 0), "fsid-0000000000000000-dev-0-47"},
        {"Nfs", facts(NFS_SUPER_MAGIC, 0), "fsid-0000000000000000-dev-0-47"},
        {"Overlay", facts(OVERLAYFS_SUPER_MAGIC, 0x9a8b7c6d5e4f3a2b),
         "fsid-9a8b7c6d5e4f3a2b-dev-0-47"},
        // Inode numbers made up per mount or following the directory entry.
        {"Fuse", facts(FUSE_SUPER_MAGIC, 0x1234), ""},
        {"Fat", facts(MSDOS_SUPER_MAGIC, 0x1234), ""},
        {"Smb", facts(0xff534d42, 0x1234), ""},
        {"Unknown", facts(0, 0x1234), ""},
    }),
    [](const testing::TestParamInfo<FileSystemCase>& info) { return info.param.name; });

// A file renamed within its folder keeps its key on each kind of file system, as the file
// system would describe itself; another file in the folder has another key.
TEST_P(FileSystemVolume, RenamingInPlaceKeepsTheKey) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both udev sources are empty, so the name comes from the callback, which gives the facts of
    // the current row whatever path it is asked about. The files and their inodes are real.
    FileIdentity::VolumeLookup lookup{QString(), QString(),
                                      [&](const QString&) { return GetParam().facts; }};
    touchFile(dir.filePath("Take 1.flac"));
    touchFile(dir.filePath("Other.flac"));
    const QString before =
        FileIdentity::key(QUrl::fromLocalFile(dir.filePath("Take 1.flac")), lookup);
    ASSERT_TRUE(QFile::rename(dir.filePath("Take 1.flac"), dir.filePath("Final take.flac")));
    const QString after =
        FileIdentity::key(QUrl::fromLocalFile(dir.filePath("Final take.flac")), lookup);
    // With no volume name the key is made from the path, so a rename is bound to change it; only
    // its form is checked.
    if (*GetParam().volume == 0) {
        EXPECT_TRUE(isPathKey(after)) << after.toStdString();
        return;
    }
    EXPECT_EQ(after.toStdString(), before.toStdString());
    // The name may contain the device number, so the expected key needs the device of the real
    // folder and not the one made up for the test above.
    const auto number = FileIdentity::fileNumber(dir.filePath("Final take.flac"));
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(before, QStringLiteral("vol:%1:file:%2")
                          .arg(*FileIdentity::fileSystemVolume(GetParam().facts, number->device))
                          .arg(number->inode));
    EXPECT_NE(FileIdentity::key(QUrl::fromLocalFile(dir.filePath("Other.flac")), lookup), before);
}

TEST(FileIdentity, UdevUuidComesFirst) {
    QTemporaryDir dir;
    QTemporaryDir mapping;
    ASSERT_TRUE(dir.isValid() && mapping.isValid());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &info), 0);
    QFile record(
        mapping.filePath(QStringLiteral("b%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev))));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("E:ID_FS_UUID=5d0c2f1e-0000-4000-8000-00000000abcd\n");
    // Closed by hand because the object lives until the end of the test, and the buffered line has
    // to be on disk before the lookup reads it.
    record.close();
    int probes = 0;
    // The callback would give a usable ext4 answer, so asking it too early shows in the count even
    // if the UUID is still the one returned.
    const FileIdentity::VolumeLookup lookup{QString(), mapping.path(), [&](const QString&) {
                                                ++probes;
                                                return std::optional(facts(EXT4_SUPER_MAGIC, 1));
                                            }};
    EXPECT_EQ(FileIdentity::volume(dir.path(), info.st_dev, lookup),
              QStringLiteral("5d0c2f1e-0000-4000-8000-00000000abcd"));
    EXPECT_EQ(probes, 0);
}

// The folders to try on the real file systems of this machine: the temporary folder, the
// shared-memory tmpfs, and any listed in LENTARA_IDENTITY_ROOTS (colon-separated), which
// tests/e2e/identity-filesystems.sh fills with btrfs, xfs, ext4 and tmpfs mounts.
std::vector<std::string> realRoots() {
    std::vector<std::string> roots{QDir::tempPath().toStdString(), "/dev/shm"};
    // An unset variable gives a null pointer and leaves just the two fixed folders.
    if (const char* listed = std::getenv("LENTARA_IDENTITY_ROOTS")) {
        for (const QString& root : QString::fromLocal8Bit(listed).split(QLatin1Char(':'))) {
            // Leading, trailing or doubled colons give empty pieces, which are not folders to try.
            if (!root.isEmpty()) {
                roots.push_back(root.toStdString());
            }
        }
    }
    return roots;
}

class RealFileSystem : public testing::TestWithParam<std::string> {};

TEST_P(RealFileSystem, RenamingInPlaceKeepsTheKey) {
    const QString root = QString::fromStdString(GetParam());
    // A root that is missing or read-only on this machine is skipped and not failed.
    if (!QFileInfo(root).isDir() || !QFileInfo(root).isWritable()) {
        GTEST_SKIP() << GetParam() << " is not a writable folder here";
    }
    // QTemporaryDir replaces the six X characters, so runs do not collide, and removes the folder
    // afterwards.
    QTemporaryDir dir(root + QStringLiteral("/lentara-identity-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    touchFile(dir.filePath("Lesson.mp3"));
    struct statfs info {};
    ASSERT_EQ(::statfs(QFile::encodeName(dir.path()).constData(), &info), 0);
    // The cast matters where f_type is signed: the btrfs number has the top bit of its 32 set and
    // would otherwise compare as negative.
    switch (static_cast<quint32>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        break;
    default:
        // For other types, FAT or FUSE among them, a lasting inode number is not promised, so a
        // stable key is not demanded.
        GTEST_SKIP() << GetParam() << ": file system type " << std::hex << info.f_type;
    }
    // Uses the system's real lookup, so the name may come from udev or from the file system
    // itself.
    const QString before =
        PlaybackPositionStore::identity(QUrl::fromLocalFile(dir.filePath("Lesson.mp3")));
    ASSERT_TRUE(QFile::rename(dir.filePath("Lesson.mp3"), dir.filePath("Lesson (slow).mp3")));
    const QString after =
        PlaybackPositionStore::identity(QUrl::fromLocalFile(dir.filePath("Lesson (slow).mp3")));
    EXPECT_EQ(after.toStdString(), before.toStdString());
    EXPECT_TRUE(before.startsWith(QLatin1String("vol:"))) << before.toStdString();
    // Printed on success too, so the log shows which kind of volume name each root received.
    std::cout << "[ info ] " << GetParam() << ": " << before.toStdString() << "\n";
}

// The values are gathered while the tests are being registered, so the variable has to be set
// before the program starts. No name function is given, because paths contain slashes, which test
// names may not; the cases are numbered instead.
INSTANTIATE_TEST_SUITE_P(FileIdentity, RealFileSystem, testing::ValuesIn(realRoots()));

// The machine decides which form comes out, so both are accepted. The pattern for the volume part
// allows letters, digits and dashes but no colon, which keeps the key's parts separable.
TEST(FileIdentity, SystemLookupGivesOneOfTheTwoForms) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touchFile(dir.filePath("a.mp3"));
    const QString key = PlaybackPositionStore::identity(QUrl::fromLocalFile(dir.filePath("a.mp3")));
    static const QRegularExpression volumeForm(QStringLiteral("^vol:[0-9A-Za-z-]+:file:[0-9]+$"));
    EXPECT_TRUE(isPathKey(key) || volumeForm.match(key).hasMatch()) << key.toStdString();
}

} // namespace
