/*
 * Compiles particle scripts in memory and runs them against the shared particle engine. A script's
 * text gets the declarations in front and goes into the file store as a source file; the compiler
 * puts an image beside it, which is copied into a block of cells that the machine runs on. During
 * a run the script's calls land in the natives, which turn cells into engine values. The natives
 * name no group, so the caller selects one in the engine first. Running does nothing until a
 * compile has succeeded, and the one store serves all scripts.
 */
#include "particles/particle_script.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "particles/particle_engine.h"
#include "platform/message_box.h"

namespace ombrel {

// ----------------------------------------------------------------------------------------------
// Declarations

namespace {

// Three constant lines keep the trailing space they have always had: the line numbers and bytes
// of every script's compiled source depend on this text.
const char kDeclarations[] =
    "const PDPoint = 0; // Single point \n"
    "const PDLine = 1; // Line segment \n"
    "const PDTriangle = 2; // Triangle \n"
    "const PDPlane = 3; // Arbitrarily-oriented plane\n"
    "const PDBox = 4; // Axis-aligned box\n"
    "const PDSphere = 5; // Sphere\n"
    "const PDCylinder = 6; // Cylinder\n"
    "const PDCone = 7; // Cone\n"
    "const PDBlob = 8; // Gaussian blob\n"
    "const PDDisc = 9; // Arbitrarily-oriented disc\n"
    "const PDRectangle = 10; // Rhombus-shaped planar region\n"
    "native pColor(r,g,b,a=1000);\n"
    "native pColorD(alpha,type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pSize(x,y=1000,z=1000);\n"
    "native pSizeD(type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pSource(rate,type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pVelocity(cx,cy,cz);\n"
    "native pVelocityD(type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pGravity(x,y,z);\n"
    "native pKillOld(age,lessthan=0);\n"
    "native pBounce(fric,res,cutoff,type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pMove();\n"
    "native pAvoid(mag,ep,la,type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pCopyVertexB(cp=1,cv=0);\n"
    "native pDamping(dx,dy,dz,vlow=0,vhi=99999999);\n"
    "native pExplosion(cx,cy,cz,vel,mag,stdev,ep=1,age=0);\n"
    "native pFollow(mag=1000,ep=1,maxr=99999999);\n"
    "native pGravitate(mag=1000,ep=1,maxr=99999999);\n"
    "native pJet(cx,cy,cz,mag=1000,ep=1,maxr=99999999);\n"
    "native pMatchVelocity(mag=100,ep=1,maxr=99999999);\n"
    "native pOrbitLine(px,py,pz,ax,ay,az,mag=100,ep=1,maxr=99999999);\n"
    "native pOrbitPoint(px,py,pz,mag=100,ep=1,maxr=99999999);\n"
    "native pRandomAccel(type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pRandomDisplace(type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pRandomVelocity(type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pRestore(time);\n"
    "native pShade(cx,cy,cz,ca,scale);\n"
    "native pSink(killinside,type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pSinkVelocity(killinside,type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pSpeedLimit(min,max=99999999);\n"
    "native pTargetColor(cx,cy,cz,alpha,scale);\n"
    "native pTargetSize(sx,sy,sz,scx,scy,scz);\n"
    "native pTargetVelocity(x,y,z,scale);\n"
    "native pVertex(x,y,z);\n"
    "native pVortex(cx,cy,cz,ax,ay,az,mag=100,ep=1,maxr=99999999);\n"
    "native pStartingAge(age,sigma=100);\n"
    "native pTimeStep(dt);\n"
    "native pVertexB(x,y,z);\n"
    "native pVertexBD(type,a0=0,a1=0,a2=0,a3=0,a4=0,a5=0,a6=0,a7=0,a8=0);\n"
    "native pVertexBTracks(track=1);\n"
    "\n"
    "\n";

// ----------------------------------------------------------------------------------------------
// Natives

// The compiler fills in every default, so a native always sees its full argument list; an
// argument past the count it was given still reads as 0 rather than outside the call frame.
class Args {
public:
    // The first cell of the frame holds the size of the arguments in bytes, 4 per cell: a value of
    // 16 means 4 arguments, in params[1] to params[4].
    explicit Args(const script::cell* params) : params_(params), count_(params[0] / 4) {}
    script::cell cell(int i) const { return i < count_ ? params_[i + 1] : 0; }
    // Thousandths to float: 1500 gives 1.5, and the declared default of 99999999 comes out as
    // about 100000.
    float f(int i) const { return float(cell(i)) * 0.001f; }
    // Domain codes are plain integers and must not be scaled: PDSphere is 5, which f() would turn
    // into 0.005.
    int32_t type(int i) const { return cell(i); }
    // Flags are unscaled too: a script writes 1 for true, not 1000, and any other nonzero cell
    // also counts as true.
    bool flag(int i) const { return cell(i) != 0; }
    Vector3 vec(int i) const { return {f(i), f(i + 1), f(i + 2)}; }
    // Takes ten arguments, the type at i and nine numbers after it, to match "type,a0 ... a8" in
    // the declarations. With i = 3, as in pBounce, it reads arguments 3 to 12.
    Domain domain(int i) const {
        return Domain(type(i), f(i + 1), f(i + 2), f(i + 3), f(i + 4), f(i + 5), f(i + 6), f(i + 7), f(i + 8),
                      f(i + 9));
    }

private:
    // Borrowed from the call frame, so an Args must not outlive the native that made it.
    const script::cell* params_;
    int count_;
};

ParticleEngine& E() { return particleEngine(); }

// Gives each native the signature the table needs. The machine parameter has no name because the
// bodies work only on the arguments and the engine.
#define PARTICLE_NATIVE(name) script::cell native_##name(script::Machine*, const script::cell* params)

// Argument numbers in the natives follow the order in kDeclarations, so a change to a parameter
// list there must be made here as well. The default a=1000 arrives as 1.0.
PARTICLE_NATIVE(pColor) {
    Args a(params);
    E().pColor(a.f(0), a.f(1), a.f(2), a.f(3));
    return 0;
}
// Alpha comes before the type in this one, so the type is argument 1 and the nine domain numbers
// are 2 to 10.
PARTICLE_NATIVE(pColorD) {
    Args a(params);
    E().pColorD(a.f(0), a.type(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7), a.f(8), a.f(9), a.f(10));
    return 0;
}
PARTICLE_NATIVE(pSize) {
    Args a(params);
    E().pSize(a.f(0), a.f(1), a.f(2));
    return 0;
}
PARTICLE_NATIVE(pSizeD) {
    Args a(params);
    E().pSizeD(a.type(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7), a.f(8), a.f(9));
    return 0;
}
// The rate is argument 0, which moves the start of the domain to 1.
PARTICLE_NATIVE(pSource) {
    Args a(params);
    E().pSource(a.f(0), a.domain(1));
    return 0;
}
PARTICLE_NATIVE(pVelocity) {
    Args a(params);
    E().pVelocity(a.f(0), a.f(1), a.f(2));
    return 0;
}
PARTICLE_NATIVE(pVelocityD) {
    Args a(params);
    E().pVelocityD(a.type(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7), a.f(8), a.f(9));
    return 0;
}
PARTICLE_NATIVE(pGravity) {
    E().pGravity(Args(params).vec(0));
    return 0;
}
PARTICLE_NATIVE(pKillOld) {
    Args a(params);
    E().pKillOld(a.f(0), a.flag(1));
    return 0;
}
PARTICLE_NATIVE(pBounce) {
    Args a(params);
    E().pBounce(a.f(0), a.f(1), a.f(2), a.domain(3));
    return 0;
}
PARTICLE_NATIVE(pMove) {
    (void)params;
    E().pMove();
    return 0;
}
PARTICLE_NATIVE(pAvoid) {
    Args a(params);
    E().pAvoid(a.f(0), a.f(1), a.f(2), a.domain(3));
    return 0;
}
PARTICLE_NATIVE(pCopyVertexB) {
    Args a(params);
    E().pCopyVertexB(a.flag(0), a.flag(1));
    return 0;
}
// A vector uses up three arguments, so the scalars after it start at 3.
PARTICLE_NATIVE(pDamping) {
    Args a(params);
    E().pDamping(a.vec(0), a.f(3), a.f(4));
    return 0;
}
PARTICLE_NATIVE(pExplosion) {
    Args a(params);
    E().pExplosion(a.vec(0), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7));
    return 0;
}
PARTICLE_NATIVE(pFollow) {
    Args a(params);
    E().pFollow(a.f(0), a.f(1), a.f(2));
    return 0;
}
PARTICLE_NATIVE(pGravitate) {
    Args a(params);
    E().pGravitate(a.f(0), a.f(1), a.f(2));
    return 0;
}
PARTICLE_NATIVE(pJet) {
    Args a(params);
    E().pJet(a.vec(0), a.f(3), a.f(4), a.f(5));
    return 0;
}
PARTICLE_NATIVE(pMatchVelocity) {
    Args a(params);
    E().pMatchVelocity(a.f(0), a.f(1), a.f(2));
    return 0;
}
// Two vectors fill arguments 0 to 5, and the three scalars follow at 6 to 8; pVortex has the same
// layout.
PARTICLE_NATIVE(pOrbitLine) {
    Args a(params);
    E().pOrbitLine(a.vec(0), a.vec(3), a.f(6), a.f(7), a.f(8));
    return 0;
}
PARTICLE_NATIVE(pOrbitPoint) {
    Args a(params);
    E().pOrbitPoint(a.vec(0), a.f(3), a.f(4), a.f(5));
    return 0;
}
PARTICLE_NATIVE(pRandomAccel) {
    E().pRandomAccel(Args(params).domain(0));
    return 0;
}
PARTICLE_NATIVE(pRandomDisplace) {
    E().pRandomDisplace(Args(params).domain(0));
    return 0;
}
PARTICLE_NATIVE(pRandomVelocity) {
    E().pRandomVelocity(Args(params).domain(0));
    return 0;
}
PARTICLE_NATIVE(pRestore) {
    E().pRestore(Args(params).f(0));
    return 0;
}
PARTICLE_NATIVE(pShade) {
    Args a(params);
    E().pShade(a.vec(0), a.f(3), a.f(4));
    return 0;
}
PARTICLE_NATIVE(pSink) {
    Args a(params);
    E().pSink(a.flag(0), a.domain(1));
    return 0;
}
PARTICLE_NATIVE(pSinkVelocity) {
    Args a(params);
    E().pSinkVelocity(a.flag(0), a.domain(1));
    return 0;
}
PARTICLE_NATIVE(pSpeedLimit) {
    Args a(params);
    E().pSpeedLimit(a.f(0), a.f(1));
    return 0;
}
PARTICLE_NATIVE(pTargetColor) {
    Args a(params);
    E().pTargetColor(a.vec(0), a.f(3), a.f(4));
    return 0;
}
PARTICLE_NATIVE(pTargetSize) {
    Args a(params);
    E().pTargetSize(a.vec(0), a.vec(3));
    return 0;
}
PARTICLE_NATIVE(pTargetVelocity) {
    Args a(params);
    E().pTargetVelocity(a.vec(0), a.f(3));
    return 0;
}
PARTICLE_NATIVE(pVertex) {
    Args a(params);
    E().pVertex(a.f(0), a.f(1), a.f(2));
    return 0;
}
PARTICLE_NATIVE(pVortex) {
    Args a(params);
    E().pVortex(a.vec(0), a.vec(3), a.f(6), a.f(7), a.f(8));
    return 0;
}
PARTICLE_NATIVE(pStartingAge) {
    Args a(params);
    E().pStartingAge(a.f(0), a.f(1));
    return 0;
}
// The step is in thousandths like other numbers: pTimeStep(40) passes 0.04.
PARTICLE_NATIVE(pTimeStep) {
    E().pTimeStep(Args(params).f(0));
    return 0;
}
PARTICLE_NATIVE(pVertexB) {
    Args a(params);
    E().pVertexB(a.f(0), a.f(1), a.f(2));
    return 0;
}
PARTICLE_NATIVE(pVertexBD) {
    Args a(params);
    E().pVertexBD(a.type(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7), a.f(8), a.f(9));
    return 0;
}
PARTICLE_NATIVE(pVertexBTracks) {
    E().pVertexBTracks(Args(params).flag(0));
    return 0;
}

#undef PARTICLE_NATIVE
// The string made from the name must equal the name in kDeclarations, because that is how a
// script's call is tied to its function.
#define ENTRY(name) {#name, &native_##name}

// A new native needs a line in kDeclarations, a function above, a row here and a higher
// kParticleNativeCount. The empty last row must stay last, since registration passes no row count.
const script::NativeEntry kNatives[] = {
    ENTRY(pColor),        ENTRY(pColorD),        ENTRY(pSize),           ENTRY(pSizeD),        ENTRY(pSource),
    ENTRY(pVelocity),     ENTRY(pVelocityD),     ENTRY(pGravity),        ENTRY(pKillOld),      ENTRY(pBounce),
    ENTRY(pMove),         ENTRY(pAvoid),         ENTRY(pCopyVertexB),    ENTRY(pDamping),      ENTRY(pExplosion),
    ENTRY(pFollow),       ENTRY(pGravitate),     ENTRY(pJet),            ENTRY(pMatchVelocity), ENTRY(pOrbitLine),
    ENTRY(pOrbitPoint),   ENTRY(pRandomAccel),   ENTRY(pRandomDisplace), ENTRY(pRandomVelocity), ENTRY(pRestore),
    ENTRY(pShade),        ENTRY(pSink),          ENTRY(pSinkVelocity),   ENTRY(pSpeedLimit),   ENTRY(pTargetColor),
    ENTRY(pTargetSize),   ENTRY(pTargetVelocity), ENTRY(pVertex),        ENTRY(pVortex),       ENTRY(pStartingAge),
    ENTRY(pTimeStep),     ENTRY(pVertexB),       ENTRY(pVertexBD),       ENTRY(pVertexBTracks), {nullptr, nullptr},
};
// Counts the rows plus the empty one at the end, so a forgotten row or count stops the build.
static_assert(sizeof kNatives / sizeof kNatives[0] == kParticleNativeCount + 1);

#undef ENTRY

// Only the source name is handed to the compiler, while the image is looked up under kImageName,
// so that constant has to match the name the compiler gives its output.
constexpr const char* kSourceName = "SmallScript.sma";
constexpr const char* kImageName = "SmallScript.amx";

}  // namespace

