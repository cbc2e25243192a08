/*
 * Opens a film archive and runs a fixed series of checks over its fonts, white image, texts,
 * soundtrack, narration timing and scene. The checks share one report: a defect goes to problems,
 * and what was found goes to notes. A failed check does not stop the ones after it; only an
 * archive that cannot be opened ends the run at once. A missing narration table, or a scene with
 * both files missing, is noted and is not a problem.
 */
#include "check.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "archive/qpk_archive.h"
#include "font.h"
#include "image.h"
#include "mp3.h"
#include "narration_timing.h"
#include "texts.h"
#include "text/film_timeline.h"

namespace ombrel::film {

namespace {

// Holds references only, so the archive and the report must outlive it. Many checks leave through
// return Problem(...), which records the defect and ends that check.
struct Checker {
    const QpkArchive& archive;
    CheckReport& report;

    bool Fetch(const char* name, Buffer& data) {
        uint32_t size = 0;
        data = archive.Fetch(name, size);
        // A false buffer covers two cases, and Contains tells a file that is absent from one that
        // is there but does not decode. The problem is recorded here, so callers just return.
        if (!data) {
            report.problems.push_back(std::string(name) + (archive.Contains(name) ? ": cannot be decoded" : ": missing"));
            return false;
        }
        return true;
    }

    void Problem(const std::string& name, const std::string& what) { report.problems.push_back(name + ": " + what); }

    void Font(const char* name) {
        Buffer data;
        if (!Fetch(name, data)) return;
        Image image;
        std::string error;
        if (!DecodeTga(data.data(), data.size(), image, error)) return Problem(name, error);
        const int cell = image.width;
        // The font is one column of square cells: with 32-pixel cells the height must be 32 times
        // kFontCells.
        if (image.height != cell * kFontCells) {
            // The max keeps an image of zero width from dividing by zero in the message.
            return Problem(name, std::to_string(image.height / std::max(cell, 1)) + " cells of " + std::to_string(cell) +
                                     " pixels; the font needs " + std::to_string(kFontCells));
        }
        // The top left pixel lies in the space cell, which must be blank, so it serves as the
        // background colour for the whole image.
        const uint32_t background = image.pixels[0];
        const std::vector<GlyphInk> glyphs = ExtractGlyphs(image);
        if (!glyphs[0].empty) return Problem(name, "the space cell has ink");
        for (int c = 1; c < kFontCells; ++c) {
            if (glyphs[size_t(c)].empty) return Problem(name, "no ink for character " + std::to_string(FontCharacter(c)));
            for (int y = c * cell; y < (c + 1) * cell; ++y) {
                const int row = y - c * cell;
                for (int x = 0; x < cell; ++x) {
                    // Column 0 and the top two rows of a cell must stay background. With 32-pixel
                    // cells, cell 2 covers y 64 to 95, so a mark at y 64 or 65 is refused, as is
                    // one at x 0.
                    if (image.at(x, y) != background && (x == 0 || row < 2)) {
                        return Problem(name, "ink outside the glyph area of cell " + std::to_string(c));
                    }
                }
            }
        }
        report.notes.push_back(std::string(name) + ": " + std::to_string(kFontCells) + " cells of " + std::to_string(cell) +
                               " pixels");
    }

    void White() {
        Buffer data;
        if (!Fetch("white.tga", data)) return;
        Image image;
        std::string error;
        if (!DecodeTga(data.data(), data.size(), image, error)) return Problem("white.tga", error);
        if (image.width != 8 || image.height != 8) return Problem("white.tga", "is not 8 x 8");
        for (uint32_t p : image.pixels) {
            if (p != 0xFFFFFFFFu) return Problem("white.tga", "is not opaque white");
        }
        report.notes.push_back("white.tga: 8 x 8 opaque white");
    }

