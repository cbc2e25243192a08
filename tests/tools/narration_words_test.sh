#!/usr/bin/env bash
# How intelligible the narration is, measured rather than assumed: every line as the voice
# speaks it goes through Debian's speech recogniser (pocketsphinx, US English), and the words
# it gets back are counted against the subtitle (in order, as the longest common run of
# words). Prints the share per line; fails when a line loses more than two thirds of its words
# or the whole narration less than 70 %. The recogniser is a stand-in for a listener: it hears
# clean synthetic speech less well than a person does, so the bar is a floor, not a goal.
set -u
film=$1
content=$2
cache=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$film" speak "$content" "$work" --cache "$cache" >"$work/rates.txt" || exit 1
ls "$work"/line-*.wav | sed 's/\.wav$//' >"$work/lines.ctl"
pocketsphinx_batch -adcin yes -cepdir / -cepext .wav -ctl "$work/lines.ctl" -hyp "$work/heard.txt" \
  -remove_silence no -logfn /dev/null >/dev/null 2>&1 || { echo "pocketsphinx_batch failed"; exit 1; }
for f in "$work"/line-*.txt; do cat "$f"; done >"$work/said.txt"
awk '
  function words(s, out) {
    s = tolower(s); gsub(/good night/, "goodnight", s); gsub(/[^a-z0-9 ]/, " ", s)
    return split(s, out, " ")
  }
  FNR == NR { said[FNR] = $0; n = FNR; next }
  { h = $0; sub(/ \([^()]*\)$/, "", h); heard[FNR] = h }
  END {
    worst = 1; total = 0; got = 0
    for (i = 1; i <= n; i++) {
      a = words(said[i], S); b = words(heard[i], H)
      for (x = 0; x <= a; x++) for (y = 0; y <= b; y++) L[x, y] = 0
      for (x = 1; x <= a; x++) for (y = 1; y <= b; y++)
        L[x, y] = S[x] == H[y] ? L[x - 1, y - 1] + 1 : (L[x - 1, y] > L[x, y - 1] ? L[x - 1, y] : L[x, y - 1])
      share = a ? L[a, b] / a : 1
      if (share < worst) worst = share
      total += a; got += L[a, b]
      printf "%2d  %2d/%2d  %3.0f%%  %s  |  heard: %s\n", i, L[a, b], a, 100 * share, said[i], heard[i]
    }
    printf "all lines: %d/%d words, %.0f%%; the worst line %.0f%%\n", got, total, 100 * got / total, 100 * worst
    exit !(worst > 1 / 3 && got >= 0.7 * total)
  }' "$work/said.txt" "$work/heard.txt"
