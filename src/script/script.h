#pragma once
// The script engine's host interface: a compiler for the Small language that works on the host's
// files, and the abstract machine that runs the image it writes.
//
// The host
//   1. puts the source in its file store and calls Compile(argc, argv, files, output), e.g.
//      {"proggie", "SmallScript.sma"}; the image appears in the store as "SmallScript.amx"
//      (no such file means the compile failed: every diagnostic went to `output`);
//   2. reads the image's first kImageHeaderSize bytes, allocates a block of ImageMemorySize()
//      bytes (4-byte aligned), copies the whole image (ImageLength() bytes) to its start and calls
//      Init() on it;
//   3. registers its natives, finds publics by name and calls them with Exec().
// Nothing here throws; failures come back as results and error codes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrel::script {

using cell = int32_t;
using ucell = uint32_t;

/// Run-time and load-time error codes. The numbers are the ones Small hosts know.
enum class Error : int {
    None = 0,
    Exit = 1,                // forced exit
    Assert = 2,              // a failed `assert`
    StackError = 3,          // stack and heap collided (deep recursion)
    Bounds = 4,              // array index out of range
    MemoryAccess = 5,        // address outside the machine's memory
    InvalidInstruction = 6,  // an instruction the machine does not know
    StackLow = 7,            // stack underflow
    HeapLow = 8,             // heap underflow
    Callback = 9,            // no native callback
    Native = 10,             // a native asked to abort the call
    Divide = 11,             // division by zero
    Sleep = 12,              // `sleep`: the call stops, it cannot be resumed
    Memory = 16,             // the block is too small for the image
    Format = 17,             // not an image of ours, or a corrupt one
    Version = 18,            // an image of another version
    NotFound = 19,           // a native is not registered, or a public is unknown
    Index = 20,              // no public with that index
    Debug = 21,
    Init = 22,               // the machine is not initialised
    UserData = 23,
    InitJit = 24,
    Params = 25,             // wrong parameter count for the call
    StepLimit = 26,          // the call ran out of its instruction budget
};

/// A short English text for the code, never null.
const char* ErrorText(Error error);

// ----------------------------------------------------------------------------------------------
// Compiling

/// The compiler's view of the host's file store. Files are addressed by name; a handle stays
/// valid until Close. Implementations decide where the bytes live (memory, disk).
class HostFiles {
public:
    using Handle = void*;
    virtual ~HostFiles() = default;
    /// The file of that name, or a new empty file of that name when there is none. Null only
    /// when not even an empty file can be made.
    virtual Handle Open(const char* name) = 0;
    virtual void Close(Handle file) = 0;
    /// Bytes up to and including the next line feed (or the end), at most size - 1 of them,
    /// followed by a terminator. Null at the end of the file.
    virtual char* ReadLine(Handle file, char* buffer, int size) = 0;
    /// Writes at the position, advancing it; returns the bytes written.
    virtual size_t Write(Handle file, const void* data, size_t size) = 0;
    virtual long GetPosition(Handle file) = 0;
    virtual bool SetPosition(Handle file, long position) = 0;
    virtual void Rewind(Handle file) = 0;
    virtual bool AtEnd(Handle file) = 0;
    /// Removes the file of that name from the store; false when there is none.
    virtual bool Remove(const char* name) = 0;
};

/// Where the compiler's messages go.
class HostOutput {
public:
    virtual ~HostOutput() = default;
    /// One diagnostic located in a source file. `kind` is "error", "fatal error" or "warning";
    /// lastLine equals firstLine unless the diagnostic spans lines. FormatLocation() gives the
    /// customary prefix; `message` is the text that follows it.
    virtual void Diagnostic(const char* file, int firstLine, int lastLine, const char* kind, int number,
                            const char* message) = 0;
    /// Any other output of the compiler (usage text, unlocated failures).
    virtual void Print(const char* text) = 0;
};

/// "file(line) kind [nnn]: " or "file(first -- last) kind [nnn]: ", cut to fit; returns `buffer`.
char* FormatLocation(char* buffer, size_t size, const char* file, int firstLine, int lastLine, const char* kind,
                     int number);