const char* particleDeclarationText() { return kDeclarations; }
const script::NativeEntry* particleNatives() { return kNatives; }

// ----------------------------------------------------------------------------------------------
// Files

size_t ScriptFile::read(void* out, size_t elementSize, size_t count) {
    // Also keeps a zero element size away from the division below.
    if (position >= data.size() || elementSize == 0) return 0;
    const size_t left = data.size() - position;
    // Comparing by division avoids overflow in elementSize * count. With 10 bytes left and
    // elements of 4, a count of 2 reads 8 bytes; a count of 3 is more than 10 / 4 = 2, so all 10
    // are read, the last element only in part.
    size_t bytes = count > left / elementSize ? left : elementSize * count;
    bytes = std::min(bytes, left);
    std::memcpy(out, data.data() + position, bytes);
    position += bytes;
    // Counts bytes, not whole elements as fread does.
    return bytes;
}

// Overwrites in place and keeps what lies beyond. In a 10-byte file at position 4, writing 3 bytes
// leaves the size at 10, while writing 8 grows it to 12.
size_t ScriptFile::write(const void* bytes, size_t count) {
    if (count == 0) return 0;
    // Growing comes before the copy and the move of the position, so if memory runs out the file
    // is still as it was.
    if (position + count > data.size()) data.resize(position + count);
    std::memcpy(data.data() + position, bytes, count);
    position += count;
    return count;
}

