// film: builds the film's archive from the content folder and checks an archive.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "build.h"
#include "cache.h"
#include "check.h"
#include "narration.h"
#include "text/film_timeline.h"
#include "wav.h"

namespace {

using namespace ombrel::film;

constexpr const char* kUsage =
    "usage: film build CONTENT_DIR -o ARCHIVE [--cache DIR] [--stems DIR] [--scene DIR] [--quiet]\n"
    "       film check ARCHIVE\n"
    "       film speak CONTENT_DIR OUT_DIR [--cache DIR]\n"
    "\n"
    "build   makes the film's archive from CONTENT_DIR: the three texts, the two font images,\n"
    "        white.tga, ombrel.mp3 (narration over the score), and the scene files of\n"
    "        CONTENT_DIR/scene when there are any. The MP3 is decoded and each spoken line\n"
    "        timed against its subtitle (onset within 150 ms, done before the next subtitle,\n"
    "        music 8 dB down under it); a line that misses fails the build, and the table\n"
    "        goes into the archive as narration.txt. Spoken lines, the rendered music and the\n"
    "        encoded soundtrack are kept in the cache folder (default: film-cache beside\n"
    "        ARCHIVE) under the hash of their sources, so a rebuild redoes only what changed.\n"
    "        --stems DIR also writes the mix's parts: music.wav (ducked, at its mixed level),\n"
    "        voice.wav and mix.wav, all before MP3 encoding.\n"
    "        --scene DIR takes the scene files from DIR (as film-scene writes them) instead of\n"
    "        CONTENT_DIR/scene.\n"
    "check   says whether ARCHIVE (or a program with one appended) holds every file the\n"
    "        player needs, each well-formed; prints one line per file, and the narration's\n"
    "        timing per line from narration.txt with its worst cases\n"
    "speak   writes each narration line as the voice speaks it (16 kHz WAV, line-NN.wav) and\n"
    "        its words (line-NN.txt), for listening and for a speech recogniser\n"
    "\n"
    "exit status: 0 success, 1 failure, 2 bad usage\n";

// Returns the exit status for bad usage, so that callers can write `return Usage(...)`.
int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "film: %s\n(film --help for usage)\n", problem);
    return 2;
}

// Puts the cache in the output's folder: "out/a.bin" gives "out/film-cache", and a bare "a.bin"
// gives "./film-cache".
std::string DefaultCache(const std::string& output) {
    const size_t slash = output.rfind('/');
    return (slash == std::string::npos ? std::string(".") : output.substr(0, slash)) + "/film-cache";
}

// Finds a tool in the folder of the running executable, whatever the working directory or PATH:
// /opt/bin/film gives /opt/bin/ plus `name`. Returns an empty string when the link cannot be read.
std::string SiblingTool(const char* name) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/') + 1) + name;
}

