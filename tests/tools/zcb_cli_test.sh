#!/usr/bin/env bash
# Drives the zcb tool as a user would, on the sample scene of the scene tests: validation from
# disk and from an archive, the JSON dump with and without a time and vertices, load failures
# (status 1, "Error loading file" and the reason on stderr) and bad usage.
set -u
zcb=$1
sample=$2
qpk=$3
. "$(dirname "$0")/cli_expect.sh"

"$sample" scene.zcb || exit 1
expect "validate from disk" 0 "ok" '' "$zcb" validate scene.zcb
"$qpk" create data.qpk scene.zcb >/dev/null || exit 1
expect "validate from an archive" 0 "ok" '' "$zcb" validate scene.zcb --archive data.qpk
expect "missing file" 1 "" "^Error loading file nope.zcb:$" "$zcb" validate nope.zcb
expect "missing file, its reason" 1 "" "^File nope.zcb not found from disk$" "$zcb" validate nope.zcb
expect "missing entry" 1 "" "^File other.zcb not found from QPK$" "$zcb" validate other.zcb --archive data.qpk
expect "missing archive" 1 "" "cannot open the archive none.qpk" "$zcb" validate scene.zcb --archive none.qpk
head -c 200 scene.zcb >cut.zcb
expect "cut file" 1 "" "runs past the end of the file" "$zcb" validate cut.zcb

# The dump is one line of JSON; these pieces show each list and the fields that need the whole
# load: links, material flags, the shadow group, the texture's alpha merged into opacity.
has() {  # has NAME PIECE FILE
  grep -qF -- "$2" "$3" || { echo "FAIL: $1: missing $2"; failures=$((failures + 1)); }
}
expect "dump" 0 '*' '' "$zcb" dump scene.zcb
cp stdout.txt dump.json
[ "$(wc -l <dump.json)" -eq 1 ] || { echo "FAIL: dump is not one line"; failures=$((failures + 1)); }
has "head" '{"firstFrame":0,"lastFrame":100,"frameRate":25,"ambientColor":[0.100000001,0.200000003,0.300000012,1],"renderables":[' dump.json
has "box" '{"kind":"mesh","name":"Box","id":1,"parentId":0,"targetId":0,"boneIndex":0,"localMatrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,5,1],"boundCenter":[0.5,0.5,0],"boundRadius":1.5,"castsShadow":true,"transparent":true,"materialTransparent":true,"skinned":false,"singleBoneSkin":false,"morphed":true,"envMapped":false,"vertexCount":6,"faceCount":2,"groups":[[1,2]],"shadowTriangles":2}' dump.json
has "bone" '{"kind":"dummy","name":"Bone1","id":3,"parentId":2,"targetId":50,"boneIndex":1,' dump.json
has "skin" '"name":"Skin","id":5,"parentId":0,"targetId":50,' dump.json
has "skin flags" '"skinned":true,"singleBoneSkin":false,"morphed":false,"envMapped":false,"vertexCount":3,"faceCount":1,"groups":[[1,1]],"shadowTriangles":0}' dump.json
has "mirror" '{"kind":"mirror","name":"Mirror01","id":40,' dump.json
has "mirror bound" '"boundRadius":2.5,"castsShadow":false' dump.json
has "sky box" '"skyBox":{"kind":"mesh","name":"SkyBox","id":6,' dump.json
has "camera" '"cameras":[{"name":"Camera01","id":20,"fieldOfView":1.04719758,"nearPlane":1,"farPlane":1000,"nearEnvRange":10,"farEnvRange":200,"depthOfField":true,"fogEnabled":true,"fogColor":[1,0.501960814,0,0.501960814]}]' dump.json
has "light" '"lights":[{"name":"Omni01","id":30,"type":"point","diffuse":[1.5,1.3499999,1.20000005,1],"ambient":[0.450000018,0.405000001,0.360000014,1],"specular":[1,1,1,1],"range":500,"theta":0,"phi":0,"falloff":1,"attenuation0":1,"intensity":1.5,"shadowing":true,"hasFlare":true}]' dump.json
has "material" '{"name":"Ground","id":1,"diffuseTextureId":1,"opacityTextureId":0,"detailTextureId":0,"sphereTextureId":0,"diffuse":[0.800000012,0.699999988,0.600000024,1],"ambient":[0,0,0,1],"specular":[0.5,0.5,0.5,1],"emissive":[0,0,0,1],"power":8,"opacity":0.99000001,"reflectivity":0,"envMapped":false,"hasShells":false,"shellCount":0,"shellLength":0,"blendMode":2,"uvTiling":[2,1],"uvOffset":[0,0],"uvRotation":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}' dump.json
has "texture" '"textures":[{"name":"checker","id":1,"width":2,"height":2,"hasAlpha":true}]' dump.json
has "particles" '"particleSystems":[{"materialName":"Flare","capacity":32,"startFrame":0,"endFrame":80}]}' dump.json
if grep -qF '"worldMatrix"' dump.json || grep -qF '"vertices"' dump.json; then
  echo "FAIL: untimed dump carries world matrices or vertices"; failures=$((failures + 1))
