#!/usr/bin/env bash
# Drives the film tool as its users do: a build from the repository's content with an empty
# cache gives the same bytes as the archive the build tree made; `film check` passes it and
# refuses damaged ones with the reason and loads the scene when there is one; content the film
# cannot use stops the build with a message naming the file and line or entry.
set -u
film=$1
qpk=$2
content=$3
archive=$4
zcb_sample=$5
scene=${6:-}  # the generated scene the build tree's archive holds
. "$(dirname "$0")/cli_expect.sh"

expect "help" 0 '*' '' "$film" --help
expect "no command" 2 "" "no command given" "$film"
expect "unknown command" 2 "" "unknown command frame" "$film" frame
expect "build without output" 2 "" "build needs CONTENT_DIR and -o ARCHIVE" "$film" build "$content"

# Byte-identical: every step is remade from the sources here, none taken from a cache.
expect "clean build" 0 "" '' "$film" build "$content" -o clean.dat --cache fresh-cache --quiet ${scene:+--scene "$scene"}
cmp -s clean.dat "$archive" || { echo "FAIL: a clean build differs from $archive"; failures=$((failures + 1)); }
expect "check" 0 '*' '' "$film" check clean.dat
grep -qx ok stdout.txt || { echo "FAIL: check does not say ok"; failures=$((failures + 1)); }
grep -q "^ombrel.mp3: 248.000 s at 44100 Hz, 2 channels$" stdout.txt ||
  { echo "FAIL: the soundtrack's length"; cat stdout.txt; failures=$((failures + 1)); }
[ "$(grep -c '^narration.txt: ' stdout.txt)" -eq 39 ] &&
  grep -qE "^narration timing: onset at worst [-+][0-9]+\.[0-9] ms \(entry [0-9]+; within 150\), least room before the next subtitle [0-9]+\.[0-9] ms \(entry [0-9]+; above 0\), least music drop under speech [0-9]+\.[0-9] dB \(entry [0-9]+; at least 8\)$" stdout.txt ||
  { echo "FAIL: the narration's timing table and its worst cases"; cat stdout.txt; failures=$((failures + 1)); }

# Damaged archives.
expect "not an archive" 1 "" "not a readable film archive" "$film" check "$content/subtitles.txt"
mkdir parts && (cd parts && for name in fontbold.tga fontfine.tga white.tga subtitles.txt credits.txt greetings.txt ombrel.mp3; do
  "$qpk" extract ../clean.dat "$name" >"$name" || exit 1
done) || exit 1
repack() {  # repack OUT: the parts as they are now
  (cd parts && "$qpk" create "../$1" fontbold.tga fontfine.tga white.tga subtitles.txt credits.txt greetings.txt ombrel.mp3 >/dev/null)
}
cp parts/ombrel.mp3 full.mp3
head -c 300000 full.mp3 >parts/ombrel.mp3 && repack short-mp3.dat && cp full.mp3 parts/ombrel.mp3
expect "short soundtrack" 1 '*' "ombrel.mp3: decodes to 1[0-9]\.[0-9]+ s at 44100 Hz, 2 channels; the film runs 247 s" \
  "$film" check short-mp3.dat
cp parts/fontbold.tga bold.tga && cp parts/white.tga parts/fontbold.tga && repack bad-font.dat && cp bold.tga parts/fontbold.tga
expect "font with too few cells" 1 '*' "fontbold.tga: 1 cells of 8 pixels; the font needs 101" "$film" check bad-font.dat
cp parts/credits.txt credits.txt && printf 'one more\n' >>parts/credits.txt && repack long-credits.dat
expect "credits too long" 1 '*' "credits.txt: 35 lines \(14 empty\); the scroller needs 34 \(14 empty\)" "$film" check long-credits.dat
cp credits.txt parts/credits.txt && rm parts/white.tga && (cd parts && "$qpk" create ../no-white.dat fontbold.tga fontfine.tga subtitles.txt credits.txt greetings.txt ombrel.mp3 >/dev/null)
expect "missing white texture" 1 '*' "^film: white.tga: missing$" "$film" check no-white.dat
grep -qx "narration.txt: not in this archive; the narration timing was not measured" stdout.txt ||
  { echo "FAIL: an archive without the timing table says nothing of it"; cat stdout.txt; failures=$((failures + 1)); }
