/*
 * Turns the text of a score into instruments and a time-ordered list of note and controller
 * events. ParseScore reads line by line: an instrument line adds an instrument, a section line
 * sets the start time and tempo, and a part line is cut into tokens that a PartWriter plays
 * through. Each part keeps a cursor in beats that lasts from line to line until the next section
 * clears it. Instruments must be declared before their parts, and a section must come first too.
 * The first error ends the parse with file name and line number. Events are gathered in the order
 * written and sorted at the end.
 */
#include "score.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace ombrel::film {

namespace {

// `at` is in seconds and `tempo` in beats a minute; beats in the parts count from `at`.
struct Section {
    double at = 0, tempo = 120;
};

// Where a part stands within the current section. Length and velocity stick: a token that sets
// them changes the notes after it too, also on later lines of the same part.
struct Part {
    double beat = 0;
    double length = 1;
    int velocity = 80;
};

struct Reader {
    // Held by reference, so the name must outlive the reader.
    const std::string& fileName;
    int line = 0;
    std::string error;

    // Returning false lets a caller record the error and leave in one statement.
    bool Fail(const std::string& what) {
        error = fileName + ":" + std::to_string(line) + ": " + what;
        return false;
    }
};

// The whole text must be a number: "1.5x" fails because strtod stops before the end, and "inf" or
// "nan" fail as not finite. `value` may be overwritten even on failure.
bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(value);
}

// Goes through a double, so "64.0" passes and "64.5" does not. The range is checked before the
// cast, which therefore can't overflow, and `value` stays untouched on failure.
bool ParseInt(const std::string& text, int lo, int hi, int& value) {
    double v;
    if (!ParseNumber(text, v) || v != std::floor(v) || v < lo || v > hi) return false;
    value = int(v);
    return true;
}

// "C4", "F#3", "Bb2" to a MIDI key; middle C (C4) is 60.
bool ParseNote(const std::string& text, int& key) {
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (text.size() < 2) return false;
    const char letter = char(std::toupper(uint8_t(text[0])));
    if (letter < 'A' || letter > 'G') return false;
    int k = kSemitone[letter - 'A'];
    size_t i = 1;
    if (text[i] == '#') ++k, ++i;
    else if (text[i] == 'b') --k, ++i;
    int octave;
    // With no octave, as in "C#", the rest is empty and ParseInt refuses it.
    if (!ParseInt(text.substr(i), -1, 9, octave)) return false;
    // "Bb2" gives 11 − 1 = 10, then (2 + 1) · 12 + 10 = 46. The accidental may cross the octave,
    // so "Cb4" is 59, the same key as "B3"; "G9" is 127 and "G#9" falls outside the range.
    key = (octave + 1) * 12 + k;
    return key >= 0 && key <= 127;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Reads key=value settings; unknown keys are errors.
bool Settings(Reader& r, const std::vector<std::string>& words, size_t from, std::map<std::string, std::string>& out,
              std::initializer_list<const char*> allowed) {
    for (size_t i = from; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos) return r.Fail("expected key=value, found \"" + words[i] + "\"");
        const std::string key = words[i].substr(0, eq);
        if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }) == allowed.end()) {
            return r.Fail("unknown setting \"" + key + "\"");
        }
        // Only the first '=' splits the word, and a key given twice keeps its later value. The
        // values themselves are checked by the caller.
        out[key] = words[i].substr(eq + 1);
    }
    return true;
}

// Plays the tokens of one part line into the score. It holds only references, so what it does to
// the part's cursor carries over to that part's next line.
class PartWriter {
public:
    PartWriter(Reader& r, Score& score, const Section& section, const Instrument& instrument, Part& part)
        : r_(r), score_(score), section_(section), instrument_(instrument), part_(part) {}

    // Plays tokens begin … end − 1. The line itself is depth 0, so eight nested repeats pass and a
    // ninth fails.
    bool Run(const std::vector<std::string>& tokens, size_t begin, size_t end, int depth) {
        if (depth > 8) return r_.Fail("repeats nested too deeply");
        for (size_t i = begin; i < end; ++i) {
            const std::string& t = tokens[i];
            if (t == "(") {
                int level = 1;
                size_t close = i + 1;
                // Finds the bracket that closes this one, counting inner pairs on the way; a token
                // that begins with ")" closes one level. A stray ")" never gets here: Token
                // rejects it as not a note.
                for (; close < end; ++close) {
                    if (tokens[close] == "(") ++level;
                    if (tokens[close].rfind(")", 0) == 0 && --level == 0) break;
                }
                if (close == end) return r_.Fail("\"(\" without \")\" or \")xN\"");
                int times = 1;
                // A bare ")" plays the group once.
                if (tokens[close] != ")" && (tokens[close].size() < 3 || tokens[close][1] != 'x' ||
                                             !ParseInt(tokens[close].substr(2), 1, 256, times))) {
                    return r_.Fail("a repeat ends with \")xN\", found \"" + tokens[close] + "\"");
                }
                // Each pass plays the tokens afresh from where the cursor now stands, so a length
                // or velocity set late in the group also holds at the start of the next pass.
                for (int k = 0; k < times; ++k) {
                    if (!Run(tokens, i + 1, close, depth + 1)) return false;
                }
                i = close;
                continue;
            }
            if (!Token(t)) return false;
        }
        return true;
    }

private:
    // In a section at 10 s with tempo 120, beat 3 falls at 10 + 3 · 60 / 120 = 11.5 s.
    double Seconds(double beat) const { return section_.at + beat * 60.0 / section_.tempo; }

