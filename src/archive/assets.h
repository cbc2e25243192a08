#pragma once
// Where loaders find their files: in the data archive the shell opened at start-up, or, when
// there is none, as loose files relative to the current directory. Each loader picks its rule:
//   ReadWholeFile      archive only when one is open, else disk   (scene, camera script, textures)
//   ReadArchiveOrDisk  archive when it holds the name, else disk  (soundtrack, font images)

#include "archive/buffer.h"

namespace ombrel {

class QpkArchive;

/// The process-wide archive, or null when the film runs from loose files.
void SetActiveArchive(const QpkArchive* archive);
const QpkArchive* ActiveArchive();

enum class DiskRead {
    Ok,
    CannotOpen,  // missing, unreadable, or not a regular file
    ShortRead,   // fewer bytes arrived than the file's length
};

/// The whole file from disk in one buffer; null unless `status` would be Ok.
Buffer ReadFileFromDisk(const char* name, DiskRead* status = nullptr);

/// With an archive, its entry (no disk fallback); without one, the file from disk.
Buffer ReadWholeFile(const QpkArchive* archive, const char* name);

/// The archive's entry when the archive holds `name`, otherwise the file from disk.
Buffer ReadArchiveOrDisk(const QpkArchive* archive, const char* name);

}  // namespace ombrel
