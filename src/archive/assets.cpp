/*
 * File contents come from one process-wide archive or from disk, and either route hands the caller
 * an owned Buffer that is null on failure. The archive pointer is only stored, never deleted, so
 * its owner must replace or clear it before destroying the archive.
 */
#include "archive/assets.h"

#include <sys/stat.h>

#include "archive/file_io.h"
#include "archive/qpk_archive.h"

namespace ombrel {
namespace {
const QpkArchive* g_activeArchive = nullptr;
}

void SetActiveArchive(const QpkArchive* archive) { g_activeArchive = archive; }
const QpkArchive* ActiveArchive() { return g_activeArchive; }

Buffer ReadFileFromDisk(const char* name, DiskRead* status) {
    DiskRead ignored;
    DiskRead& result = status ? *status : ignored;
    // Every early return before the read keeps this status, so a failed allocation is reported as
    // CannotOpen too.
    result = DiskRead::CannotOpen;
    // A directory opens for reading on Linux; only regular files are content.
    struct stat info {};
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    InputFile file(name);
    const int64_t size = file.Size();
    if (!file.IsOpen() || size < 0) return {};
    Buffer data = Buffer::Allocate(size_t(size));
    if (!data) return {};
    if (!file.ReadAt(0, data.data(), data.size())) {
        result = DiskRead::ShortRead;
        return {};
    }
    result = DiskRead::Ok;
    return data;
}

Buffer ReadWholeFile(const QpkArchive* archive, const char* name) {
    return archive ? archive->Fetch(name) : ReadFileFromDisk(name);
}

Buffer ReadArchiveOrDisk(const QpkArchive* archive, const char* name) {
    return archive && archive->Contains(name) ? archive->Fetch(name) : ReadFileFromDisk(name);
}

}  // namespace ombrel