    void Emit(double beat, NoteEvent::Kind kind, int key, int value) {
        NoteEvent e;
        e.seconds = Seconds(beat);
        e.kind = kind;
        e.channel = uint8_t(instrument_.channel);
        e.key = uint8_t(key);
        e.value = uint8_t(value);
        score_.events.push_back(e);
        // Only note ends push the score's end out; trailing rests and controller ramps do not.
        if (kind == NoteEvent::NoteOff) score_.endSeconds = std::max(score_.endSeconds, e.seconds);
    }

    bool Token(const std::string& t) {
        // Bar lines are for the reader's eye; nothing checks that the beats between them add up.
        if (t == "|") return true;
        if (t == "ped" || t == "unped") {
            // Controller 64 is the MIDI sustain pedal: 127 is down, 0 is up.
            Emit(part_.beat, NoteEvent::Control, 64, t == "ped" ? 127 : 0);
            return true;
        }
        if (t.size() > 1 && t[0] == 'v' && std::isdigit(uint8_t(t[1]))) {
            if (!ParseInt(t.substr(1), 1, 127, part_.velocity)) return r_.Fail("velocity 1-127: \"" + t + "\"");
            return true;
        }
        if (t.rfind("cc", 0) == 0) return Controller(t);
        std::string body = t;
        const size_t colon = t.find(':');
        if (colon != std::string::npos) {
            body = t.substr(0, colon);
            double beats;
            if (!ParseNumber(t.substr(colon + 1), beats) || beats <= 0) return r_.Fail("bad length in \"" + t + "\"");
            // The length sticks, and a rest sets it as well: after "r:4" a plain "C4" lasts four
            // beats.
            part_.length = beats;
        }
        if (body != "r") {
            // All keys of a chord such as "C4+E4+G4" are read before the first is emitted, so a
            // bad note leaves no half chord behind.
            std::vector<int> keys;
            size_t start = 0;
            while (true) {
                const size_t plus = body.find('+', start);
                int key;
                if (!ParseNote(body.substr(start, plus - start), key)) return r_.Fail("not a note: \"" + t + "\"");
                keys.push_back(key);
                if (plus == std::string::npos) break;
                start = plus + 1;
            }
            for (int key : keys) {
                Emit(part_.beat, NoteEvent::NoteOn, key, part_.velocity);
                Emit(part_.beat + part_.length, NoteEvent::NoteOff, key, 0);
            }
        }
        // Moves once for the whole chord, or for a rest: from beat 0, "C4:2 D4" sounds C4 over
        // beats 0–2 and D4 over 2–4.
        part_.beat += part_.length;
        return true;
    }

    // ccN=V or ccN=A>B:BEATS
    bool Controller(const std::string& t) {
        const size_t eq = t.find('=');
        int number, from, to;
        if (eq == std::string::npos || !ParseInt(t.substr(2, eq - 2), 0, 127, number)) {
            return r_.Fail("controller is ccN=V: \"" + t + "\"");
        }
        const std::string value = t.substr(eq + 1);
        const size_t arrow = value.find('>');
        if (arrow == std::string::npos) {
            if (!ParseInt(value, 0, 127, from)) return r_.Fail("controller value 0-127: \"" + t + "\"");
            Emit(part_.beat, NoteEvent::Control, number, from);
            return true;
        }
        const size_t colon = value.find(':');
        double beats;
        if (colon == std::string::npos || colon < arrow || !ParseInt(value.substr(0, arrow), 0, 127, from) ||
            !ParseInt(value.substr(arrow + 1, colon - arrow - 1), 0, 127, to) ||
            !ParseNumber(value.substr(colon + 1), beats) || beats <= 0) {
            return r_.Fail("a controller ramp is ccN=A>B:BEATS: \"" + t + "\"");
        }
        // Sixteen steps a beat are smooth enough for volume and expression.
        const int steps = std::max(1, int(std::ceil(beats * 16)));
        // Both ends are included, so "cc11=40>100:2" makes 32 steps and 33 events, with 70 at the
        // halfway one. The part's cursor stays put, so the notes that follow sound during the
        // ramp.
        for (int s = 0; s <= steps; ++s) {
            const double f = double(s) / steps;
            Emit(part_.beat + beats * f, NoteEvent::Control, number, int(std::lround(from + (to - from) * f)));
        }
        return true;
    }

    Reader& r_;
    Score& score_;
    const Section& section_;
    const Instrument& instrument_;
    Part& part_;
};

}  // namespace

