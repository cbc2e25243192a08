#pragma once
// The film's music as note events, read from a small text score (content/score.txt):
//
//   # a comment, to the end of the line (a '#' inside a word is a sharp)
//   instrument NAME channel=C program=P [bank=B] [volume=V] [pan=P] [reverb=R] [chorus=C]
//   section NAME at=SECONDS tempo=BPM      every part starts again at this time and tempo
//   NAME: TOKENS...                        appends to that instrument's part in the section
//
// Tokens of a part, read left to right with a running position in beats:
//   C4 F#3 Bb2 ...    a note (octave 4 holds middle C); C4+E4+G4 a chord
//   :BEATS            after a note, chord or rest: its length, kept for the tokens after it
//   r                 a rest
//   vN                velocity (1-127) of the notes after it
//   ( ... )xN         the tokens between the brackets N times; ( ... ) once, as a group
//   ccN=V             controller N set to V now; ccN=A>B:BEATS ramps it from A to B
//   ped / unped       sustain pedal down / up
//   |                 a bar line, for the reader only

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::film {

struct Instrument {
    std::string name;
    int channel = 0, bank = 0, program = 0;
    int volume = 100, pan = 64, reverb = 40, chorus = 0;
};

struct NoteEvent {
    double seconds = 0;
    enum Kind : uint8_t { NoteOff, Control, NoteOn } kind = NoteOn;  // order at equal times
    uint8_t channel = 0, key = 0, value = 0;                         // key: note or controller
};

struct Score {
    std::vector<Instrument> instruments;
    std::vector<NoteEvent> events;  // sorted by time, then kind
    double endSeconds = 0;          // the last note-off
};

/// Parses the score; errors name the file and line.
bool ParseScore(const std::string& text, const std::string& fileName, Score& score, std::string& error);

}  // namespace ombrel::film
