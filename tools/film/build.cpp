/*
 * Builds the film's archive from a content folder, fonts and a sound font. BuildFilm drives it in
 * a fixed order: fonts, texts measured with the bold font, spoken narration, music, mix, MP3 and
 * timing table, then packing. Slow sound steps go through the cache under chained keys: each
 * line's key and the music key feed the MP3 key, which feeds the timing key, so a changed line or
 * score reaches the later results that depend on it. Helpers return false with a message in the
 * caller's error string, and the build stops at the first failure. The archive is opened only once
 * its contents are ready in memory.
 */
#include "build.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "archive/qpk_writer.h"
#include "cache.h"
#include "mix.h"
#include "mp3.h"
#include "music.h"
#include "narration_timing.h"
#include "score.h"
#include "text/film_timeline.h"
#include "wav.h"

namespace ombrel::film {

namespace {

// Part of every cache key: change it when a step's output changes for the same inputs.
constexpr const char* kPipelineVersion = "film-2";
// Part of the timing table's key on top of the MP3's: change it when the measurement changes.
constexpr const char* kTimingVersion = "narration-timing-1";

// The comma expression sets the message and yields false in one return, a pattern used throughout
// this code. An errno of 0 is reported as ENOENT, so the message doesn't read as success.
bool ReadText(const std::string& path, std::string& text, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes)) return error = path + ": " + std::strerror(errno ? errno : ENOENT), false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// The bare name, not the full path, goes to DecodeLines, while a failed read reports the whole
// path.
bool LoadLines(const std::string& dir, const char* name, std::vector<std::string>& lines, std::string& error) {
    std::string text;
    return ReadText(dir + "/" + name, text, error) && DecodeLines(text, name, lines, error);
}

// Measures the line at the size and spacing of its place on screen. A line exactly maxWidth wide
// still passes. The glyphs must come from the bold font, since its cell size is assumed here.
bool CheckWidth(const std::vector<GlyphInk>& glyphs, const std::string& line, const TextPlace& place,
                const std::string& where, std::string& error) {
    const float width = MeasureLine(glyphs, kBoldFont.style.cell, line, place.size, place.spacing);
    if (width <= place.maxWidth) return true;
    error = where + ": \"" + line + "\" is " + std::to_string(int(width)) + " pixels wide; at most " +
            std::to_string(int(place.maxWidth)) + " fit the screen";
    return false;
}

// Reports build steps on stderr, each stamped with the seconds since this object was made, so it
// is created first in BuildFilm.
class Progress {
public:
    explicit Progress(bool quiet) : quiet_(quiet) {}
    // The attribute counts the implicit this as argument 1, which makes the format argument 2 and
    // its values start at 3.
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (quiet_) return;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::fprintf(stderr, "film: [%5.1fs] ", s);
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
        std::fputc('\n', stderr);
    }

private:
    bool quiet_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Copies the samples as raw floats in the machine's own byte order. BuildFilm reads them back from
// the cache with the matching memcpy, so both sides must change together.
std::vector<uint8_t> Floats(const std::vector<float>& v) {
    std::vector<uint8_t> bytes(v.size() * sizeof(float));
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
}

// The scene's files (farmi.zcb and farmi.scr, from the scene generator, which the CMake build
// runs first and names with --scene; otherwise whatever lies in CONTENT_DIR/scene/) are packed
// as they are, by name, in name order.
bool SceneFiles(const std::string& dir, std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                std::string& error) {
    DIR* d = opendir(dir.c_str());
    // A folder that can't be opened counts as no scene, not as an error: the list stays empty and
    // BuildFilm says so.
    if (!d) return true;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        struct stat info {};
        // The dot test drops "." and ".." along with hidden files. Because stat follows links, a
        // link to a regular file is packed too, while subfolders are skipped.
        if (name[0] != '.' && stat((dir + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            names.push_back(name);
        }
    }
    closedir(d);
    // readdir gives no promised order, so sorting keeps the archive's entry order the same from
    // build to build.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        files.emplace_back(name, std::vector<uint8_t>());
        if (!ReadFile(dir + "/" + name, files.back().second)) return error = dir + "/" + name + ": cannot read", false;
    }
    return true;
}

bool WriteStems(const std::string& dir, const std::vector<float>& music, const MixResult& mix, std::string& error) {
    std::vector<float> ducked(music.size());
    // Music is interleaved stereo but duck has one value per frame, hence i / 2: samples 6 and 7
    // are the left and right of frame 3 and share duck[3].
    for (size_t i = 0; i < ducked.size(); ++i) ducked[i] = float(music[i] * mix.musicGain * mix.duck[i / 2] * mix.gain);
    const std::pair<const char*, std::vector<uint8_t>> stems[] = {{"music.wav", EncodeWav(ducked, 2, kMixRate)},
                                                                  {"voice.wav", EncodeWav(mix.voice, 1, kMixRate)},
                                                                  {"mix.wav", EncodeWav(mix.stereo, 2, kMixRate)}};
    for (const auto& [name, bytes] : stems) {
        if (!WriteFile(dir + "/" + name, bytes.data(), bytes.size())) return error = dir + "/" + name + ": cannot write", false;
    }
    return true;
}

// Stands in for the sound font's contents in the music key, which spares reading the whole file. A
// new size or modification time gives a new key; a file that can't be examined is identified by
// its path alone.
std::string SoundFontIdentity(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return path;
    return path + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_mtime);
}

}  // namespace

