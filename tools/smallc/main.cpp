// smallc: compiles Small scripts the way the engine does (through an in-memory file store) and
// runs, writes or lists the image.
//
//   smallc run FILE [--entry NAME] [ARG...]   compile, then run main() or the public NAME
//   smallc compile FILE -o IMAGE             compile to an image file
//   smallc disasm IMAGE                      list an image
//
// Exit status: 0 success, 1 compile error or bad usage, 2 run-time error.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "file_store.h"
#include "script/disasm.h"
#include "script/script.h"

namespace {

using ombrel::script::cell;
using ombrel::script::Error;
using ombrel::script::Machine;

constexpr const char* kUsage =
    "usage: smallc run FILE [--entry NAME] [ARG...]\n"
    "       smallc compile FILE -o IMAGE\n"
    "       smallc disasm IMAGE\n"
    "\n"
    "run      compiles FILE and calls main(), or the public function NAME with the integer\n"
    "         ARGs; the script may declare  native print(const string[]);  and\n"
    "         native printf(const format[], ...);  (%d %i %x %c %s %%), which write to stdout\n"
    "compile  writes the compiled image to IMAGE\n"
    "disasm   lists the header, tables and instructions of IMAGE\n"
    "\n"
    "exit status: 0 success, 1 compile error or bad usage, 2 run-time error\n";

class StderrOutput : public ombrel::script::HostOutput {
public:
    // The location prefix and the message are joined here with nothing between or after them, so
    // spacing and the line end have to come from those two texts.
    void Diagnostic(const char* file, int firstLine, int lastLine, const char* kind, int number,
                    const char* message) override {
        char location[512];
        ombrel::script::FormatLocation(location, sizeof location, file, firstLine, lastLine, kind, number);
        std::fprintf(stderr, "%s%s", location, message);
    }
    void Print(const char* text) override { std::fputs(text, stderr); }
};

// The part before the last slash, or "." for a bare name: "scripts/door.sma" gives "scripts", and
// "door.sma" gives ".". The result is never given a trailing slash, because the store adds its own
// when it joins a name to it.
std::string Directory(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compiles FILE into the store; the image bytes on success.
bool CompileFile(const std::string& path, std::vector<uint8_t>& image) {
    std::string source;
    // The source is read here and not left to the store, since Open would turn an unreadable file
    // into an empty one and the compiler would see an empty script.
    if (!ombrel::smallc::ReadDiskFile(path, source)) {
        std::fprintf(stderr, "smallc: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    ombrel::smallc::FileStore store(Directory(path));
    const std::string name = BaseName(path);
    // The store is rooted in the source's own directory and the source goes in under its bare
    // name, so an include named in the script is looked up beside the script and not in the
    // working directory.
    store.Put(name, source);
    StderrOutput output;
    // The compiler takes its arguments in command-line form, program name first, and the 3 passed
    // below must match the length of this array. The name given after -o is the one looked up
    // afterwards.
    const char* argv[] = {"smallc", name.c_str(), "-oimage.amx"};
    ombrel::script::Compile(3, argv, store, output);
    // Find and not Open: Open creates what it lacks, so a compilation that wrote nothing would
    // look like an empty image instead of a null result.
    const ombrel::smallc::StoredFile* out = store.Find("image.amx");
    if (!out) return false;
    image = out->data;
    return true;
}

// The two output natives. Arguments after the format arrive by reference.
cell NativePrint(Machine* m, const cell* params) {
    char text[4096];
    // params[0] holds the size of the arguments in bytes, 4 for each cell, and the arguments start
    // at params[1]. Less than 4 therefore means the script passed no string at all.
    if (params[0] < 4 || !ombrel::script::ReadString(*m, params[1], text, sizeof text)) {
        ombrel::script::RaiseError(*m, Error::Native);
        return 0;
    }
    std::fputs(text, stdout);
    return 0;
}

cell NativePrintf(Machine* m, const cell* params) {
    char format[4096];
    const int count = params[0] / 4;
    if (count < 1 || !ombrel::script::ReadString(*m, params[1], format, sizeof format)) {
        ombrel::script::RaiseError(*m, Error::Native);
        return 0;
    }
    // Cell 1 is the format, so values start at cell 2. With params[0] at 12, count is 3 and cells
    // 2 and 3 can be consumed.
    int next = 2;
    // Fetches the next value through its script address. It returns false when the arguments have
    // run out or the address does not resolve, and the conversion then prints nothing while the
    // rest of the format goes on.
    auto argument = [&](cell& value) {
        if (next > count) return false;
        const cell* p = ombrel::script::Address(*m, params[next]);
        ++next;
        if (!p) return false;
        value = *p;
        return true;
    };
    for (const char* f = format; *f; ++f) {
        // A percent sign that ends the format has no conversion letter after it and is printed as
        // it stands; testing f[1] here keeps the step below from moving onto the terminator.
        if (*f != '%' || !f[1]) {
            std::fputc(*f, stdout);
            continue;
        }
        ++f;
        cell v = 0;
        switch (*f) {
        case '%': std::fputc('%', stdout); break;
        case 'd': case 'i': if (argument(v)) std::printf("%d", v); break;
        case 'x': if (argument(v)) std::printf("%x", unsigned(v)); break;
        case 'c': if (argument(v)) std::fputc(v, stdout); break;
        case 's': {
            char text[4096];
            // A string argument is passed as the address itself, so it goes to ReadString directly
            // and not through the lambda, which would load only its first cell. The index moves on
            // even when the read fails, to keep later conversions matched to their arguments.
            if (next <= count && ombrel::script::ReadString(*m, params[next], text, sizeof text)) std::fputs(text, stdout);
            ++next;
            break;
        }
        // Unknown letters are echoed and use up no argument. Widths are not parsed, so "%5d"
        // prints as those three characters.
        default: std::fputc('%', stdout); std::fputc(*f, stdout); break;
        }
    }
    return 0;
}

bool ParseInt(const char* s, cell& out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 0);
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "010" is 8. The range
    // joins the signed and unsigned 32-bit ranges, which lets a bit pattern be typed either way:
    // 0xFFFFFFFF and -1 give the same cell. Empty text and trailing characters are refused.
    if (errno || !end || *end || end == s || v < -2147483648LL || v > 4294967295LL) return false;
    out = cell(uint32_t(v));
    return true;
}

int Run(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string path = argv[2];
    std::string entry;
    std::vector<cell> args;
    for (int i = 3; i < argc; ++i) {
        // The option may stand anywhere among the integers, and the last one given wins. The
        // remaining arguments keep their order.
        if (std::strcmp(argv[i], "--entry") == 0 && i + 1 < argc) {
            entry = argv[++i];
            continue;
        }
        cell v;
        if (!ParseInt(argv[i], v)) {
            std::fprintf(stderr, "smallc: not an integer argument: %s\n", argv[i]);
            return 1;
        }
        args.push_back(v);
    }
    std::vector<uint8_t> image;
    if (!CompileFile(path, image)) return 1;
    uint32_t memory = 0;
    if (!ombrel::script::ImageMemorySize(image.data(), image.size(), &memory)) {
        std::fputs("smallc: the compiler wrote no valid image\n", stderr);
        return 1;
    }
    // The machine runs inside this block, which needs the full memory size and not just the
    // image's length. Counting in cells gives cell alignment, and the extra one covers the
    // division's remainder: 1001 bytes become 251 cells, or 1004 bytes. Whatever the image does
    // not fill stays zero.
    std::vector<cell> block(memory / 4 + 1);
    std::memcpy(block.data(), image.data(), std::min<size_t>(image.size(), block.size() * 4));
    Machine machine;
    Error err = ombrel::script::Init(machine, block.data(), block.size() * 4);
    if (err != Error::None) {
        std::fprintf(stderr, "run time error %d: %s\n", int(err), ombrel::script::ErrorText(err));
        return 2;
    }
    // The null pair marks the end of the table, as its length is not passed.
    static const ombrel::script::NativeEntry kNatives[] = {{"print", NativePrint}, {"printf", NativePrintf}, {nullptr, nullptr}};
    ombrel::script::RegisterNatives(machine, kNatives);  // unknown natives fail when called
    int index = ombrel::script::kMainIndex;
    if (!entry.empty()) {
        index = ombrel::script::FindPublic(machine, entry.c_str());
        if (index < 0) {
            std::fprintf(stderr, "smallc: no public function \"%s\"\n", entry.c_str());
            return 1;
        }
    } else if (machine.mainEntry == 0xFFFFFFFFu) {
        // This is tested only without --entry, so a script that has public functions and no main()
        // can still be run by name.
        std::fputs("smallc: the script has no main() (use --entry NAME for a public function)\n", stderr);
        return 1;
    }
    cell result = 0;
    err = ombrel::script::Exec(machine, index, int(args.size()), args.data(), &result);
    // Flushed before the error is written, so that the script's own output comes ahead of the
    // message when both streams go to one terminal.
    std::fflush(stdout);
    if (err != Error::None) {
        std::fprintf(stderr, "run time error %d: %s\n", int(err), ombrel::script::ErrorText(err));
        return 2;
    }
    return 0;
}

int CompileCommand(int argc, char** argv) {
    if (argc != 5 || std::strcmp(argv[3], "-o") != 0) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::vector<uint8_t> image;
    // The output file is opened only after compilation succeeds, so a script with errors leaves an
    // existing image untouched.
    if (!CompileFile(argv[2], image)) return 1;
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) {
        std::fprintf(stderr, "smallc: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}

int Disasm(int argc, char** argv) {
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::string bytes;
    if (!ombrel::smallc::ReadDiskFile(argv[2], bytes)) {
        std::fprintf(stderr, "smallc: cannot read %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    const std::string listing =
        ombrel::script::Disassemble(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::fputs(listing.c_str(), stdout);
    // The disassembler reports bad input in the listing itself, so its opening words decide the
    // exit status. The text has been printed to stdout by then in either case.
    return listing.find("not an image") == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        // Help that was asked for is normal output with status 0; a call without a command is bad
        // usage, so the same text goes to stderr with status 1.
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    const std::string command = argv[1];
    if (command == "run") return Run(argc, argv);
    if (command == "compile") return CompileCommand(argc, argv);
    if (command == "disasm") return Disasm(argc, argv);
    std::fprintf(stderr, "smallc: unknown command \"%s\" (try --help)\n", argv[1]);
    return 1;
}