    // Splits a text at its newlines and checks the other bytes against the font. Empty lines are
    // kept, since the scrollers' empty lines are counted. On false the problem is already reported
    // and lines may hold only the part before the bad byte.
    bool Lines(const char* name, std::vector<std::string>& lines) {
        Buffer data;
        if (!Fetch(name, data)) return false;
        lines.clear();
        std::string line;
        for (const uint8_t b : data) {
            if (b == '\n') {
                lines.push_back(std::move(line));
                // A moved-from string has unspecified contents, so it is cleared before the next
                // line is collected.
                line.clear();
            } else if (FontCell(b) < 0) {
                Problem(std::string(name) + ":" + std::to_string(lines.size() + 1), "byte " + std::to_string(b) +
                                                                                        " is not in the font");
                return false;
            } else {
                line.push_back(char(b));
            }
        }
        // Keeps a last line that lacks its newline; a text that ends in a newline gains no extra
        // empty line.
        if (!line.empty()) lines.push_back(line);
        return true;
    }

    void Texts() {
        std::vector<std::string> lines;
        std::string error;
        if (Lines("subtitles.txt", lines)) {
            Subtitles subtitles;
            if (!ParseSubtitles(lines, "subtitles.txt", subtitles, error)) {
                // The total is checked before the loop below, which indexes up to kSubtitleCount
                // and would otherwise run past a shorter list.
                Problem("subtitles.txt", error);
            } else if (subtitles.entries.size() != size_t(kSubtitleCount)) {
                Problem("subtitles.txt", std::to_string(subtitles.entries.size()) + " entries, not " +
                                             std::to_string(kSubtitleCount));
            } else {
                bool ok = true;
                for (size_t e = 0; e < kSubtitleCount && ok; ++e) {
                    if (subtitles.entries[size_t(e)].size() != SubtitleLineCount(e)) {
                        Problem("subtitles.txt", "entry " + std::to_string(e + 1) + " has " +
                                                     std::to_string(subtitles.entries[size_t(e)].size()) + " lines");
                        ok = false;
                    }
                }
                if (ok) report.notes.push_back("subtitles.txt: " + std::to_string(kSubtitleCount) + " entries");
            }
        }
        struct Scroller {
            const char* name;
            size_t total, empty;
        };
        for (const Scroller& s : {Scroller{"credits.txt", kCreditLineCount, kCreditEmptyLineCount},
                                  Scroller{"greetings.txt", kGreetingLineCount, kGreetingEmptyLineCount}}) {
            if (!Lines(s.name, lines)) continue;
            if (!CheckLineCounts(lines, s.name, s.total, s.empty, error)) {
                report.problems.push_back(error);
            } else {
                report.notes.push_back(std::string(s.name) + ": " + std::to_string(s.total) + " lines");
            }
        }
    }

    void Soundtrack() {
        Buffer data;
        if (!Fetch("ombrel.mp3", data)) return;
        DecodedMp3 decoded;
        if (!DecodeMp3(data.data(), data.size(), decoded)) return Problem("ombrel.mp3", "not MPEG audio");
        const size_t frames = decoded.frames();
        const double seconds = double(frames) / std::max(decoded.rate, 1);
        char text[128];
        std::snprintf(text, sizeof text, "%.3f s at %d Hz, %d channels", seconds, decoded.rate, decoded.channels);
        // The comparison is made in whole frames, multiplying before dividing: a 10000 ms film at
        // 44100 Hz needs 441000 frames. The rate is widened first because 48000 times 60000
        // already exceeds a 32-bit int. A longer soundtrack passes.
        if (frames < size_t(decoded.rate) * kFilmEndMs / 1000) {
            return Problem("ombrel.mp3", std::string("decodes to ") + text + "; the film runs " + std::to_string(kFilmEndMs / 1000) + " s");
        }
        report.notes.push_back(std::string("ombrel.mp3: ") + text);
    }

