/*
 * Checks how score text becomes timed note and controller events, and which message ParseScore
 * gives for text it refuses. Events puts a fixed header in front of a short body, parses the two
 * together and copies the result into Notes that can be compared. Times in the accepted bodies
 * therefore count from 10 s at half a second a beat, until a body opens a section of its own. The
 * refusal cases call ParseScore directly and compare the whole message, including its line number.
 */
#include "score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::film {
namespace {

const std::string kHeader =
    "instrument p channel=0 program=0\n"
    "instrument d channel=9 program=0 bank=128\n"
    "section a at=10 tempo=120\n";  // half a second a beat

// For a Control event, key is the controller number and value its setting. Times are compared with
// a tolerance because they come from floating-point beat arithmetic; the other fields must match
// exactly.
struct Note {
    double seconds;
    NoteEvent::Kind kind;
    int channel, key, value;
    bool operator==(const Note& o) const {
        return std::abs(seconds - o.seconds) < 1e-9 && kind == o.kind && channel == o.channel && key == o.key &&
               value == o.value;
    }
};

std::vector<Note> Events(const std::string& body) {
    Score score;
    std::string error;
    EXPECT_TRUE(ParseScore(kHeader + body, "s.txt", score, error)) << error;
    std::vector<Note> notes;
    for (const NoteEvent& e : score.events) notes.push_back({e.seconds, e.kind, e.channel, e.key, e.value});
    return notes;
}

constexpr auto On = NoteEvent::NoteOn;
constexpr auto Off = NoteEvent::NoteOff;
constexpr auto Cc = NoteEvent::Control;

TEST(FilmScore, NotesChordsRestsAndLengthsBecomeTimedEvents) {
    // The rest takes over C4's one beat, so the chord starts at 11.0; Bb3 takes over the chord's
    // half beat, and the bar line adds no time. At 11.25 the note-offs come before the next
    // note-on.
    EXPECT_EQ(Events("p: v90 C4:1 r E4+G4:0.5 | Bb3 # a comment\n"),
              (std::vector<Note>{{10.0, On, 0, 60, 90},
                                 {10.5, Off, 0, 60, 0},
                                 {11.0, On, 0, 64, 90},
                                 {11.0, On, 0, 67, 90},
                                 {11.25, Off, 0, 64, 0},
                                 {11.25, Off, 0, 67, 0},
                                 {11.25, On, 0, 58, 90},
                                 {11.5, Off, 0, 58, 0}}));
}

TEST(FilmScore, PartLinesContinueWhereTheLastEndedAndSectionsStartAgain) {
    const std::vector<Note> notes = Events("p: C4:2\np: D4:1\nsection b at=20 tempo=60\np: F#4:1\n");
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_DOUBLE_EQ(notes[2].seconds, 11.0);  // D4 after C4's two beats
    EXPECT_EQ(notes[4], (Note{20.0, On, 0, 66, 80}));
    EXPECT_DOUBLE_EQ(notes[5].seconds, 21.0);
}

TEST(FilmScore, RepeatsPedalsAndControllerRamps) {
    const std::vector<Note> repeated = Events("p: (C4:1 (D4)x2)x2 E4\n");
    std::vector<int> keys;
    for (const Note& n : repeated) {
        if (n.kind == On) keys.push_back(n.key);
    }
    EXPECT_EQ(keys, (std::vector<int>{60, 62, 62, 60, 62, 62, 64}));

    // Order matters at equal times: the pedal goes down ahead of the note-on at 10.0 and comes up
    // after the note-off at 10.5.
    const std::vector<Note> pedal = Events("p: ped C4:1 unped\n");
    EXPECT_EQ(pedal.front(), (Note{10.0, Cc, 0, 64, 127}));
    EXPECT_EQ(pedal.back(), (Note{10.5, Cc, 0, 64, 0}));

    const std::vector<Note> ramp = Events("p: cc11=0>64:1 C4:1\n");
    EXPECT_EQ(ramp.front(), (Note{10.0, Cc, 0, 11, 0}));
    const Note last = *std::find_if(ramp.rbegin(), ramp.rend(), [](const Note& n) { return n.kind == Cc; });
    EXPECT_EQ(last, (Note{10.5, Cc, 0, 11, 64}));
}

TEST(FilmScore, RefusesWhatItCannotReadNamingTheLine) {
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {kHeader + "q: C4\n", "s.txt:4: no instrument \"q\""},
        {kHeader + "p: H4\n", "s.txt:4: not a note: \"H4\""},
        {kHeader + "p: C4:0\n", "s.txt:4: bad length in \"C4:0\""},
        {kHeader + "p: (C4\n", "s.txt:4: \"(\" without \")\" or \")xN\""},
        {kHeader + "p: v200 C4\n", "s.txt:4: velocity 1-127: \"v200\""},
        {kHeader + "p: cc7=1>2 C4\n", "s.txt:4: a controller ramp is ccN=A>B:BEATS: \"cc7=1>2\""},
        {"instrument p channel=0\np: C4\n", "s.txt:2: a part before the first section"},
        {"instrument p channel=16\n", "s.txt:1: bad channel \"16\""},
        {"instrument p colour=red\n", "s.txt:1: unknown setting \"colour\""},
        {"section a at=1\n", "s.txt:1: section NAME at=SECONDS tempo=BPM"},
        {"play C4\n", "s.txt:1: expected instrument, section or \"PART:\", found \"play\""},
    };
    for (const Case& c : cases) {
        Score score;
        std::string error;
        EXPECT_FALSE(ParseScore(c.text, "s.txt", score, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace ombrel::film