// Clears `score` first. On failure it returns false with `error` set, and `score` keeps the events
// read so far, unsorted.
bool ParseScore(const std::string& text, const std::string& fileName, Score& score, std::string& error) {
    score = {};
    Reader r{fileName, 0, {}};
    Section section;
    bool haveSection = false;
    std::map<std::string, Part> parts;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        ++r.line;
        // A comment starts with a '#' that begins a word; in "F#4" it is a sharp.
        size_t hash = raw.find('#');
        while (hash != std::string::npos && hash > 0 && !std::isspace(uint8_t(raw[hash - 1]))) hash = raw.find('#', hash + 1);
        const std::string line = raw.substr(0, hash);
        const std::vector<std::string> words = Split(line);
        if (words.empty()) continue;
        if (words[0] == "instrument") {
            std::map<std::string, std::string> s;
            if (words.size() < 2 || !Settings(r, words, 2, s, {"channel", "program", "bank", "volume", "pan", "reverb", "chorus"})) {
                // The comma sets `error` first and then yields false as the result; the error
                // returns below work the same way. The usage text serves when the name is missing,
                // since Settings has then not run.
                return error = r.error.empty() ? fileName + ":" + std::to_string(r.line) + ": instrument NAME key=value..." : r.error, false;
            }
            Instrument inst;
            inst.name = words[1];
            struct Field { const char* key; int* value; int hi; };
            // Pairs each key with its target and its highest value; a setting that isn't given
            // leaves the instrument's default in place.
            const Field fields[] = {{"channel", &inst.channel, 15}, {"program", &inst.program, 127},
                                    {"bank", &inst.bank, 128},      {"volume", &inst.volume, 127},
                                    {"pan", &inst.pan, 127},        {"reverb", &inst.reverb, 127},
                                    {"chorus", &inst.chorus, 127}};
            for (const Field& f : fields) {
                const auto it = s.find(f.key);
                if (it != s.end() && !ParseInt(it->second, 0, f.hi, *f.value)) {
                    r.Fail(std::string("bad ") + f.key + " \"" + it->second + "\"");
                    return error = r.error, false;
                }
            }
            for (const Instrument& other : score.instruments) {
                if (other.name == inst.name) return r.Fail("instrument \"" + inst.name + "\" twice"), error = r.error, false;
            }
            score.instruments.push_back(inst);
            continue;
        }
        if (words[0] == "section") {
            std::map<std::string, std::string> s;
            if (words.size() < 2 || !Settings(r, words, 2, s, {"at", "tempo"}) || !s.count("at") || !s.count("tempo")) {
                if (r.error.empty()) r.Fail("section NAME at=SECONDS tempo=BPM");
                return error = r.error, false;
            }
            Section next;
            if (!ParseNumber(s["at"], next.at) || next.at < 0 || !ParseNumber(s["tempo"], next.tempo) ||
                next.tempo < 10 || next.tempo > 400) {
                return r.Fail("bad section time or tempo"), error = r.error, false;
            }
            section = next;
            haveSection = true;
            // Every part starts the new section at beat 0 with length 1 and velocity 80. Section
            // times need not rise, as the final sort puts the events in order.
            parts.clear();
            continue;
        }
        const size_t colon = words[0].find(':');
        // The first colon must also be the word's last character: "Piano:" names a part,
        // "Piano:C4" is an error.
        if (colon == std::string::npos || colon + 1 != words[0].size()) {
            return r.Fail("expected instrument, section or \"PART:\", found \"" + words[0] + "\""), error = r.error, false;
        }
        const std::string name = words[0].substr(0, colon);
        const auto inst = std::find_if(score.instruments.begin(), score.instruments.end(),
                                       [&](const Instrument& i) { return i.name == name; });
        if (inst == score.instruments.end()) return r.Fail("no instrument \"" + name + "\""), error = r.error, false;
        if (!haveSection) return r.Fail("a part before the first section"), error = r.error, false;
        // Brackets may touch their notes: "(C4 E4)x2".
        std::vector<std::string> tokens;
        for (const std::string& w : words) {
            if (&w == &words[0]) continue;
            std::string rest = w;
            while (rest.size() > 1 && rest[0] == '(') tokens.push_back("("), rest.erase(0, 1);
            // "D4)x2)x2" closes two repeats: "D4", ")x2", ")x2".
            while (!rest.empty()) {
                // Searching from 1 keeps a leading ")" together with its "xN". From 0 it would
                // find that same bracket, cut off nothing and loop for ever.
                const size_t close = rest.find(')', 1);
                tokens.push_back(rest.substr(0, close));
                rest.erase(0, close == std::string::npos ? rest.size() : close);
            }
        }
        // The first use in a section creates the part's cursor. Run sees only this line's tokens,
        // so a repeat must close on the line where it opens.
        PartWriter writer(r, score, section, *inst, parts[name]);
        if (!writer.Run(tokens, 0, tokens.size(), 0)) return error = r.error, false;
    }
    // A note's end and the next note's start come from the same sum of beats, so their times
    // compare equal and the order of the kinds decides. Events alike in both, such as two
    // controller changes at once, stay in the order written.
    std::stable_sort(score.events.begin(), score.events.end(), [](const NoteEvent& a, const NoteEvent& b) {
        return a.seconds != b.seconds ? a.seconds < b.seconds : a.kind < b.kind;
    });
    return true;
}

}  // namespace ombrel::film