size_t ScriptFile::writeText(const char* text) { return text ? write(text, std::strlen(text)) : 0; }

char* ScriptFile::readLine(char* buffer, int size) {
    if (!buffer || size <= 0 || position >= data.size()) return nullptr;
    size_t n = 0;
    // The + 1 keeps room for the terminator. A line too long for the buffer is handed out in
    // pieces: with size 4, "abcdef" and its line feed come back as "abc", "def" and the line feed
    // alone.
    while (position < data.size() && n + 1 < size_t(size)) {
        const char c = char(data[position++]);
        buffer[n++] = c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return buffer;
}

bool ScriptFile::setPosition(long to) {
    // The end itself is allowed, so that a write there appends. Anything beyond is refused, which
    // keeps the position within the data, as atEnd() and the subtraction in read() expect.
    if (to < 0 || size_t(to) > data.size()) return false;
    position = size_t(to);
    return true;
}

// Built on the first call and then shared. It takes no lock, and the file names are fixed, so two
// compiles must not overlap.
ScriptFileStore& scriptFileStore() {
    static ScriptFileStore store;
    return store;
}

ScriptFile* ScriptFileStore::find(const std::string& name) {
    for (auto& f : files_)
        if (f->name == name) return f.get();
    return nullptr;
}

// Does not look for an existing file of that name; a second one goes behind the first, and find()
// keeps returning the first. The store owns the file, and the pointer holds until the file is
// removed or the store cleared.
ScriptFile* ScriptFileStore::add(const std::string& name, const std::string& bytes) {
    auto file = std::make_unique<ScriptFile>();
    file->name = name;
    file->data.assign(bytes.begin(), bytes.end());
    files_.push_back(std::move(file));
    return files_.back().get();
}

// Removes one file per call, the first of that name, so a caller that wants them all gone has to
// repeat it until false.
bool ScriptFileStore::remove(const std::string& name) {
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if ((*it)->name == name) {
            files_.erase(it);
            return true;
        }
    }
    return false;
}