// Options and the content folder may come in any order, and a repeated option keeps its last
// value. Bad arguments return 2 before any work starts; a failed build returns 1.
int Build(const std::vector<std::string>& args) {
    BuildOptions options;
    bool haveCache = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Checking for the value here, once for the four options that take one, lets the branches
        // below use args[++i] without a bounds test. An option added with a value must join this
        // list.
        if ((a == "-o" || a == "--cache" || a == "--stems" || a == "--scene") && i + 1 >= args.size())
            return Usage((a + " needs a value").c_str());
        if (a == "-o") {
            options.output = args[++i];
        } else if (a == "--cache") {
            options.cacheDir = args[++i];
            haveCache = true;
        } else if (a == "--stems") {
            options.stemsDir = args[++i];
        } else if (a == "--scene") {
            options.sceneDir = args[++i];
        } else if (a == "--quiet") {
            options.quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            return Usage(("unknown option " + a).c_str());
        } else if (options.contentDir.empty()) {
            options.contentDir = a;
        } else {
            return Usage(("unexpected argument " + a).c_str());
        }
    }
    if (options.contentDir.empty() || options.output.empty()) return Usage("build needs CONTENT_DIR and -o ARCHIVE");
    // This has to wait until the whole line is parsed, because -o may come after the other
    // arguments. The flag, rather than an empty cacheDir, records whether --cache was given.
    if (!haveCache) options.cacheDir = DefaultCache(options.output);
    std::string error;
    if (!BuildFilm(options, error)) {
        std::fprintf(stderr, "film: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Check(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("check needs one ARCHIVE");
    CheckReport report;
    // Notes go to standard output and problems to standard error, so the report can be piped on
    // its own. A single problem is enough for status 1, and "ok" is printed only without one.
    CheckArchive(args[0], SiblingTool("zcb"), report);
    for (const std::string& note : report.notes) std::printf("%s\n", note.c_str());
    for (const std::string& problem : report.problems) std::fprintf(stderr, "film: %s\n", problem.c_str());
    if (!report.problems.empty()) return 1;
    std::printf("ok\n");
    return 0;
}

// Works in two passes: SpeakNarration settles how far each line is stretched, then SpeakRaw speaks
// the same text again with that stretch for the files. Without --cache the cache path stays empty;
// DefaultCache is not used here.
int Speak(const std::vector<std::string>& args) {
    std::string content, out, cache;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--cache" && i + 1 < args.size()) cache = args[++i];
        else if (content.empty()) content = args[i];
        else if (out.empty()) out = args[i];
        else return Usage(("unexpected argument " + args[i]).c_str());
    }
    if (content.empty() || out.empty()) return Usage("speak needs CONTENT_DIR and OUT_DIR");
    Texts texts;
    std::vector<NarrationLine> lines;
    std::string error;
    // The order matters: the narration is made from the loaded texts, and the short circuit skips
    // it when loading fails, so `error` holds the reason of the step that failed.
    if (!LoadTexts(content, nullptr, texts, error) || !SpeakNarration(texts, Cache(cache), lines, error)) {
        std::fprintf(stderr, "film: %s\n", error.c_str());
        return 1;
    }
    // The same index picks the subtitle and its narration line, so `lines` must hold an entry for
    // every subtitle, in subtitle order.
    for (size_t e = 0; e < ombrel::kSubtitleCount; ++e) {
        const std::string text = texts.subtitles.Spoken(e);
        std::vector<short> pcm;
        int rate = 0;
        if (!SpeakRaw(text, lines[e].spoken.stretch, pcm, rate, error)) {
            std::fprintf(stderr, "film: %s\n", error.c_str());
            return 1;
        }
        char name[64];
        // The name carries its own leading slash, so it can be appended straight to the folder.
        // Numbers start at 1 and are padded to two digits: e = 0 gives "/line-01".
        std::snprintf(name, sizeof name, "/line-%02zu", e + 1);
        // The header takes the rate SpeakRaw reported, not kMixRate, which applies to the samples
        // in lines[e].spoken.
        const std::vector<uint8_t> wav = EncodeWav(pcm.data(), pcm.size(), 1, rate);
        const std::string words = text + "\n";
        // The first failed write ends the command; files written for earlier lines stay in the
        // folder.
        if (!WriteFile(out + name + ".wav", wav.data(), wav.size()) ||
            !WriteFile(out + name + ".txt", reinterpret_cast<const uint8_t*>(words.data()), words.size())) {
            std::fprintf(stderr, "film: %s: cannot write\n", out.c_str());
            return 1;
        }
        // The length shown is that of the line at the mix rate, not of the raw speech just saved.
        // Stretch is a factor on duration, so its inverse is the speaking rate: a stretch of 0.8
        // prints as x1.25.
        std::printf("%2zu  %5.2f s  rate x%.2f  %s\n", e + 1, double(lines[e].spoken.samples.size()) / kMixRate,
                    1 / lines[e].spoken.stretch, text.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    const std::string_view command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    // A help flag anywhere after the command wins over everything else, even in the place of an
    // option's value: `film build -o --help` prints the usage and returns 0.
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (command == "build") return Build(args);
    if (command == "check") return Check(args);
    if (command == "speak") return Speak(args);
    return Usage(("unknown command " + std::string(command)).c_str());
}