// Multiplies before dividing so that only the final frame is rounded down: at a rate of 44100,
// 1001 ms gives 44144 frames, where dividing first would lose the last millisecond.
size_t LineStartFrame(size_t entry) { return size_t(kSubtitleStartMs[entry]) * kMixRate / 1000; }
// One second longer than the film, in frames per channel rather than samples.
size_t SoundtrackFrames() { return size_t(kFilmEndMs + 1000) * kMixRate / 1000; }

// Passing null for glyphs skips the width checks but keeps the checks on counts. On failure texts
// may be partly filled, so callers must not use it.
bool LoadTexts(const std::string& contentDir, const std::vector<GlyphInk>* glyphs, Texts& texts, std::string& error) {
    std::vector<std::string> lines;
    if (!LoadLines(contentDir, "subtitles.txt", lines, error) ||
        !ParseSubtitles(lines, "subtitles.txt", texts.subtitles, error)) {
        return false;
    }
    const auto& entries = texts.subtitles.entries;
    // Must come before the loop below, which indexes entries up to kSubtitleCount without further
    // checks.
    if (entries.size() != size_t(kSubtitleCount)) {
        return error = "subtitles.txt: " + std::to_string(entries.size()) + " entries; the film has " +
                       std::to_string(kSubtitleCount),
               false;
    }
    for (size_t e = 0; e < kSubtitleCount; ++e) {
        const std::string where = "subtitles.txt entry " + std::to_string(e + 1);
        if (entries[size_t(e)].size() != SubtitleLineCount(e)) {
            return error = where + ": " + std::to_string(entries[size_t(e)].size()) + " lines; this subtitle has " +
                           std::to_string(SubtitleLineCount(e)),
                   false;
        }
        for (const std::string& line : entries[size_t(e)]) {
            if (glyphs && !CheckWidth(*glyphs, line, kSubtitlePlace, where, error)) return false;
        }
    }
    if (!LoadLines(contentDir, "credits.txt", texts.credits, error) ||
        !CheckLineCounts(texts.credits, "credits.txt", kCreditLineCount, kCreditEmptyLineCount, error) ||
        !LoadLines(contentDir, "greetings.txt", texts.greetings, error) ||
        !CheckLineCounts(texts.greetings, "greetings.txt", kGreetingLineCount, kGreetingEmptyLineCount, error)) {
        return false;
    }
    if (glyphs) {
        for (size_t i = 0; i < texts.credits.size(); ++i) {
            // Positions are reported from 1, so index 0 appears as "credits.txt:1".
            if (!CheckWidth(*glyphs, texts.credits[i], kCreditPlace, "credits.txt:" + std::to_string(i + 1), error)) return false;
        }
        for (size_t i = 0; i < texts.greetings.size(); ++i) {
            if (!CheckWidth(*glyphs, texts.greetings[i], kGreetingPlace, "greetings.txt:" + std::to_string(i + 1), error)) {
                return false;
            }
        }
    }
    return true;
}

