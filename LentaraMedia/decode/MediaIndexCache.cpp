// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/MediaIndexCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lentara {

namespace {

// Turns a scan result into a small checksummed binary file, and gives it back only when the stored
// reader key and stamp equal the ones presented. Both load and store need a stamp, which is taken
// from an open descriptor. Writer and Reader share one byte layout, so both sides must keep the
// same order: magic, version, reader key, stamp, sample count, entry count, entry deltas,
// checksum. One mutex covers the folder work of load and store, and pruning runs under it after a
// successful write.
constexpr char kMagic[8] = {'L', 'N', 'T', 'R', 'I', 'D', 'X', '\n'};
// Also seeds the checksum, so an index of another version already fails there. Raise it whenever
// the layout or the hash changes.
constexpr uint32_t kFormatVersion = 1;
// Far above any index this writes (kMaxEntries entries of at most 20 bytes).
constexpr qint64 kMaxFileBytes = 1 << 20;
// Part of what a stamp means: with another value, files longer than this hash differently and
// their stored indexes no longer match.
constexpr int kEdgeBytes = 4096;
constexpr auto kSuffix = ".idx";

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

// A fast 64-bit hash for telling data apart (not against an adversary).
uint64_t hashBytes(const unsigned char* data, size_t size, uint64_t h) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        // Copying avoids an unaligned read. The word takes the machine's own byte order, so an
        // index carried to a machine of the other order fails its checksum although its fields are
        // little-endian.
        std::memcpy(&word, data + i, 8);
        h = mix(h ^ word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data + i, size - i);
    // The low byte of the size goes into the top byte, which tells trailing zeros apart: 8 bytes
    // and the same 8 plus a zero both have a tail of 0, but sizes 8 and 9 differ.
    return mix(h ^ tail ^ (static_cast<uint64_t>(size) << 56));
}

// Reads by offset and leaves the descriptor's own position alone. Reaching the end early counts as
// failure, an interrupted call is repeated, and a size of 0 succeeds without reading.
bool readFully(int fd, unsigned char* buffer, size_t size, int64_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<int64_t>(got));
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

