#include "narration_timing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "narration.h"
#include "text/film_timeline.h"

namespace ombrel::film {

namespace {

double Db(double rms) { return 20 * std::log10(std::max(rms, 1e-10)); }

// A duck ramp's last tenth of a decibel is not heard; treating it as open keeps the gaps
// between lines from being clipped by rounding at the ramp's ends.
const float kDuckOpen = float(std::pow(10.0, -0.1 / 20));

// The music between lines is taken from the stretch where the duck is fully open: first the gap
// after the line (from the end of its release ramp to the next line's attack ramp), then the gap
// before it. Half a second holds a few beats of the score, enough for a steady level; when
// neither neighbouring gap is that long (lines close together), the nearest open stretch that
// is, and failing even that, the longest there is. Only stretches between the first line and
// the last count: the music before the narration and after it (where the score may be fading
// out) is not what the words compete with. Only the 2 s nearest the line count, so a long
// instrumental passage cannot stand in for the music around the line.
constexpr double kBetweenMinSeconds = 0.5;
constexpr double kBetweenMaxSeconds = 2.0;

struct Span {
    size_t from = 0, to = 0;  // [from, to)
    size_t size() const { return to - from; }
};

class MusicLevels {
public:
    explicit MusicLevels(const MixResult& mix) : mix_(mix), frames_(mix.voice.size()) {}

    bool Open(size_t f) const { return mix_.duck[f] >= kDuckOpen; }

    // The music as mixed: what is left of the mix once the voice stem, which went in exactly,
    // is taken out.
    double RmsDb(Span s) const {
        double e = 0;
        for (size_t f = s.from; f < s.to; ++f) {
            for (int c = 0; c < 2; ++c) {
                const double m = double(mix_.stereo[2 * f + size_t(c)]) - mix_.voice[f];
                e += m * m;
            }
        }
        return Db(std::sqrt(e / double(std::max<size_t>(2 * s.size(), 1))));
    }

    // The open run that starts at the first open frame from `f` on, if it starts before `limit`.
    Span OpenAfter(size_t f, size_t limit) const {
        while (f < limit && !Open(f)) ++f;
        if (f >= limit) return {};
        Span s{f, f};
        while (s.to < frames_ && Open(s.to)) ++s.to;
        return s;
    }
    // The open run that ends at the last open frame before `f`, if it ends after `limit`.
    Span OpenBefore(size_t f, size_t limit) const {
        while (f > limit && !Open(f - 1)) --f;
        if (f <= limit) return {};
        Span s{f, f};
        while (s.from > 0 && Open(s.from - 1)) --s.from;
        return s;
    }