// Opens an existing file at its start with its contents kept, or creates an empty one. The handle
// is the ScriptFile itself and the position lives there, so two opens of one name share a
// position.
script::HostFiles::Handle ScriptFileStore::Open(const char* name) {
    if (!name) return nullptr;
    try {
        ScriptFile* f = find(name);
        if (!f) f = add(name, {});
        f->position = 0;
        return f;
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes a null handle here, so that this exception does not travel
        // through the compiler.
        return nullptr;
    }
}

char* ScriptFileStore::ReadLine(Handle file, char* buffer, int size) {
    return file ? static_cast<ScriptFile*>(file)->readLine(buffer, size) : nullptr;
}

size_t ScriptFileStore::Write(Handle file, const void* data, size_t size) {
    if (!file) return 0;
    try {
        return static_cast<ScriptFile*>(file)->write(data, size);
    } catch (const std::bad_alloc&) {
        // Zero bytes written is how the compiler hears that the file could not grow.
        return 0;
    }
}

long ScriptFileStore::GetPosition(Handle file) { return file ? static_cast<ScriptFile*>(file)->getPosition() : -1; }

bool ScriptFileStore::SetPosition(Handle file, long position) {
    return file && static_cast<ScriptFile*>(file)->setPosition(position);
}

void ScriptFileStore::Rewind(Handle file) {
    if (file) static_cast<ScriptFile*>(file)->rewind();
}

