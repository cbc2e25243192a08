/*
 * Builds a QPK3 archive in a temporary sibling file and renames it into place once it is complete.
 * Begin reserves a 12-byte header, each Add writes one encoded block and notes its record in
 * memory, and Finish writes the directory and then goes back to fill the header. The running
 * position supplies every stored offset, so archive bytes go through WriteBytes, header patch
 * aside. A failure in Begin, Add or Finish drops the temporary, and a new Begin is needed.
 * AppendArchive separately joins a host file, a finished archive and a trailer, publishing the
 * result the same way.
 */
#include "archive/qpk_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/bytes.h"
#include "archive/file_io.h"
#include "archive/filters.h"

namespace ombrel {
namespace {

// Offsets are 32-bit words counted from the archive's first byte.
constexpr uint64_t kMaxArchiveSize = 0xFFFFFFFFu;

// A sibling of `path` to write into before renaming; mkstemp keeps two builds apart.
std::FILE* CreateTemporary(const std::string& path, std::string& temporaryPath) {
    // mkstemp overwrites the six X's in place, so on success `temporaryPath` holds the real name.
    // Staying in the directory of `path` keeps the later rename within one file system.
    temporaryPath = path + ".XXXXXX";
    const int fd = mkstemp(temporaryPath.data());
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(temporaryPath.c_str());
    }
    return file;
}

// Closes `file` and renames it to `path` with permissions `mode` (less the umask).
bool Publish(std::FILE* file, const std::string& temporaryPath, const std::string& path, mode_t mode,
             std::string& error) {
    // Buffered data may fail to reach the disk only at the flush or the close, so both results
    // count. errno is kept here because fclose can overwrite it.
    const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = std::strerror(written ? errno : savedErrno);
        unlink(temporaryPath.c_str());
        return false;
    }
    // mkstemp creates files readable by the owner only.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so the old mask goes straight back. With mask 022,
    // mode 0666 becomes 0644.
    umask(mask);
    chmod(temporaryPath.c_str(), mode & ~mask);
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

}  // namespace

QpkWriter::~QpkWriter() { Abandon(); }

// A non-null `file_` means a temporary exists that is ours to delete. Clearing it makes a repeated
// call, or the destructor after Finish, do nothing.
void QpkWriter::Abandon() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    unlink(temporaryPath_.c_str());
}

// Callers build `reason` from errno before this runs, so the cleanup in Abandon cannot change the
// message.
bool QpkWriter::Fail(std::string reason) {
    error_ = std::move(reason);
    Abandon();
    return false;
}

// The limit keeps `position_` within 32 bits, which is what lets Add and Finish narrow offsets to
// uint32_t without loss.
bool QpkWriter::WriteBytes(const void* bytes, size_t size) {
    if (position_ + size > kMaxArchiveSize) return Fail("archive would exceed 4 GiB");
    if (size && std::fwrite(bytes, 1, size, file_) != size) return Fail(std::strerror(errno));
    position_ += size;
    return true;
}

bool QpkWriter::Begin(const std::string& path) {
    Abandon();
    path_ = path;
    directory_.clear();
    position_ = 0;
    file_ = CreateTemporary(path, temporaryPath_);
    if (!file_) {
        error_ = std::strerror(errno);
        return false;
    }
    // The header's offset and size words are filled in by Finish.
    const uint8_t header[12] = {'Q', 'P', 'K', '3'};
    return WriteBytes(header, sizeof header);
}

// Each refusal also abandons the whole archive, not just this entry. A name added twice gets two
// records, and QpkArchive::Open lets the later one win.
bool QpkWriter::Add(std::string_view name, const uint8_t* data, uint32_t size, uint32_t filterCode) {
    if (!file_) return Fail("archive is not open for writing");
    if (name.size() > 0xFFFF) return Fail("name longer than 65535 bytes");
    if (size > kMaxUnpackedSize) return Fail("file larger than 256 MiB");
    if (!IsKnownFilterCode(filterCode)) return Fail("unknown filter code");
    const Buffer stored = EncodeChain(data, size, filterCode);
    if (!stored) return Fail("cannot encode (out of memory)");

    // The offset points at the size word, not the data. The first entry sits at 12; if it stores
    // 100 bytes, the next starts at 12 + 4 + 100 = 116.
    const uint64_t offset = position_;
    uint8_t word[4];
    WriteU32LE(word, uint32_t(stored.size()));
    if (!WriteBytes(word, 4) || !WriteBytes(stored.data(), stored.size())) return false;

    uint8_t record[14];
    WriteU32LE(record, size);
    WriteU32LE(record + 4, uint32_t(offset));
    WriteU32LE(record + 8, filterCode);
    WriteU16LE(record + 12, uint16_t(name.size()));
    // The record is noted only after its block is written, so the directory never lists bytes that
    // failed to go out.
    directory_.insert(directory_.end(), record, record + sizeof record);
    directory_.insert(directory_.end(), name.begin(), name.end());
    return true;
}

