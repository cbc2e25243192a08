/*
 * Builds each file of a very small film in memory, as pairs of name and bytes, so that tests need
 * no real film data. TinyFilm returns the full set, Without drops an entry to provoke a failure,
 * and the two writers put the result on disk, loose or packed. The set is a plain value, so one
 * build can fill many directories.
 */
#include "film_fixture.h"

#include <algorithm>

#include "scene/load/object_records.h"
#include "scene/load/zcb_writer.h"
#include "sound/mp3_files.h"
#include "text/bitmap_font.h"
#include "text/font_images.h"

namespace ombrel::test {
namespace {

Bytes Scene() {
    zcb::MainRecord main;
    main.lastFrame = 10000;  // 400 s at 25 frames a second: longer than the film
    main.frameRate = 25;
    main.counts.cameras = 1;
    zcb::CameraRecord camera;
    camera.object.name = "Camera01";
    camera.object.id = 1;
    camera.object.transform.position = {0, 1, -10};
    camera.fieldOfViewDegrees = 60.0f;
    camera.nearPlane = 1.0f;
    camera.farPlane = 1000.0f;
    ZcbWriter writer;
    writer.Main(main).Cameras({camera});
    return writer.bytes();
}

std::string Subtitles() {
    std::string text;
    for (int i = 0; i < 38; ++i) {
        // Entries 1 to 33 get a second line, while 0 and 34 to 37 have one, which makes 33 * 2 + 5
        // = 71 lines of text. An empty line follows each entry and separates it from the next.
        const bool twoLines = i >= 1 && i <= 33;
        text += "Subtitle " + std::to_string(i) + (twoLines ? "\nand its second line" : "") + "\n\n";
    }
    return text;
}

std::string Lines(const char* stem, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(stem) + " " + std::to_string(i) + "\n";
    return text;
}

}  // namespace

FilmFiles TinyFilm(const ScratchDir& dir) {
    const std::string& set = BitmapFont::DefaultCharacterSet();
    return {
        {"farmi.zcb", Scene()},
        {"farmi.scr", ToBytes("0 300000 0 Camera01\n")},
        {"fontbold.tga", FontTga(32, set)},
        {"fontfine.tga", FontTga(32, set)},
        {"white.tga", WhiteTga()},
        {"subtitles.txt", ToBytes(Subtitles())},
        {"credits.txt", ToBytes(Lines("Credit", 34))},
        {"greetings.txt", ToBytes(Lines("Greeting", 153))},
        {"ombrel.mp3", EncodeMp3(dir, Tone{440.0, 1.0})},
    };
}

// The set is taken by value, so the caller's copy keeps the file. The remaining entries stay in
// order, and a name that is not in the set changes nothing.
FilmFiles Without(FilmFiles files, const std::string& name) {
    files.erase(std::remove_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; }),
                files.end());
    return files;
}

void WriteLoose(const ScratchDir& dir, const FilmFiles& files) {
    for (const auto& [name, bytes] : files) dir.Write(name, bytes);
}

std::string WriteArchive(const ScratchDir& dir, const std::string& name, const FilmFiles& files) {
    RawArchive archive;
    for (const auto& [file, bytes] : files) archive.Add(file, bytes);
    return dir.Write(name, archive.Image());
}

}  // namespace ombrel::test