"$qpk" extract clean.dat white.tga >parts/white.tga || exit 1
"$qpk" extract clean.dat narration.txt >parts/narration.txt || exit 1
sed -i 's/^7 [-0-9.]* /7 212.0 /' parts/narration.txt
(cd parts && "$qpk" create ../late-line.dat fontbold.tga fontfine.tga white.tga subtitles.txt credits.txt greetings.txt ombrel.mp3 narration.txt >/dev/null)
expect "a line late in the timing table" 1 '*' "^film: narration.txt: narration entry 7 starts 212 ms after its subtitle" \
  "$film" check late-line.dat
grep -q "^narration.txt: *7 *+212.0 .*  late" stdout.txt || { echo "FAIL: the late line is not marked"; cat stdout.txt; failures=$((failures + 1)); }
printf '1 0 0\n' >parts/narration.txt
(cd parts && "$qpk" create ../bad-table.dat fontbold.tga fontfine.tga white.tga subtitles.txt credits.txt greetings.txt ombrel.mp3 narration.txt >/dev/null)
expect "a malformed timing table" 1 '*' "^film: narration.txt:1: \"1 0 0\" is not seven numbers$" "$film" check bad-table.dat
rm parts/narration.txt
head -c 100000 clean.dat >cut.dat
expect "cut archive" 1 '*' "film: " "$film" check cut.dat

# The scene's files ride along from CONTENT_DIR/scene; the check loads the scene with zcb.
cp -r "$content" withscene && mkdir -p withscene/scene
"$zcb_sample" withscene/scene/farmi.zcb || exit 1
printf '0 5000 Camera01 0\n' >withscene/scene/farmi.scr
expect "build with a scene" 0 "" '' "$film" build withscene -o scene.dat --cache fresh-cache --quiet
expect "check with a scene" 0 '*' '' "$film" check scene.dat
grep -qx "farmi.zcb: loads" stdout.txt || { echo "FAIL: the scene was not loaded"; cat stdout.txt; failures=$((failures + 1)); }
head -c 200 withscene/scene/farmi.zcb >cut.zcb && mv cut.zcb withscene/scene/farmi.zcb
expect "build with a cut scene" 0 "" '' "$film" build withscene -o cut-scene.dat --cache fresh-cache --quiet
expect "check with a cut scene" 1 '*' "^film: farmi.zcb: does not load \(zcb validate fails\)$" "$film" check cut-scene.dat
rm withscene/scene/farmi.scr
expect "build with half a scene" 0 "" '' "$film" build withscene -o half-scene.dat --cache fresh-cache --quiet
expect "check with half a scene" 1 '*' "^film: farmi.scr: missing while the other scene file is there$" \
  "$film" check half-scene.dat

# Content the film cannot use: the texts are checked before anything slow happens.
cp -r "$content" bad && printf 'Caf\xc3\xa9 au lait\n' >>bad/credits.txt
expect "character outside the font" 1 "" "^film: credits.txt:35: character U\+00E9 is not in the font" \
  "$film" build bad -o bad.dat --cache fresh-cache --quiet
[ ! -e bad.dat ] || { echo "FAIL: a failed build left bad.dat"; failures=$((failures + 1)); }
cp "$content/credits.txt" bad/credits.txt && sed -i '1,2d' bad/subtitles.txt
expect "one subtitle short" 1 "" "^film: subtitles.txt: 37 entries; the film has 38$" \
  "$film" build bad -o bad.dat --cache fresh-cache --quiet
cp "$content/subtitles.txt" bad/subtitles.txt && sed -i 's/^Nightjar$/A greeting that runs on much too far for the screen to hold it/' bad/greetings.txt
expect "line too wide" 1 "" "greetings.txt:[0-9]+: \"A greeting that runs on much too far for the screen to hold it\" is [0-9]+ pixels wide; at most 510 fit" \
  "$film" build bad -o bad.dat --cache fresh-cache --quiet
cp "$content/greetings.txt" bad/greetings.txt
sed -i 's/^Sleep\.$/Sleep well, little cat./' bad/subtitles.txt
expect "line too long to speak in its slot" 1 "" "^film: subtitles.txt entry 37 \(\"Sleep well, little cat.\"\): takes [0-9.]+ s at 1.30 times the voice's rate; its slot leaves 0.58 s$" \
  "$film" build bad -o bad.dat --cache fresh-cache --quiet

[ "$failures" -eq 0 ] || exit 1
echo "film tool: all cases pass"
