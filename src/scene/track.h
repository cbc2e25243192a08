#pragma once
// Uniformly sampled animation tracks over the scene's frame range. There are no keys or
// tangents: a value is read back by linear interpolation between neighbouring samples
// (spherical for rotations) and held at the ends. Tracks are filled once while loading and
// only read afterwards; evaluation never allocates.

#include <cstdint>
#include <vector>

#include "math/vector.h"
#include "scene/transform_sample.h"

namespace ombrel {

// Where a time falls among the samples of a track.
struct TrackLookup {
    int32_t i0 = 0;
    int32_t i1 = 0;
    float weight = 0.0f;  // 0 exactly when i0 = i1
};

// The frame range and sample spacing every kind shares. The kinds differ in their sample type
// and so in their Evaluate signature; the virtual destructor lets an owner hold any of them.
class Track {
public:
    Track(float start, float end, int32_t count);
    virtual ~Track() = default;
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    float start() const { return start_; }
    float end() const { return end_; }
    int32_t count() const { return count_; }
    int32_t step() const { return step_; }

    // The sample SetSample writes for `time`.
    int32_t SampleIndex(float time) const;
    // Which samples Evaluate mixes at `time`; `holdIndex` is the last one it ever returns.
    TrackLookup Lookup(float time, int32_t holdIndex) const;

protected:
    float start_;
    float end_;
    int32_t count_;  // at least 1, so an empty track still evaluates to its default sample
    int32_t step_;   // at least 1, so a zero-length range cannot divide by zero
};

class TransformTrack final : public Track {
public:
    TransformTrack(float start, float end, int32_t count);
    void SetSample(float time, const TransformSample& value);
    void Evaluate(float time, TransformSample& out) const;
    const TransformSample& sample(int32_t i) const { return samples_[static_cast<size_t>(i)]; }

private:
    std::vector<TransformSample> samples_;
};

class FloatTrack final : public Track {
public:
    FloatTrack(float start, float end, int32_t count);
    void SetSample(float time, float value);
    void Evaluate(float time, float& out) const;

private:
    std::vector<float> samples_;
};

// `components` floats per sample (3 for a light's colour).
class VectorTrack final : public Track {
public:
    VectorTrack(int32_t components, float start, float end, int32_t count);
    int32_t components() const { return components_; }
    // Reads and writes `components` floats.
    void SetSample(float time, const float* value);
    void Evaluate(float time, float* out) const;

private:
    int32_t components_;
    std::vector<float> samples_;  // count rows of `components`
};

// Every vertex position of a mesh per sample. Unlike the other kinds it holds at the last
// sample, not the one before it.
class MorphTrack final : public Track {
public:
    MorphTrack(float start, float end, int32_t count, int32_t vertexCount);
    int32_t vertexCount() const { return vertexCount_; }
    // Reads `vertexCount` positions.
    void SetSample(float time, const Vector3* positions);
    // `vertexCount` positions: a stored row at the ends and on whole samples, otherwise the
    // track's scratch row, which the next call overwrites.
    const Vector3* Evaluate(float time);

private:
    const Vector3* Row(int32_t i) const { return samples_.data() + static_cast<size_t>(i) * vertexCount_; }
    int32_t vertexCount_;
    std::vector<Vector3> samples_;  // count rows of `vertexCount`
    std::vector<Vector3> scratch_;
};

}  // namespace ombrel
