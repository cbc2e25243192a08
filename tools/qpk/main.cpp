// qpk: builds, lists and unpacks the film's data archives.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "archive/assets.h"
#include "archive/filters.h"
#include "archive/qpk_archive.h"
#include "archive/qpk_writer.h"

namespace {

// Usage prints this to standard error and main prints it to standard output when help is asked
// for.
constexpr const char* kUsage =
    "usage: qpk create OUT [--filter CODE] PATH...   store files under their paths as given\n"
    "       qpk list ARCHIVE                         name, unpacked size, filter code per entry\n"
    "       qpk extract ARCHIVE NAME                 write one decoded entry to standard output\n"
    "       qpk append HOST ARCHIVE OUT              OUT = HOST + ARCHIVE + trailer\n"
    "\n"
    "Filter codes (decimal or 0x hex) apply to the paths after them; the default is 1:\n"
    "  0 stored, 1 zlib; add 0x10000, 0x20000 or 0x30000 for 8-, 16- or 32-bit delta coding\n"
    "  first (e.g. 0x20001). ARCHIVE may also be a file with an archive appended to it.\n";

// Returns 2 where Fail returns 1, so a script can tell a wrong command line from an operation that
// failed.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The lengths are passed explicitly because a string_view need not end in a null character.
int Fail(std::string_view file, std::string_view reason) {
    std::fprintf(stderr, "qpk: %.*s: %.*s\n", int(file.size()), file.data(), int(reason.size()), reason.data());
    return 1;
}

// Decimal, or hexadecimal after 0x; nothing else, so "010" is ten and not eight.
bool ParseFilterCode(const char* text, uint32_t& code) {
    // For an empty string the first test fails and text[1] is not read.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    // Rejects both an empty argument and a bare "0x".
    if (*digits == '\0') return false;
    uint64_t value = 0;
    for (const char* p = digits; *p; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') digit = *p - '0';
        else if (hex && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
        else if (hex && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
        else return false;
        value = value * (hex ? 16 : 10) + uint64_t(digit);
        // Checking after every digit keeps `value` within 32 bits before the next multiplication,
        // so the 64-bit arithmetic cannot overflow however long the text is. "0x20001" runs
        // through 2, 32, 512 and 8192 to 131073.
        if (value > 0xFFFFFFFFu) return false;
    }
    code = uint32_t(value);
    return true;
}

// The arguments start after the command word, so argv[0] is OUT. With no PATH the loop does
// nothing and the writer goes straight from Begin to Finish.
int Create(int argc, char** argv) {
    if (argc < 1) return Usage();
    const std::string out = argv[0];
    ombrel::QpkWriter writer;
    if (!writer.Begin(out)) return Fail(out, writer.error());
    // The filter stays in force until the next --filter: "--filter 0 a --filter 1 b" stores a with
    // code 0 and b with code 1.
    uint32_t filter = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--filter") {
            // The comma operator gives up the unfinished output first and then returns the status
            // of the call on its right.
            if (i + 1 >= argc) return writer.Abandon(), Usage();
            const char* text = argv[++i];
            if (!ParseFilterCode(text, filter)) return writer.Abandon(), Fail(text, "not a filter code");
            // A number can be well formed and still name no filter, so this is a separate check
            // with its own message.
            if (!ombrel::IsKnownFilterCode(filter)) return writer.Abandon(), Fail(text, "no such filter");
            continue;
        }
        ombrel::DiskRead status;
        const ombrel::Buffer data = ombrel::ReadFileFromDisk(argv[i], &status);
        if (!data) {
            writer.Abandon();
            struct stat info {};
            // Looked up only after the read has failed, to give a directory a clearer message than
            // a read error.
            if (stat(argv[i], &info) == 0 && S_ISDIR(info.st_mode)) return Fail(arg, "is a directory");
            return Fail(arg, status == ombrel::DiskRead::ShortRead ? "short read" : std::strerror(errno ? errno : ENOENT));
        }
        // Has to come before the call below, which narrows the size to uint32_t.
        if (data.size() > ombrel::kMaxUnpackedSize) return writer.Abandon(), Fail(arg, "file larger than 256 MiB");
        if (!writer.Add(arg, data.data(), uint32_t(data.size()), filter)) return Fail(arg, writer.error());
    }
    if (!writer.Finish(1)) return Fail(out, writer.error());
    return 0;
}

// Prints the reason itself on failure, so callers only return 1.
bool OpenArchive(const char* path, ombrel::QpkArchive& archive) {
    if (archive.Open(path)) return true;
    struct stat info {};
    // Open says only whether it worked, so stat separates a path that cannot be reached from a
    // file that is there but is not an archive.
    if (stat(path, &info) != 0) Fail(path, std::strerror(errno));
    else Fail(path, "not an archive (no QPK3 header or 3QPK trailer, or an unreadable directory)");
    return false;
}

int List(const char* path) {
    ombrel::QpkArchive archive;
    if (!OpenArchive(path, archive)) return 1;
    for (size_t i = 0; i < archive.EntryCount(); ++i) {
        const auto e = archive.Entry(i);
        // Fields are separated by tabs. The code is printed as 0x and eight hex digits, such as
        // 0x00020001, a form that --filter accepts back.
        std::printf("%.*s\t%u\t0x%08x\n", int(e.name.size()), e.name.data(), e.unpackedSize, e.filterCode);
    }
    // Output is buffered, so a full disk or closed pipe may show only at the flush; without this
    // check the listing could be cut short and still exit with 0.
    return std::fflush(stdout) == 0 ? 0 : Fail("standard output", std::strerror(errno));
}

int Extract(const char* path, const char* name) {
    ombrel::QpkArchive archive;
    if (!OpenArchive(path, archive)) return 1;
    // Asked before fetching so that a missing name and an entry that fails to decode get different
    // messages.
    if (!archive.Contains(name)) return Fail(path, std::string("no entry named '") + name + "'");
    const ombrel::Buffer data = archive.Fetch(name);
    if (!data) return Fail(path, std::string("entry '") + name + "' cannot be read or decoded");
    // Only the entry's bytes go to standard output; messages use standard error and cannot mix
    // with redirected data. Both a short write and a failed flush count as errors.
    if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout) != 0)
        return Fail("standard output", std::strerror(errno));
    return 0;
}

int Append(const char* host, const char* archivePath, const char* out) {
    ombrel::QpkArchive archive;
    // Opened only to check that it is an archive before AppendArchive is called; the object is not
    // used afterwards.
    if (!OpenArchive(archivePath, archive)) return 1;
    std::string error;
    if (!ombrel::AppendArchive(host, archivePath, out, error)) {
        std::fprintf(stderr, "qpk: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Create takes any number of arguments and checks them itself. The other commands need an
    // exact count, and a wrong one falls through to the usage text at the end.
    if (command == "create") return Create(argc - 2, argv + 2);
    if (command == "list" && argc == 3) return List(argv[2]);
    if (command == "extract" && argc == 4) return Extract(argv[2], argv[3]);
    if (command == "append" && argc == 5) return Append(argv[2], argv[3], argv[4]);
    return Usage();
}