fi

# At frame 137.5 (wrapped to 37.5): the visibility track between 0.5 and 0, the morph a
# quarter of the way to its second row, the skeleton's weighted vertex between its bones, the
# helper following its parent, and the texture transform baked into the coordinates.
expect "timed dump" 0 '*' '' "$zcb" dump scene.zcb --time 137.5 --vertices
cp stdout.txt timed.json
has "box at 37.5" '"vertices":[[0,0,0.75,0,0,1,0,1],[1,0,0.75,0,0,1,2,1],[0,1,0.75,0,0,1,0,0],[1,0,0.75,0,0,1,2,1],[0,1,0.75,0,0,1,0,0],[1,1,0.75,0,0,1,2,0]],"shadowIndices":[1,2,3,3,2,4],"worldMatrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,5,1],"visibility":0.25}' timed.json
has "bone at 37.5" '"worldMatrix":[1,0,0,0,0,1,0,0,0,0,1,0,1,3,0,1],"visibility":1}' timed.json
has "skin at 37.5" '"vertices":[[0,1.5,0,0,0,1,0,1],[1,2.25,0,0,0,1,0,1],[1,4,0,0,0,1,0,1]],"shadowIndices":[]' timed.json
has "helper at 37.5" '"name":"Smoke","id":60,"parentId":1,' timed.json
has "helper world" '"worldMatrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,1,5,1],"visibility":1}' timed.json
has "light at 37.5" '"diffuse":[1,0,0,1],' timed.json

expect "help" 0 '*' '' "$zcb" --help
has "help text" 'usage: zcb validate FILE [--archive ARCHIVE]' stdout.txt
expect "no command" 1 "" "missing command" "$zcb"
expect "unknown command" 1 "" 'unknown command "show"' "$zcb" show scene.zcb
expect "no file" 1 "" "missing FILE" "$zcb" dump
expect "two files" 1 "" "more than one FILE" "$zcb" validate a.zcb b.zcb
expect "time without value" 1 "" "--time needs a value" "$zcb" dump scene.zcb --time
expect "time not a number" 1 "" '--time needs a number of frames, not "soon"' "$zcb" dump scene.zcb --time soon
expect "dump option on validate" 1 "" "unknown option --vertices for validate" "$zcb" validate scene.zcb --vertices

# One frame of the sample scene as a picture; the pixels themselves are the render tests' part.
expect "render" 0 "" '' "$zcb" render scene.zcb --time 10 --size 160x120 --out frame.png
[ "$(head -c 8 frame.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  { echo "FAIL: render wrote no PNG"; failures=$((failures + 1)); }
expect "render from an archive" 0 "" '' "$zcb" render scene.zcb --archive data.qpk --time 0 --camera Camera01 --out a.png
expect "render without time" 1 "" "render needs --time T" "$zcb" render scene.zcb --out x.png
expect "render without picture" 1 "" "render needs --out PICTURE.png" "$zcb" render scene.zcb --time 1
expect "render, no such camera" 1 "" 'no camera named "Nobody" \(the scene has: Camera01\)' \
  "$zcb" render scene.zcb --time 1 --camera Nobody --out x.png
expect "render, bad size" 1 "" '--size needs WIDTHxHEIGHT' "$zcb" render scene.zcb --time 1 --size 0x10 --out x.png
expect "render, unwritable picture" 1 "" "cannot write nowhere/x.png" "$zcb" render scene.zcb --time 1 --out nowhere/x.png
[ ! -e x.png ] || { echo "FAIL: a failed render left a picture"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "zcb: all checks passed"