    void Narration() {
        if (!archive.Contains("narration.txt")) {
            report.notes.push_back("narration.txt: not in this archive; the narration timing was not measured");
            return;
        }
        Buffer data;
        if (!Fetch("narration.txt", data)) return;
        std::vector<LineTiming> lines;
        std::string error;
        if (!ParseTimingTable(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), lines, error)) {
            return report.problems.push_back(error);
        }
        if (lines.size() != size_t(kSubtitleCount)) {
            return Problem("narration.txt", std::to_string(lines.size()) + " lines, not " + std::to_string(kSubtitleCount));
        }
        report.notes.push_back("narration.txt: entry  onset ms   end ms  margin ms  under dB  between dB  drop dB");
        char row[200];
        // Every line gets its row, good or bad, so the table is complete. The marks only annotate
        // the notes; the problems come from TimingProblems below.
        for (const LineTiming& l : lines) {
            std::string marks;
            // The sign gives the direction: a line out of step with an onset of +120 ms is marked
            // late, one at -120 ms early.
            if (!OnsetInStep(l)) marks += l.onsetMs > 0 ? "  late" : "  early";
            if (!EndsInTime(l)) marks += "  overruns";
            if (!DucksEnough(l)) marks += "  music too loud";
            std::snprintf(row, sizeof row, "narration.txt: %5d %+9.1f %8.1f %10.1f %9.1f %11.1f %8.1f%s", l.entry,
                          l.onsetMs, l.endMs, l.marginMs, l.underDb, l.betweenDb, l.dropDb, marks.c_str());
            report.notes.push_back(row);
        }
        report.notes.push_back(TimingSummary(lines));
        for (const std::string& p : TimingProblems(lines)) Problem("narration.txt", p);
    }

    void Scene(const std::string& path, const std::string& zcbTool) {
        const bool zcb = archive.Contains("farmi.zcb"), scr = archive.Contains("farmi.scr");
        if (!zcb && !scr) {
            report.notes.push_back("farmi.zcb, farmi.scr: not in this archive (the scene is built separately)");
            return;
        }
        // The two scene files go together, and the one named in the problem is the one that is
        // absent.
        if (!zcb || !scr) return Problem(zcb ? "farmi.scr" : "farmi.zcb", "missing while the other scene file is there");
        Buffer script;
        if (!Fetch("farmi.scr", script)) return;
        std::istringstream in(std::string(script.begin(), script.end()));
        size_t tokens = 0;
        // A cut takes four tokens separated by white space, however the lines are broken, so 12
        // tokens count as 3 cuts. What the tokens say is not examined here.
        for (std::string t; in >> t;) ++tokens;
        if (tokens < 4) return Problem("farmi.scr", "holds no camera cut");
        report.notes.push_back("farmi.scr: " + std::to_string(tokens / 4) + " cuts");
        if (zcbTool.empty() || access(zcbTool.c_str(), X_OK) != 0) {
            report.notes.push_back("farmi.zcb: not validated (no zcb tool next to film)");
            return;
        }
        // The validator runs as a child process, so a crash on a bad scene ends the child and not
        // this check.
        const pid_t pid = fork();
        if (pid == 0) {
            // Only standard output is silenced; the tool's messages on standard error still reach
            // the user.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 1);
            execl(zcbTool.c_str(), "zcb", "validate", "farmi.zcb", "--archive", path.c_str(), nullptr);
            // Reached only when execl fails. _exit leaves without flushing the stdio buffers
            // copied from the parent, which could print pending output twice, and the nonzero
            // status counts as a failed validation.
            _exit(127);
        }
        int status = 0;
        // The order matters: a failed fork must be caught before waitpid, where -1 would mean any
        // child, and the exit status has meaning only after a normal exit. Death by a signal
        // therefore counts as a failure.
        if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return Problem("farmi.zcb", "does not load (zcb validate fails)");
        }
        report.notes.push_back("farmi.zcb: loads");
    }
};

}  // namespace

void CheckArchive(const std::string& path, const std::string& zcbTool, CheckReport& report) {
    QpkArchive archive;
    if (!archive.Open(path)) {
        report.problems.push_back(path + ": not a readable film archive");
        return;
    }
    Checker c{archive, report};
    // The calls do not depend on one another; their order sets the order of the lines in the
    // report.
    c.Font("fontbold.tga");
    c.Font("fontfine.tga");
    c.White();
    c.Texts();
    c.Soundtrack();
    c.Narration();
    c.Scene(path, zcbTool);
}

}  // namespace ombrel::film