enum class CompileResult {
    Ok,          // the image was written
    Errors,      // diagnostics were reported; no image exists
    Usage,       // bad arguments; usage went to Print
    FileError,   // the output could not be written
};

/// The compiler entry. argv[0] is the program name; the other arguments are options and the
/// source file name: -oNAME (output, default: the source name with ".amx"), -SNUM (stack and heap
/// size in cells), -;+ / -;- (semicolons required or optional), -^ / -\ (control character).
CompileResult Compile(int argc, const char* const* argv, HostFiles& files, HostOutput& output);

// ----------------------------------------------------------------------------------------------
// Images and the abstract machine

constexpr size_t kImageHeaderSize = 64;

/// The two sizes a host needs from an image header (the first kImageHeaderSize bytes): false
/// when the header is not one of ours.
bool ImageLength(const uint8_t* header, size_t size, uint32_t* length);
bool ImageMemorySize(const uint8_t* header, size_t size, uint32_t* memorySize);

struct Machine;

/// A host function. params[0] is the argument byte count (4 per argument), params[1..] the
/// arguments: values, or machine addresses for reference and array arguments (see Address()).
using Native = cell (*)(Machine* machine, const cell* params);

/// One row of a registration table; a row with a null name ends the table.
struct NativeEntry {
    const char* name;
    Native function;
};

/// Exec's index for `main`, which need not be public.
constexpr int kMainIndex = -1;

/// The state of one machine. The host owns it and the memory block; Init fills it in.
struct Machine {
    uint8_t* block = nullptr;      // the host's block: the image, then heap and stack
    uint32_t blockSize = 0;
    const cell* code = nullptr;    // instructions, verified by Init
    uint32_t codeCells = 0;
    uint8_t* data = nullptr;       // address 0 of the script's memory
    uint32_t dataSize = 0;         // bytes from `data` to the end of the stack
    uint32_t staticSize = 0;       // globals and literals; the heap starts here
    uint32_t hea = 0, stk = 0, frm = 0;  // heap top, stack pointer, frame pointer (addresses)
    std::vector<Native> natives;   // by the image's native index; null until registered
    std::vector<uint8_t> starts;   // per code cell: an instruction starts here (checks returns)
    const uint8_t* publics = nullptr;  // image table: code cell, name offset
    uint32_t publicCount = 0;
    const uint8_t* nativeTable = nullptr;  // image table: name offset, zero
    const char* names = nullptr;
    uint32_t mainEntry = 0xFFFFFFFFu;  // code cell of main(), or none
    uint64_t stepLimit = 0;        // jumps and calls one Exec may take; 0 = no limit
    Error nativeError = Error::None;  // set by RaiseError from a native
    int depth = 0;                 // Exec nesting (a native may call back into the script)
    void* userData = nullptr;      // the host's, untouched by the machine
};

/// Initialises `machine` on a block that holds an image at its start. The image is checked
/// (tables, instruction stream, jump targets, data references): a corrupt image fails here.
Error Init(Machine& machine, void* block, size_t blockSize);

/// Binds natives by name. count -1: the table ends with a row whose name is null. Returns
/// NotFound while any native the image uses is still unbound (others are bound regardless).
Error RegisterNatives(Machine& machine, const NativeEntry* table, int count = -1);

/// Index of the public function `name`, or -1.
int FindPublic(const Machine& machine, const char* name);
int PublicCount(const Machine& machine);
/// Name of public `index`, or null.
const char* PublicName(const Machine& machine, int index);

/// Calls public `index` (or kMainIndex) with paramCount cells passed by value. On success
/// *result receives the function's value; on an error the machine's stack and heap are reset
/// and the next call runs normally.
Error Exec(Machine& machine, int index, int paramCount, const cell* args, cell* result);

/// For natives: a pointer to `cells` cells at script address `address`, or null when that range
/// is not inside the machine's memory.
cell* Address(Machine& machine, cell address, cell cells = 1);

/// For natives: aborts the current call with `error` once the native returns.
void RaiseError(Machine& machine, Error error);

/// Reads a zero-terminated unpacked string (one character per cell) at `address` into `out`
/// (at most size - 1 characters, terminated). False when it runs outside memory.
bool ReadString(Machine& machine, cell address, char* out, size_t size);

}  // namespace ombrel::script