// Fills one NarrationLine per subtitle, in subtitle order, from the cache where possible. The
// texts must have passed LoadTexts, because every index up to kSubtitleCount is used.
bool SpeakNarration(const Texts& texts, const Cache& cache, std::vector<NarrationLine>& lines, std::string& error) {
    const SpeechLimits limits;
    lines.assign(size_t(kSubtitleCount), {});
    for (size_t e = 0; e < kSubtitleCount; ++e) {
        NarrationLine& line = lines[size_t(e)];
        const std::string text = texts.subtitles.Spoken(size_t(e));
        // The time the line may fill, in seconds: a subtitle shown for 2500 ms gives 2.5.
        const double slot = (SubtitleEndMs(e) - kSubtitleStartMs[size_t(e)]) / 1000.0;
        // Text, voice, slot length and limits all enter the key, so editing one subtitle's words
        // speaks that line again and leaves the others cached.
        line.key = Hasher()
                       .Add(kPipelineVersion)
                       .Add(VoiceName())
                       .Add(text)
                       .Add(slot)
                       .Add(limits.preferredStretch)
                       .Add(limits.minimumStretch)
                       .Add(limits.tailSeconds)
                       .Hex();
        // Called on hits as well as misses, so that the line is registered before BuildFilm prunes
        // the cache.
        cache.Keep("line", line.key);
        std::vector<uint8_t> bytes;
        // An entry that loads but doesn't unpack is treated as a miss: the line is spoken again
        // and stored under the same key.
        if (cache.Load("line", line.key, bytes) && UnpackLine(bytes, line.spoken)) {
            line.cached = true;
            continue;
        }
        std::string why;
        if (!SpeakLine(text, slot, limits, line.spoken, why)) {
            return error = "subtitles.txt entry " + std::to_string(e + 1) + " (\"" + text + "\"): " + why, false;
        }
        cache.Store("line", line.key, PackLine(line.spoken));
    }
    return true;
}