// Little-endian fields and zigzag varints.
class Writer {
public:
    void bytes(const void* data, size_t size) {
        m_out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_out.append(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            m_out.append(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    // Zigzag moves the sign into the lowest bit (0, -1, 1, -2 become 0, 1, 2, 3), so small steps
    // either way stay short. Then 7 bits go out per byte, lowest first: 300 becomes 600 and is
    // written as D8 04.
    void varint(int64_t signedValue) {
        auto v =
            (static_cast<uint64_t>(signedValue) << 1) ^ static_cast<uint64_t>(signedValue >> 63);
        while (v >= 0x80) {
            m_out.append(static_cast<char>((v & 0x7f) | 0x80));
            v >>= 7;
        }
        m_out.append(static_cast<char>(v));
    }
    QByteArray& data() { return m_out; }

private:
    QByteArray m_out;
};

// Borrows the bytes, which must outlive it. A false result means the input ran out or a varint was
// too long; the caller then gives up on the whole index.
class Reader {
public:
    Reader(const unsigned char* data, size_t size)
        : m_data(data)
        , m_size(size) {}
    bool bytes(void* out, size_t size) {
        // Subtracting cannot wrap because m_at never exceeds m_size, whereas adding a huge size to
        // m_at could.
        if (m_size - m_at < size)
            return false;
        std::memcpy(out, m_data + m_at, size);
        m_at += size;
        return true;
    }
    bool u32(uint32_t& v) {
        unsigned char b[4];
        if (!bytes(b, 4))
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{b[i]} << (8 * i);
        return true;
    }
    bool u64(uint64_t& v) {
        unsigned char b[8];
        if (!bytes(b, 8))
            return false;
        v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t{b[i]} << (8 * i);
        return true;
    }
    bool i64(int64_t& v) {
        uint64_t u = 0;
        if (!u64(u))
            return false;
        v = static_cast<int64_t>(u);
        return true;
    }
    bool varint(int64_t& out) {
        uint64_t v = 0;
        // Ten bytes at most, with shifts 0 to 63; a tenth byte that still asks for more is
        // refused.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_at == m_size)
                return false;
            const unsigned char b = m_data[m_at++];
            v |= uint64_t{b & 0x7fu} << shift;
            if (!(b & 0x80)) {
                // Undoes the zigzag: D8 04 gives 600, whose low bit is 0, so the result is 300. A
                // low bit of 1 flips every bit and yields the negative.
                out = static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
                return true;
            }
        }
        return false;
    }
    size_t offset() const { return m_at; }
    bool atEnd() const { return m_at == m_size; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void writeStamp(Writer& w, const FileStamp& s) {
    w.u64(s.device);
    w.u64(s.inode);
    w.u64(static_cast<uint64_t>(s.size));
    w.u64(static_cast<uint64_t>(s.modifiedNs));
    w.u64(static_cast<uint64_t>(s.changedNs));
    w.u64(s.contentHash);
}

// The fields are read left to right and must follow the order in writeStamp.
bool readStamp(Reader& r, FileStamp& s) {
    return r.u64(s.device) && r.u64(s.inode) && r.i64(s.size) && r.i64(s.modifiedNs) &&
           r.i64(s.changedNs) && r.u64(s.contentHash);
}

// At most `limit` entries: every k-th, from the first on.
std::vector<MediaScanIndex::Entry> thinned(const std::vector<MediaScanIndex::Entry>& entries,
                                           size_t limit) {
    if (entries.size() <= limit)
        return entries;
    // Rounded up so that the result never exceeds the limit: 16385 entries with a limit of 16384
    // give step 2 and keep 8193.
    const size_t step = (entries.size() + limit - 1) / limit;
    std::vector<MediaScanIndex::Entry> out;
    out.reserve(entries.size() / step + 1);
    for (size_t i = 0; i < entries.size(); i += step)
        out.push_back(entries[i]);
    return out;
}

} // namespace

std::optional<FileStamp> FileStamp::of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = st.st_size;
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The first and the last bytes: tags, headers and the end of the audio.
    unsigned char edges[2 * kEdgeBytes];
    const auto size = static_cast<size_t>(std::max<int64_t>(st.st_size, 0));
    const size_t head = std::min<size_t>(size, kEdgeBytes);
    // The tail takes only what the head left, so no byte is hashed twice: 5000 bytes split into
    // 4096 and 904. Beyond 8192 bytes the middle is not hashed, and only size and times can reveal
    // a change there.
    const size_t tail = std::min<size_t>(size - head, kEdgeBytes);
    if (!readFully(fd, edges, head, 0) ||
        !readFully(fd, edges + head, tail, st.st_size - static_cast<int64_t>(tail)))
        return std::nullopt;
    stamp.contentHash = hashBytes(edges, head + tail, 0x9e3779b97f4a7c15ull);
    return stamp;
}

MediaIndexCache::MediaIndexCache(QString folder, int maxFiles, qint64 maxBytes)
    : m_folder(std::move(folder))
    , m_maxFiles(std::max(1, maxFiles))
    , m_maxBytes(maxBytes) {}

MediaIndexCache* MediaIndexCache::shared() {
    // Initialised once, even with several threads calling. The cache is never deleted, so the
    // pointer stays valid until the process ends.
    static MediaIndexCache* const cache = []() -> MediaIndexCache* {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (base.isEmpty())
            return nullptr;
        return new MediaIndexCache(base + QStringLiteral("/media-index"));
    }();
    return cache;
}

// Only device and inode form the name, in hexadecimal: 31 and 42 give "1f-2a.idx". A file changed
// in place therefore maps to the same index, and storing again replaces the outdated one.
QString MediaIndexCache::pathFor(const FileStamp& stamp) const {
    return m_folder + QStringLiteral("/%1-%2").arg(stamp.device, 0, 16).arg(stamp.inode, 0, 16) +
           QLatin1String(kSuffix);
}

std::optional<MediaScanIndex> MediaIndexCache::load(const FileStamp& stamp,
                                                    const QByteArray& reader) {
    std::lock_guard lock(m_mutex);
    const QString path = pathFor(stamp);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    file.close();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<size_t>(bytes.size());
    // Without this check the subtraction below would wrap for a file shorter than its checksum.
    if (size < sizeof kMagic + 8)
        return std::nullopt;
    // The checksum over everything before it catches a cut or damaged file.
    const size_t body = size - 8;
    Reader tail(data + body, 8);
    uint64_t checksum = 0;
    if (!tail.u64(checksum) || checksum != hashBytes(data, body, kFormatVersion))
        return std::nullopt;

    Reader r(data, body);
    char magic[sizeof kMagic];
    uint32_t version = 0;
    uint32_t readerSize = 0;
    // The stored key length must equal the expected one before a buffer of that length is
    // allocated.
    if (!r.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !r.u32(version) || version != kFormatVersion || !r.u32(readerSize) ||
        readerSize != static_cast<uint32_t>(reader.size()))
        return std::nullopt;
    QByteArray storedReader(static_cast<qsizetype>(readerSize), Qt::Uninitialized);
    FileStamp storedStamp;
    if (!r.bytes(storedReader.data(), readerSize) || storedReader != reader ||
        !readStamp(r, storedStamp) || storedStamp != stamp)
        return std::nullopt;

    MediaScanIndex index;
    uint32_t count = 0;
    // The count is bounded before the resize, so a wrong value cannot demand a huge allocation.
    if (!r.i64(index.samples) || index.samples < 0 || !r.u32(count) || count > kMaxEntries)
        return std::nullopt;
    index.entries.resize(count);
    // Starts at zero as in store, so the first delta is the absolute value: positions 1000 and
    // 1417 are stored as 1000 and 417.
    MediaScanIndex::Entry previous;
    for (MediaScanIndex::Entry& entry : index.entries) {
        int64_t dp = 0;
        int64_t dt = 0;
        if (!r.varint(dp) || !r.varint(dt))
            return std::nullopt;
        entry.position = previous.position + dp;
        entry.timestamp = previous.timestamp + dt;
        previous = entry;
    }
    if (!r.atEnd())
        return std::nullopt;
    // Recently used: kept longest when the folder is pruned.
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
    return index;
}

bool MediaIndexCache::store(const FileStamp& stamp, const QByteArray& reader,
                            const MediaScanIndex& index) {
    Writer w;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kFormatVersion);
    w.u32(static_cast<uint32_t>(reader.size()));
    w.bytes(reader.constData(), static_cast<size_t>(reader.size()));
    writeStamp(w, stamp);
    w.u64(static_cast<uint64_t>(index.samples));
    const std::vector<MediaScanIndex::Entry> entries = thinned(index.entries, kMaxEntries);
    w.u32(static_cast<uint32_t>(entries.size()));
    MediaScanIndex::Entry previous;
    for (const MediaScanIndex::Entry& entry : entries) {
        w.varint(entry.position - previous.position);
        w.varint(entry.timestamp - previous.timestamp);
        previous = entry;
    }
    QByteArray& out = w.data();
    // Must be taken before the checksum itself is appended, since out is the writer's own buffer.
    const uint64_t checksum = hashBytes(reinterpret_cast<const unsigned char*>(out.constData()),
                                        static_cast<size_t>(out.size()), kFormatVersion);
    w.u64(checksum);

    // Encoding needs no shared state, so the lock is taken only for the folder work.
    std::lock_guard lock(m_mutex);
    if (!QDir().mkpath(m_folder))
        return false;
    const QString path = pathFor(stamp);
    QSaveFile file(path);
    // The new content replaces the old index only at commit; a failure before that leaves the old
    // one in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        return false;
    prune(path);
    return true;
}

// The caller must hold m_mutex; locking it again here would deadlock.
void MediaIndexCache::prune(const QString& kept) {
    QDir dir(m_folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*") + QLatin1String(kSuffix)},
                                                  QDir::Files, QDir::Time | QDir::Reversed);
    qsizetype count = files.size();
    qint64 bytes = 0;
    for (const QFileInfo& info : files)
        bytes += info.size();
    // Oldest first, never the one just written.
    for (const QFileInfo& info : files) {
        // Both limits must hold. The kept file counts too, so the total can stay above m_maxBytes
        // when that file alone exceeds it.
        if (count <= m_maxFiles && bytes <= m_maxBytes)
            break;
        if (info.filePath() == kept)
            continue;
        // A file that could not be removed still counts, and the loop moves on to the next oldest.
        if (QFile::remove(info.filePath())) {
            --count;
            bytes -= info.size();
        }
    }
}

} // namespace lentara