// A null handle counts as ended, so a loop that reads until the end stops.
bool ScriptFileStore::AtEnd(Handle file) { return !file || static_cast<ScriptFile*>(file)->atEnd(); }

// The null test must come first, because remove() takes a std::string, which cannot be built from
// null.
bool ScriptFileStore::Remove(const char* name) { return name && remove(name); }

// ----------------------------------------------------------------------------------------------
// Compiler messages

void ScriptMessageOutput::Diagnostic(const char* file, int firstLine, int lastLine, const char* kind, int number,
                                     const char* message) {
    char location[1024];
    script::FormatLocation(location, sizeof location, file ? file : "", firstLine, lastLine, kind ? kind : "",
                           number);
    // Only the location goes to stdout; the message text goes to the box. The flush puts the
    // location out before the box opens.
    std::fputs(location, stdout);
    std::fflush(stdout);
    char text[1024];
    // Passing the text through "%s" keeps percent signs in it from being read as formats. Longer
    // messages are cut to 1023 characters.
    std::snprintf(text, sizeof text, "%s", message ? message : "");
    platform::MessageBoxA(nullptr, text, "Error in script", platform::MB_OK);
}

void ScriptMessageOutput::Print(const char* text) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    platform::OutputDebugStringA(buffer);
}

// ----------------------------------------------------------------------------------------------
// SmallScript