// A failure before the writer begins leaves an earlier output file untouched, since nothing above
// that point opens it.
bool BuildFilm(const BuildOptions& options, std::string& error) {
    Progress progress(options.quiet);
    const Cache cache(options.cacheDir);

    // Fonts first: the texts are measured with the bold one.
    struct RenderedFont {
        FontChoice choice;
        Image image;
        FontLayout layout;
    };
    // The order matters: index 0 is taken as the bold font for measuring, and both indexes are
    // paired with their archive names when packing.
    RenderedFont fonts[2] = {{kBoldFont, {}, {}}, {kFineFont, {}, {}}};
    for (RenderedFont& f : fonts) {
        if (!RenderFontImage(options.fontDir + "/" + f.choice.face, f.choice.style, f.image, f.layout, error)) {
            return false;
        }
        progress.Say("%s: %s at %d px in %d-pixel cells", f.choice.archiveName, f.choice.face, f.layout.pixelSize,
                     f.layout.cell);
    }
    const std::vector<GlyphInk> boldGlyphs = ExtractGlyphs(fonts[0].image);
    Texts texts;
    if (!LoadTexts(options.contentDir, &boldGlyphs, texts, error)) return false;
    progress.Say("texts: %zu subtitles, %zu credit lines, %zu greeting lines", texts.subtitles.entries.size(),
                 texts.credits.size(), texts.greetings.size());

    std::vector<NarrationLine> narration;
    if (!SpeakNarration(texts, cache, narration, error)) return false;
    const size_t spoken = size_t(std::count_if(narration.begin(), narration.end(), [](auto& l) { return !l.cached; }));
    progress.Say("narration: %zu lines spoken, %zu from the cache", spoken, narration.size() - spoken);

    std::string scoreText;
    Score score;
    const std::string soundFont = options.soundFont.empty() ? kSoundFont : options.soundFont;
    if (!ReadText(options.contentDir + "/score.txt", scoreText, error) || !ParseScore(scoreText, "score.txt", score, error)) {
        return false;
    }
    const size_t frames = SoundtrackFrames();
    // The score's raw text is hashed, not its parsed form, so even a change in spacing renders the
    // music again.
    const std::string musicKey =
        Hasher().Add(kPipelineVersion).Add(scoreText).Add(SoundFontIdentity(soundFont)).Add(int64_t(frames)).Hex();

    const MixSettings mixSettings;
    Hasher mixHasher;
    // The settings are hashed as raw bytes, so a new field joins the key by itself. That relies on
    // plain values: a pointer or padding would bring in bytes that say nothing about the settings.
    mixHasher.Add(kPipelineVersion).Add(musicKey).Add(&mixSettings, sizeof mixSettings);
    for (const NarrationLine& line : narration) mixHasher.Add(line.key);
    const std::string mp3Key = mixHasher.Hex();

    // The timing table is measured on the mix the MP3 was encoded from, so it is kept beside the
    // MP3 and both are made again when either is missing.
    const std::string timingKey = Hasher().Add(mp3Key).Add(kTimingVersion).Hex();
    // All three keys are registered before the branch, because a hit on the MP3 never loads the
    // music, which a later build with other narration can still reuse.
    cache.Keep("music", musicKey);
    cache.Keep("mp3", mp3Key);
    cache.Keep("timing", timingKey);
    std::vector<uint8_t> mp3, timingBytes;
    std::string timingText, unused;
    std::vector<LineTiming> timing;
    // Asking for stems forces the long path, since they need the mix and the cache holds only its
    // results. A table that doesn't parse just means a rebuild, so its message goes to unused. On
    // a hit, timingText is left filled for packing below.
    if (options.stemsDir.empty() && cache.Load("mp3", mp3Key, mp3) && !mp3.empty() &&
        cache.Load("timing", timingKey, timingBytes) &&
        ParseTimingTable(timingText.assign(timingBytes.begin(), timingBytes.end()), timing, unused)) {
        progress.Say("soundtrack: from the cache");
    } else {
        std::vector<float> music;
        std::vector<uint8_t> bytes;
        // The size test guards the memcpy: 48000 stereo frames need exactly 48000 * 2 * 4 = 384000
        // bytes, and an entry of another length is rendered again.
        if (cache.Load("music", musicKey, bytes) && bytes.size() == frames * 2 * sizeof(float)) {
            music.resize(frames * 2);
            std::memcpy(music.data(), bytes.data(), bytes.size());
            progress.Say("music: from the cache");
        } else {
            if (!RenderScore(score, soundFont, frames, music, error)) return false;
            progress.Say("music: %zu events rendered, %.1f s", score.events.size(), double(frames) / kMixRate);
            cache.Store("music", musicKey, Floats(music));
        }
        std::vector<PlacedLine> placed;
        // Each placed line points into narration, which must not be resized until MeasureNarration
        // has finished.
        for (size_t e = 0; e < kSubtitleCount; ++e) placed.push_back({LineStartFrame(e), &narration[size_t(e)].spoken.samples});
        MixResult mix;
        MixSoundtrack(music, placed, mixSettings, mix);
        progress.Say("mix: peak normalised to %.1f dBFS", mixSettings.finalPeakDb);
        if (!options.stemsDir.empty() && !WriteStems(options.stemsDir, music, mix, error)) return false;
        if (!EncodeMp3(mix.stereo, mp3, error)) return false;
        progress.Say("ombrel.mp3: %zu bytes", mp3.size());

        // Heard as the player hears it: the MP3 decoded, lined up against the mix it came from.
        DecodedMp3 decoded;
        int offset = 0;
        if (!DecodeMp3(mp3.data(), mp3.size(), decoded)) return error = "ombrel.mp3: does not decode", false;
        if (!MeasureMp3Offset(mix.stereo, decoded, offset, error)) return error = "ombrel.mp3: " + error, false;
        NarrationTiming measured;
        if (!MeasureNarration(mix, placed, FilmSubtitleClock(), offset, measured, error)) return false;
        timingText = FormatTimingTable(measured);
        // The table is parsed back from its own text, so the checks below see the values that go
        // into the archive, the same as on the cached path.
        if (!ParseTimingTable(timingText, timing, error)) return false;
        progress.Say("ombrel.mp3: decodes %d frames from where the mix has it", offset);
        // Stored before the timing is judged, so a build refused for its timing finds both in the
        // cache next time and is refused again without encoding.
        cache.Store("mp3", mp3Key, mp3);
        cache.Store("timing", timingKey, std::vector<uint8_t>(timingText.begin(), timingText.end()));
    }
    progress.Say("%s", TimingSummary(timing).c_str());
    // Runs for cached and fresh tables alike, and joins all problems with "; " so that one build
    // shows them together.
    if (const std::vector<std::string> problems = TimingProblems(timing); !problems.empty()) {
        error.clear();
        for (const std::string& p : problems) error += (error.empty() ? "" : "; ") + p;
        return false;
    }

    std::vector<std::pair<std::string, std::vector<uint8_t>>> sceneFiles;
    const std::string sceneDir = options.sceneDir.empty() ? options.contentDir + "/scene" : options.sceneDir;
    if (!SceneFiles(sceneDir, sceneFiles, error)) return false;
    if (sceneFiles.empty()) progress.Say("scene: none in %s yet", sceneDir.c_str());

    Image white;
    white.width = white.height = 8;
    white.pixels.assign(64, 0xFFFFFFFFu);

    QpkWriter writer;
    if (!writer.Begin(options.output)) return error = options.output + ": " + writer.error(), false;
    // Puts the archive and entry names into the error. Sizes are narrowed to 32 bits, so an entry
    // must stay below 4 GiB.
    auto add = [&](const std::string& name, const void* data, size_t size, uint32_t filter) {
        if (writer.Add(name, static_cast<const uint8_t*>(data), uint32_t(size), filter)) return true;
        error = options.output + ": " + name + ": " + writer.error();
        return false;
    };
    auto addText = [&](const char* name, const std::string& text) { return add(name, text.data(), text.size(), 1); };
    auto addImage = [&](const char* name, const Image& image) {
        const std::vector<uint8_t> tga = EncodeTga(image);
        return add(name, tga.data(), tga.size(), 1);
    };
    // The chain stops at the first entry that fails, which keeps its message in error. Texts are
    // written from their parsed form, not copied from the source files.
    bool ok = addImage(kBoldFont.archiveName, fonts[0].image) && addImage(kFineFont.archiveName, fonts[1].image) &&
              addImage("white.tga", white) && addText("subtitles.txt", texts.subtitles.Serialize()) &&
              addText("credits.txt", SerializeLines(texts.credits)) &&
              addText("greetings.txt", SerializeLines(texts.greetings)) &&
              add("ombrel.mp3", mp3.data(), mp3.size(), 0) &&  // already compressed
              addText("narration.txt", timingText);
    for (size_t i = 0; ok && i < sceneFiles.size(); ++i) {
        ok = add(sceneFiles[i].first, sceneFiles[i].second.data(), sceneFiles[i].second.size(), 1);
    }
    if (!ok) return false;
    if (!writer.Finish()) return error = options.output + ": " + writer.error(), false;
    // Reached only after the archive is finished, so a failed build returns without pruning and
    // the next try can use what was stored.
    cache.Prune();
    progress.Say("%s written", options.output.c_str());
    return true;
}

}  // namespace ombrel::film