bool QpkWriter::Finish(uint32_t directoryFilter) {
    if (!file_) return Fail("archive is not open for writing");
    if (directory_.size() > kMaxUnpackedSize) return Fail("directory larger than 256 MiB");
    if (!IsKnownFilterCode(directoryFilter)) return Fail("unknown filter code");
    const Buffer stored = EncodeChain(directory_.data(), uint32_t(directory_.size()), directoryFilter);
    if (!stored) return Fail("cannot encode the directory (out of memory)");

    const uint64_t directoryOffset = position_;
    uint8_t block[8];
    WriteU32LE(block, directoryFilter);
    WriteU32LE(block + 4, uint32_t(stored.size()));
    if (!WriteBytes(block, 8) || !WriteBytes(stored.data(), stored.size())) return false;

    uint8_t header[8];
    WriteU32LE(header, uint32_t(directoryOffset));
    WriteU32LE(header + 4, uint32_t(directory_.size()));
    // Offset 4 skips the magic. These bytes were counted in Begin, so they bypass WriteBytes and
    // leave `position_` alone.
    if (fseeko(file_, 4, SEEK_SET) != 0 || std::fwrite(header, 1, 8, file_) != 8) return Fail(std::strerror(errno));

    // Publish closes the stream whatever the outcome, so ownership is given up first; otherwise
    // the destructor would close it again.
    std::FILE* file = std::exchange(file_, nullptr);
    return Publish(file, temporaryPath_, path_, 0666, error_);
}

bool AppendArchive(const std::string& hostPath, const std::string& archivePath, const std::string& outPath,
                   std::string& error) {
    InputFile host(hostPath.c_str());
    InputFile archive(archivePath.c_str());
    if (!host.IsOpen()) return error = hostPath + ": " + std::strerror(errno), false;
    if (!archive.IsOpen()) return error = archivePath + ": " + std::strerror(errno), false;
    const int64_t hostSize = host.Size();
    const int64_t archiveSize = archive.Size();
    char magic[4];
    if (archiveSize < 12 || !archive.ReadAt(0, magic, 4) || std::memcmp(magic, "QPK3", 4) != 0)
        return error = archivePath + ": not an archive (no QPK3 header)", false;
    // The trailer's length word covers the archive plus its own 8 bytes, and that sum must fit in
    // 32 bits.
    if (hostSize < 0 || uint64_t(archiveSize) + 8 > kMaxArchiveSize)
        return error = archivePath + ": archive too large to append", false;

    std::string temporaryPath;
    std::FILE* out = CreateTemporary(outPath, temporaryPath);
    if (!out) return error = outPath + ": " + std::strerror(errno), false;
    // The magic check has moved the archive's read position, hence the seek to the start before
    // copying.
    const auto copy = [&](InputFile& in, int64_t size) {
        static thread_local uint8_t chunk[1 << 16];
        if (!in.Seek(0)) return false;
        for (int64_t left = size; left > 0;) {
            const size_t n = size_t(std::min<int64_t>(left, sizeof chunk));
            if (!in.Read(chunk, n) || std::fwrite(chunk, 1, n, out) != n) return false;
            left -= int64_t(n);
        }
        return true;
    };
    uint8_t trailer[8];
    // For a 1000-byte host and a 500-byte archive the word is 508; QpkArchive::Open computes 1508
    // - 508 = 1000 as the start. Offsets inside the archive count from there and need no change.
    WriteU32LE(trailer, uint32_t(archiveSize + 8));
    std::memcpy(trailer + 4, "3QPK", 4);
    if (!copy(host, hostSize) || !copy(archive, archiveSize) || std::fwrite(trailer, 1, 8, out) != 8) {
        error = outPath + ": cannot copy " + hostPath + " and " + archivePath + " into it";
        std::fclose(out);
        unlink(temporaryPath.c_str());
        return false;
    }
    // The result runs like its host: an executable stays executable.
    struct stat hostStat {};
    // The mask 0777 drops the set-user-ID, set-group-ID and sticky bits. If the host cannot be
    // examined, the usual 0666 applies.
    const mode_t mode = stat(hostPath.c_str(), &hostStat) == 0 ? (hostStat.st_mode & 0777) : 0666;
    std::string reason;
    if (!Publish(out, temporaryPath, outPath, mode, reason)) return error = outPath + ": " + reason, false;
    return true;
}

}  // namespace ombrel
