#include "shell/camera_timeline.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "archive/assets.h"
#include "archive/qpk_archive.h"
#include "scene/camera.h"
#include "scene/scene.h"

namespace ombrel {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\n'; }

// The next token of the script: a run of characters other than space and line feed.
struct Tokens {
    const char* p;
    const char* end;
    std::string Next() {
        while (p < end && IsSeparator(*p)) ++p;
        const char* start = p;
        while (p < end && !IsSeparator(*p)) ++p;
        return std::string(start, size_t(p - start));
    }
};

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ParseAtof(const char* text, size_t length) {
    // Only a plain decimal number is taken, so "inf", "nan" and hexadecimal forms read as 0 (or
    // as the digits before them), as the film's scripts were written for.
    size_t i = 0;
    while (i < length && std::isspace(uint8_t(text[i]))) ++i;
    std::string number;
    if (i < length && (text[i] == '+' || text[i] == '-')) number += text[i++];
    bool digits = false;
    while (i < length && Digit(text[i])) number += text[i++], digits = true;
    if (i < length && text[i] == '.') {
        number += text[i++];
        while (i < length && Digit(text[i])) number += text[i++], digits = true;
    }
    if (!digits) return 0.0;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < length && Digit(text[j])) {
            number.append(text + i, j - i);
            while (j < length && Digit(text[j])) number += text[j++];
        }
    }
    return std::strtod(number.c_str(), nullptr);
}

void CameraTimeline::Load(const QpkArchive* archive) {
    const std::string& sceneName = scene_->fileName;
    const std::string name = sceneName.substr(0, sceneName.size() - std::min<size_t>(3, sceneName.size())) + "scr";
    Buffer text;
    if (archive) {
        text = archive->Fetch(name);
    } else {
        DiskRead status = DiskRead::Ok;
        text = ReadFileFromDisk(name.c_str(), &status);
        if (status != DiskRead::Ok) text = Buffer();
    }
    if (!text) {
        LoadText(nullptr, 0);
        return;
    }
    LoadText(reinterpret_cast<const char*>(text.data()), text.size());
}

void CameraTimeline::LoadText(const char* text, size_t size) {
    cuts_.clear();
    if (!text) {
        // No script: the whole animation through the first camera, if there is one.
        if (scene_->cameras.empty()) return;
        const float end = float(scene_->lastFrame * 1000u) / float(scene_->frameRate);
        cuts_.push_back({0.0f, end, 0.0f, scene_->cameras.front().get()});
        return;
    }
    Tokens tokens{text, text + size};
    for (;;) {
        const std::string start = tokens.Next();
        if (start.empty()) break;
        const std::string end = tokens.Next(), offset = tokens.Next(), camera = tokens.Next();
        Camera* found = scene_->FindCameraByName(camera);
        // A cut through a camera the scene does not have would have nothing to look through.
        if (!found) continue;
        cuts_.push_back({float(ParseAtof(start.data(), start.size())), float(ParseAtof(end.data(), end.size())),
                         float(ParseAtof(offset.data(), offset.size())), found});
    }
    std::stable_sort(cuts_.begin(), cuts_.end(),
                     [](const CameraCut& a, const CameraCut& b) { return a.start < b.start; });
}

float CameraTimeline::Update(float demoMs, bool draw) {
    if (smoothedTime_ < 0.01f) smoothedTime_ = demoMs;
    smoothedTime_ = (smoothedTime_ * 3.0f + demoMs) * 0.25f;
    const CameraCut* cut = nullptr;
    for (const CameraCut& c : cuts_)
        if (c.start <= smoothedTime_ && smoothedTime_ < c.end) {
            cut = &c;
            break;
        }
    if (!cut) return 0.0f;
    const float local = smoothedTime_ - cut->start + cut->offset;
    scene_->currentCamera = cut->camera;
    scene_->SetTime(local * float(scene_->frameRate) * 0.001f);
    if (draw) scene_->RenderFrame(scene_->currentCamera->frustum, true);
    return smoothedTime_;
}

}  // namespace ombrel
