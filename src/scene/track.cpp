#include "scene/track.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

// Frames per sample, a whole number rounded up so that count samples always reach the end.
// A file's frame range may span all of int32, more frames a sample than an int holds; no film is
// long enough to tell such steps apart, so they stop at the largest that fits.
int32_t StepFor(float start, float end, int32_t count) {
    constexpr float kLargestStep = 2147483520.0f;  // the largest float below 2^31
    const float step = std::ceil((end - start) / static_cast<float>(count));
    return step >= 1.0f ? static_cast<int32_t>(std::min(step, kLargestStep)) : 1;
}

}  // namespace

Track::Track(float start, float end, int32_t count)
    : start_(start), end_(end), count_(std::max(count, 1)), step_(StepFor(start, end, count_)) {}

int32_t Track::SampleIndex(float time) const {
    // `start` is not subtracted, here or in Lookup: the files were written against raw frame
    // numbers divided by the step.
    const float f = time / static_cast<float>(step_);
    const float last = static_cast<float>(count_ - 1);
    if (!(f > 0.0f)) return 0;
    if (f > last) return count_ - 1;
    return static_cast<int32_t>(f);
}

TrackLookup Track::Lookup(float time, int32_t holdIndex) const {
    const float f = time / static_cast<float>(step_);
    if (!(f > 0.0f)) return {};
    // A track of one or two samples has its hold at or before sample 0.
    if (f >= static_cast<float>(holdIndex)) {
        const int32_t i = std::max(holdIndex, 0);
        return {i, i, 0.0f};
    }
    const float lower = std::floor(f);
    const auto i0 = static_cast<int32_t>(lower);
    const auto i1 = static_cast<int32_t>(std::ceil(f));
    return {i0, i1, f - lower};
}

TransformTrack::TransformTrack(float start, float end, int32_t count)
    : Track(start, end, count), samples_(static_cast<size_t>(count_)) {}

void TransformTrack::SetSample(float time, const TransformSample& value) {
    samples_[static_cast<size_t>(SampleIndex(time))] = value;
}

void TransformTrack::Evaluate(float time, TransformSample& out) const {
    const TrackLookup at = Lookup(time, count_ - 2);
    const TransformSample& a = samples_[static_cast<size_t>(at.i0)];
    if (at.i0 == at.i1) {
        out = a;
        return;
    }
    const TransformSample& b = samples_[static_cast<size_t>(at.i1)];
    out.position = Lerp(a.position, b.position, at.weight);
    out.rotation = QuaternionSlerp(a.rotation, b.rotation, at.weight);
    out.scale = Lerp(a.scale, b.scale, at.weight);
}

FloatTrack::FloatTrack(float start, float end, int32_t count)
    : Track(start, end, count), samples_(static_cast<size_t>(count_), 0.0f) {}

void FloatTrack::SetSample(float time, float value) { samples_[static_cast<size_t>(SampleIndex(time))] = value; }

void FloatTrack::Evaluate(float time, float& out) const {
    const TrackLookup at = Lookup(time, count_ - 2);
    const float a = samples_[static_cast<size_t>(at.i0)];
    const float b = samples_[static_cast<size_t>(at.i1)];
    out = at.i0 == at.i1 ? a : a + (b - a) * at.weight;
}

VectorTrack::VectorTrack(int32_t components, float start, float end, int32_t count)
    : Track(start, end, count),
      components_(std::max(components, 0)),
      samples_(static_cast<size_t>(count_) * static_cast<size_t>(components_), 0.0f) {}

void VectorTrack::SetSample(float time, const float* value) {
    const auto row = static_cast<size_t>(SampleIndex(time)) * static_cast<size_t>(components_);
    std::copy_n(value, components_, samples_.begin() + static_cast<ptrdiff_t>(row));
}

void VectorTrack::Evaluate(float time, float* out) const {
    const TrackLookup at = Lookup(time, count_ - 2);
    const float* a = samples_.data() + static_cast<size_t>(at.i0) * static_cast<size_t>(components_);
    const float* b = samples_.data() + static_cast<size_t>(at.i1) * static_cast<size_t>(components_);
    for (int32_t c = 0; c < components_; ++c) out[c] = at.i0 == at.i1 ? a[c] : a[c] + (b[c] - a[c]) * at.weight;
}

MorphTrack::MorphTrack(float start, float end, int32_t count, int32_t vertexCount)
    : Track(start, end, count),
      vertexCount_(std::max(vertexCount, 0)),
      samples_(static_cast<size_t>(count_) * static_cast<size_t>(vertexCount_)),
      scratch_(static_cast<size_t>(vertexCount_)) {}

void MorphTrack::SetSample(float time, const Vector3* positions) {
    const auto row = static_cast<size_t>(SampleIndex(time)) * static_cast<size_t>(vertexCount_);
    std::copy_n(positions, vertexCount_, samples_.begin() + static_cast<ptrdiff_t>(row));
}

const Vector3* MorphTrack::Evaluate(float time) {
    // Morphs hold at the last row where the other kinds hold one before it; the scene files
    // were authored against both ends as they are.
    const TrackLookup at = Lookup(time, count_ - 1);
    if (at.i0 == at.i1) return Row(at.i0);
    const Vector3* a = Row(at.i0);
    const Vector3* b = Row(at.i1);
    for (int32_t v = 0; v < vertexCount_; ++v) scratch_[static_cast<size_t>(v)] = Lerp(a[v], b[v], at.weight);
    return scratch_.data();
}

}  // namespace ombrel
