// ZCB reading: the object record every mesh, camera, light, shape and helper record opens
// with, 10 000 of them in a row as a large scene's placed objects would be.

#include <benchmark/benchmark.h>

#include <string>

#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel::bench {
namespace {

constexpr int kRecords = 10000;

void BM_ZcbObjectRecords10000(benchmark::State& state) {
    ZcbWriter writer;
    for (int i = 0; i < kRecords; ++i) {
        zcb::ObjectRecord o;
        o.name = "Object" + std::to_string(i);
        o.id = i + 1;
        o.parentId = i;
        o.transform.position = {float(i), 0.0f, 1.0f};
        o.userProperties = "cast=1\r\nreceive=1";
        writer.Object(o);
    }
    const uint8_t* records = writer.bytes().data() + 8;
    const size_t size = writer.size() - 8;
    DummyObject object;
    for (auto _ : state) {
        ZcbReader reader(records, size);
        for (int i = 0; i < kRecords; ++i) ZcbScene::ReadObjectRecord(reader, object);
        benchmark::DoNotOptimize(object.localMatrix);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_ZcbObjectRecords10000);

}  // namespace
}  // namespace ombrel::bench