bool SmallScript::compile(const std::string& source) {
    // The old program goes first, so after a failed compile loaded() is false rather than true for
    // the previous script.
    block_.reset();
    machine_ = script::Machine{};
    ScriptFileStore& store = scriptFileStore();
    // A failed compile leaves its files behind; the next compile must not read the old source
    // (the first file of a name wins) or mistake an old image for its own.
    while (store.remove(kSourceName)) {
    }
    while (store.remove(kImageName)) {
    }
    try {
        store.add(kSourceName, source);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ScriptMessageOutput output;
    // Laid out like the arguments of main, with the program's name in slot 0.
    const char* argv[] = {"proggie", kSourceName};
    // Whether this worked is judged below, by whether an image has appeared in the store.
    script::Compile(2, argv, store, output);

    ScriptFile* image = store.find(kImageName);
    if (!image) return false;
    uint8_t header[script::kImageHeaderSize] = {};
    image->rewind();  // the compiler leaves it at the end of what it wrote
    const size_t got = image->read(header, 1, sizeof header);
    uint32_t length = 0, memory = 0;
    // The image is copied into a block of `memory` bytes, so a length above that would write past
    // its end. Passing `got` lets the header checks know how much was really read.
    if (!script::ImageLength(header, got, &length) || !script::ImageMemorySize(header, got, &memory) ||
        length > memory || memory == 0) {
        image->rewind();
        return false;
    }
    // Rounds the bytes up to whole 4-byte cells: 4097 bytes need 1025 cells. The trailing ()
    // zeroes the block, so the part beyond the image starts out as 0.
    std::unique_ptr<script::cell[]> block(new (std::nothrow) script::cell[(size_t(memory) + 3) / 4]());
    if (!block) return false;
    image->rewind();
    image->read(block.get(), 1, length);
    image->rewind();
    if (script::Init(machine_, block.get(), memory) != script::Error::None) {
        // The local block is freed on return, so the machine must not keep anything that Init set
        // up on it.
        machine_ = script::Machine{};
        return false;
    }
    // Moving the pointer leaves the cells at the same address, so what Init set up stays valid.
    // From here on loaded() is true.
    block_ = std::move(block);
    // Destroys the source and the image, so `image` must not be used after this.
    store.clear();
    return true;
}

bool SmallScript::registerNatives(const script::NativeEntry* table) {
    if (!loaded()) return false;
    // The -1 stands in place of a row count, so the table needs its empty last row.
    script::RegisterNatives(machine_, table, -1);
    return true;
}

int SmallScript::findPublic(const char* name) const {
    if (!loaded() || !name) return -1;
    return script::FindPublic(machine_, name);
}

script::cell SmallScript::execute(int index, int paramCount, const script::cell* args) {
    // A refused call leaves lastError_ as the previous call set it. As a script function may
    // itself return -1, that value alone does not prove a failure.
    if (!loaded() || paramCount < 0 || paramCount > 10 || (paramCount > 0 && !args)) return -1;
    script::cell result = 0;
    lastError_ = script::Exec(machine_, index, paramCount, args, &result);
    if (lastError_ != script::Error::None) return -1;
    return result;
}

// ----------------------------------------------------------------------------------------------
// ParticleShaderScript

script::cell toThousandths(float value) {
    // 1.2345 becomes 1234 and -0.0019 becomes -1. Converting a float outside the integer's range
    // is undefined in C++, so NaN and large values are caught first: 3000000 would be 3000000000
    // and gives the largest cell instead.
    const float scaled = value * 1000.0f;
    if (std::isnan(scaled)) return 0;
    // The limit is 2^31 because a float cannot hold 2147483647 exactly.
    if (scaled >= 2147483648.0f) return std::numeric_limits<script::cell>::max();
    if (scaled <= -2147483648.0f) return std::numeric_limits<script::cell>::min();
    return script::cell(scaled);
}

void ParticleShaderScript::fail(const char* message) {
    // The sink is optional, and calling an empty std::function would throw.
    if (errors_) errors_(message);
}

bool ParticleShaderScript::compile(const std::string& scriptText) {
    // Cleared before anything can fail, so that run() does nothing after a failed compile.
    shaderIndex_ = -1;
    std::string source;
    try {
        source = std::string(kDeclarations) + scriptText;
    } catch (const std::bad_alloc&) {
        fail("Unable to compile particle shader script.");
        return false;
    }
    if (!script_.compile(source)) {
        fail("Unable to compile particle shader script.");
        return false;
    }
    script_.registerNatives(kNatives);
    // Has to follow the compile, which replaces the machine with a fresh one and would drop a
    // limit set earlier.
    script_.machine().stepLimit = kParticleShaderStepBudget;
    const int index = script_.findPublic("shader");
    if (index < 0) {
        fail("No \"shader\" function in particle shader script.");
        // The program stays loaded here, but with the index still -1 run() will not call it.
        return false;
    }
    shaderIndex_ = index;
    return true;
}

void ParticleShaderScript::run(const Vector3& emitter, float time) {
    if (shaderIndex_ == -1) return;
    // An emitter at (1.5, 0, -2) and a time of 0.25 reach the script as 1500, 0, -2000 and 250.
    const script::cell args[4] = {toThousandths(emitter.x), toThousandths(emitter.y), toThousandths(emitter.z),
                                  toThousandths(time)};
    script_.execute(shaderIndex_, 4, args);
    // The flag is never cleared, not even by a new compile, so each object reports this once and
    // not on every frame.
    if (script_.lastError() == script::Error::StepLimit && !budgetReported_) {
        budgetReported_ = true;
        const std::string message = "Particle shader script " + (name_.empty() ? std::string("(unnamed)") : name_) +
                                    " ran past its budget of " + std::to_string(kParticleShaderStepBudget) +
                                    " steps and was stopped; every call of it stops there";
        platform::OutputDebugStringA(message.c_str());
    }
}

}  // namespace ombrel