    // `lo` and `hi` bound where a stretch may lie: the narration's first and last frames.
    Span Between(Span speech, size_t previousEnd, size_t nextStart, size_t lo, size_t hi) const {
        const size_t enough = size_t(kBetweenMinSeconds * kMixRate), most = size_t(kBetweenMaxSeconds * kMixRate);
        const Span after = OpenAfter(speech.to, std::min(hi, std::max(nextStart, speech.to)));
        const Span before = OpenBefore(speech.from, std::max(lo, std::min(previousEnd, speech.from)));
        auto nearAfter = [&](Span s) { return Span{s.from, std::min(s.to, s.from + most)}; };
        auto nearBefore = [&](Span s) { return Span{s.to - std::min(s.size(), most), s.to}; };
        if (after.size() >= enough) return nearAfter(after);
        if (before.size() >= enough) return nearBefore(before);
        // Outward, a run at a time, the nearer side first; with none long enough, the longest.
        Span forward = after.size() ? after : OpenAfter(speech.to, hi);
        Span backward = before.size() ? before : OpenBefore(speech.from, lo);
        Span longest;
        while (forward.size() || backward.size()) {
            const size_t df = forward.size() ? forward.from - speech.to : SIZE_MAX;
            const size_t db = backward.size() ? speech.from - backward.to : SIZE_MAX;
            if (df <= db) {
                if (forward.size() >= enough) return nearAfter(forward);
                if (forward.size() > longest.size()) longest = forward;
                forward = OpenAfter(forward.to, hi);
            } else {
                if (backward.size() >= enough) return nearBefore(backward);
                if (backward.size() > longest.size()) longest = backward;
                backward = OpenBefore(backward.from, lo);
            }
        }
        return longest;
    }

private:
    const MixResult& mix_;
    size_t frames_;
};

double Tenth(double x) {
    const double r = std::round(x * 10) / 10;
    return r == 0 ? 0.0 : r;  // never "-0.0"
}

}  // namespace

SubtitleClock FilmSubtitleClock() {
    SubtitleClock clock;
    clock.startMs.assign(kSubtitleStartMs.begin(), kSubtitleStartMs.end());
    clock.lastEndMs = kLastSubtitleEndMs;
    return clock;
}

bool MeasureNarration(const MixResult& mix, const std::vector<PlacedLine>& placed, const SubtitleClock& clock,
                      int mp3OffsetFrames, NarrationTiming& timing, std::string& error) {
    const size_t frames = mix.voice.size();
    if (mix.stereo.size() != 2 * frames || mix.duck.size() != frames) return error = "the mix's parts differ in length", false;
    if (placed.size() != clock.startMs.size()) {
        return error = std::to_string(placed.size()) + " narration lines for " + std::to_string(clock.startMs.size()) +
                       " subtitles",
               false;
    }
    const MusicLevels music(mix);
    auto spanEnd = [&](const PlacedLine& p) { return std::min(frames, p.start + (p.samples ? p.samples->size() : 0)); };
    const size_t narrationStart = placed.empty() ? 0 : std::min(frames, placed.front().start);
    const size_t narrationEnd = placed.empty() ? frames : std::max(narrationStart, spanEnd(placed.back()));
    timing.lines.clear();
    timing.mp3OffsetFrames = mp3OffsetFrames;
    for (size_t i = 0; i < placed.size(); ++i) {
        const PlacedLine& p = placed[i];
        const size_t from = std::min(p.start, frames), to = spanEnd(p);
        Span speech{from, to};
        while (speech.from < to && std::fabs(mix.voice[speech.from]) < kAudibleVoice) ++speech.from;
        while (speech.to > speech.from && std::fabs(mix.voice[speech.to - 1]) < kAudibleVoice) --speech.to;
        if (speech.size() == 0) return error = "narration entry " + std::to_string(i + 1) + ": nothing audible", false;

        auto heardMs = [&](size_t frame) { return (double(frame) + mp3OffsetFrames) * 1000.0 / kMixRate; };
        LineTiming line;
        line.entry = int(i + 1);
        const double start = clock.startMs[i];
        line.onsetMs = heardMs(speech.from) - start;
        line.endMs = heardMs(speech.to - 1) - start;
        const double boundary = i + 1 < clock.startMs.size() ? clock.startMs[i + 1] : clock.lastEndMs;
        line.marginMs = boundary - start - line.endMs;

        const size_t previousEnd = i > 0 ? spanEnd(placed[i - 1]) : 0;
        const size_t nextStart = i + 1 < placed.size() ? std::min(frames, placed[i + 1].start) : frames;
        line.underDb = music.RmsDb(speech);
        // With no open music between any two lines (a single line, or lines end to end), the
        // music before or after the narration is all there is to compare with.
        Span between = music.Between(speech, previousEnd, nextStart, narrationStart, narrationEnd);
        if (between.size() == 0) between = music.Between(speech, previousEnd, nextStart, 0, frames);
        line.betweenDb = between.size() ? music.RmsDb(between) : line.underDb;
        line.dropDb = line.betweenDb - line.underDb;
        timing.lines.push_back(line);
    }
    return true;
}

bool MeasureMp3Offset(const std::vector<float>& stereo, const DecodedMp3& decoded, int& offsetFrames,
                      std::string& error) {
    if (decoded.rate != kMixRate || decoded.channels != 2) return error = "the MP3 does not decode to 44.1 kHz stereo", false;
    // The encoder's own delay and padding come to about 2300 frames when a decoder ignores the
    // tag frame; the search reaches well past that either way.
    constexpr size_t kWindow = 8192, kReach = 4096, kParts = 4;
    const size_t frames = std::min(stereo.size() / 2, decoded.frames());
    if (frames < kWindow + 2 * kReach) return error = "the soundtrack is too short to align with its MP3", false;
    std::vector<double> mix(frames), mp3(frames);
    for (size_t f = 0; f < frames; ++f) {
        mix[f] = (double(stereo[2 * f]) + stereo[2 * f + 1]) / 2;
        mp3[f] = (double(decoded.samples[2 * f]) + decoded.samples[2 * f + 1]) / 65536.0;
    }
    // The loudest window in each quarter of the soundtrack, so a drift part-way through would
    // show as windows that disagree.
    const size_t first = kReach, last = frames - kReach - kWindow;
    std::vector<size_t> windows;
    for (size_t part = 0; part < kParts; ++part) {
        const size_t lo = first + (last - first) * part / kParts, hi = first + (last - first) * (part + 1) / kParts;
        double best = 1e-8 * kWindow;  // -80 dBFS: quieter is silence, nothing to align on
        size_t at = SIZE_MAX;
        for (size_t s = lo; s < hi; s += kWindow / 2) {
            double e = 0;
            for (size_t f = s; f < s + kWindow; ++f) e += mix[f] * mix[f];
            if (e > best) best = e, at = s;
        }
        if (at != SIZE_MAX) windows.push_back(at);
    }
    if (windows.empty()) return error = "the soundtrack is silent; nothing to align its MP3 on", false;

    std::vector<long> lags;
    for (const size_t s : windows) {
        double mixEnergy = 0;
        for (size_t f = s; f < s + kWindow; ++f) mixEnergy += mix[f] * mix[f];
        // The raw product picks the lag, as a normalised one would favour lags that leave part of
        // a smeared transient outside the window; the normalised value at that lag then says
        // whether the two resemble each other at all.
        const size_t base = s - kReach;
        double bestProduct = -1e300;
        long bestLag = 0;
        for (size_t k = 0; k <= 2 * kReach; ++k) {
            const double* a = mix.data() + s;
            const double* b = mp3.data() + base + k;
            double c = 0;
            for (size_t f = 0; f < kWindow; ++f) c += a[f] * b[f];
            if (c > bestProduct) bestProduct = c, bestLag = long(k) - long(kReach);
        }
        double mp3Energy = 0;
        for (size_t f = 0; f < kWindow; ++f) mp3Energy += mp3[size_t(long(s + f) + bestLag)] * mp3[size_t(long(s + f) + bestLag)];
        const double bestScore = bestProduct / std::sqrt(std::max(mixEnergy * mp3Energy, 1e-30));
        if (bestScore < 0.5) {
            char text[160];
            std::snprintf(text, sizeof text, "the decoded MP3 does not match the mix at %.2f s (correlation %.2f)",
                          double(s) / kMixRate, bestScore);
            return error = text, false;
        }
        lags.push_back(bestLag);
    }
    for (const long lag : lags) {
        if (lag != lags[0]) {
            std::string list;
            for (const long l : lags) list += (list.empty() ? "" : ", ") + std::to_string(l);
            return error = "the decoded MP3 drifts against the mix: offsets of " + list + " frames", false;
        }
    }
    offsetFrames = int(lags[0]);
    return true;
}

bool OnsetInStep(const LineTiming& line) { return std::fabs(line.onsetMs) <= kOnsetToleranceMs; }
bool EndsInTime(const LineTiming& line) { return line.marginMs > 0; }
bool DucksEnough(const LineTiming& line) { return line.dropDb >= kMinDuckDropDb; }

std::vector<std::string> TimingProblems(const std::vector<LineTiming>& lines) {
    std::vector<std::string> problems;
    char text[200];
    for (const LineTiming& l : lines) {
        if (!OnsetInStep(l)) {
            std::snprintf(text, sizeof text, "narration entry %d starts %.0f ms %s its subtitle (at most %.0f ms either way)",
                          l.entry, std::fabs(l.onsetMs), l.onsetMs > 0 ? "after" : "before", kOnsetToleranceMs);
            problems.push_back(text);
        }
        if (!EndsInTime(l)) {
            std::snprintf(text, sizeof text, "narration entry %d is still speaking %.0f ms after %s", l.entry,
                          -l.marginMs, l.entry == int(lines.size()) ? "its subtitle ends" : "the next subtitle starts");
            problems.push_back(text);
        }
        if (!DucksEnough(l)) {
            std::snprintf(text, sizeof text,
                          "narration entry %d: the music under it is only %.1f dB below the music between lines "
                          "(at least %.0f dB)",
                          l.entry, l.dropDb, kMinDuckDropDb);
            problems.push_back(text);
        }
    }
    return problems;
}

std::string TimingSummary(const std::vector<LineTiming>& lines) {
    if (lines.empty()) return "narration timing: no lines";
    const LineTiming* onset = &lines[0];
    const LineTiming* margin = &lines[0];
    const LineTiming* drop = &lines[0];
    for (const LineTiming& l : lines) {
        if (std::fabs(l.onsetMs) > std::fabs(onset->onsetMs)) onset = &l;
        if (l.marginMs < margin->marginMs) margin = &l;
        if (l.dropDb < drop->dropDb) drop = &l;
    }
    char text[300];
    std::snprintf(text, sizeof text,
                  "narration timing: onset at worst %+.1f ms (entry %d; within %.0f), least room before the next "
                  "subtitle %.1f ms (entry %d; above 0), least music drop under speech %.1f dB (entry %d; at least %.0f)",
                  Tenth(onset->onsetMs), onset->entry, kOnsetToleranceMs, Tenth(margin->marginMs), margin->entry,
                  Tenth(drop->dropDb), drop->entry, kMinDuckDropDb);
    return text;
}

std::string FormatTimingTable(const NarrationTiming& timing) {
    std::string out =
        "# entry onset_ms end_ms margin_ms music_under_db music_between_db drop_db; ms from the subtitle's start as "
        "the MP3 plays (" + std::to_string(timing.mp3OffsetFrames) + " frames later than the mix)\n";
    char row[160];
    for (const LineTiming& l : timing.lines) {
        std::snprintf(row, sizeof row, "%d %.1f %.1f %.1f %.1f %.1f %.1f\n", l.entry, Tenth(l.onsetMs), Tenth(l.endMs),
                      Tenth(l.marginMs), Tenth(l.underDb), Tenth(l.betweenDb), Tenth(l.dropDb));
        out += row;
    }
    return out;
}

bool ParseTimingTable(std::string_view text, std::vector<LineTiming>& lines, std::string& error) {
    lines.clear();
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t eol = std::min(text.find('\n', at), text.size());
        const std::string row(text.substr(at, eol - at));
        at = eol + 1;
        ++number;
        const std::string where = "narration.txt:" + std::to_string(number) + ": ";
        if (row.empty() || row[0] == '#') continue;
        double v[7];
        const char* p = row.c_str();
        for (int k = 0; k < 7; ++k) {
            char* end = nullptr;
            errno = 0;
            v[k] = std::strtod(p, &end);
            if (end == p || errno != 0 || !std::isfinite(v[k]) || (*end != ' ' && *end != '\0')) {
                return error = where + "\"" + row + "\" is not seven numbers", false;
            }
            p = end;
        }
        while (*p == ' ') ++p;
        if (*p != '\0') return error = where + "\"" + row + "\" has more than seven numbers", false;
        if (v[0] != double(lines.size() + 1)) {
            return error = where + "entry " + row.substr(0, row.find(' ')) + " where entry " +
                           std::to_string(lines.size() + 1) + " belongs",
                   false;
        }
        lines.push_back({int(v[0]), v[1], v[2], v[3], v[4], v[5], v[6]});
    }
    if (lines.empty()) return error = "narration.txt: no lines", false;
    return true;
}

}  // namespace ombrel::film
