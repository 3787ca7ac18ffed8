// Mesh loader on hostile-sized blobs: a chain of a million limbs listed child first (the limb order is
// linear in the limbs), and a blob whose default-pose bounds would transform more than 2^26 vertices
// (refused before the bounds pass). Also one ordinary draw for scale.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "overlays/host_mesh.h"
#include "overlays/host_mesh_builder.h"

namespace {

const float kZero[3] = {0, 0, 0};

HostMeshVertex vertex(float x, float y, float z)
{
    HostMeshVertex v = {};
    v.x = x;
    v.y = y;
    v.z = z;
    v.normal[2] = -127;
    v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
    return v;
}

// One material and one display list of `triangles` triangles, then the limbs the caller adds.
HostMeshBuilder *base_builder(uint32_t triangles)
{
    HostMeshBuilder *b = host_mesh_builder_create();
    host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    host_mesh_builder_begin_display_list(b, "body");
    for (uint32_t t = 0; t < triangles; t++) {
        const HostMeshVertex v0 = vertex(float(t % 64), 0, 2), v1 = vertex(float(t % 64) + 1, 0, 2),
                             v2 = vertex(float(t % 64), 1, 2);
        host_mesh_builder_add_triangle(b, 0, &v0, &v1, &v2);
    }
    return b;
}

std::vector<uint8_t> finish(HostMeshBuilder *b)
{
    uint8_t *data = nullptr;
    uint64_t size = 0;
    std::vector<uint8_t> blob;
    if (host_mesh_builder_finish(b, &data, &size, nullptr))
        blob.assign(data, data + size);
    std::free(data);
    host_mesh_builder_destroy(b);
    return blob;
}

// Limb i hangs from limb i + 1; the last is the root: every limb comes before its parent.
const std::vector<uint8_t> &million_limb_chain()
{
    static const std::vector<uint8_t> blob = [] {
        HostMeshBuilder *b = base_builder(1);
        const uint32_t n = 1000000;
        for (uint32_t i = 0; i < n; i++)
            host_mesh_builder_add_limb(b, i + 1 < n ? int32_t(i + 1) : -1, i == 0 ? 0 : -1, kZero, kZero);
        return finish(b);
    }();
    return blob;
}

// 342 limbs showing one list of 65,536 triangles: 67,239,936 vertices for the bounds, above 2^26.
const std::vector<uint8_t> &too_complex()
{
    static const std::vector<uint8_t> blob = [] {
        HostMeshBuilder *b = base_builder(65536);
        for (uint32_t i = 0; i < 342; i++)
            host_mesh_builder_add_limb(b, i == 0 ? -1 : 0, 0, kZero, kZero);
        return finish(b);
    }();
    return blob;
}

void BM_LoadMillionLimbChain(benchmark::State &state)
{
    const std::vector<uint8_t> &blob = million_limb_chain();
    for (auto _ : state) {
        HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
        if (!mesh) {
            state.SkipWithError("the chain did not load");
            break;
        }
        host_mesh_free(mesh);
    }
    state.counters["limbs/s"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadMillionLimbChain)->Unit(benchmark::kMillisecond);

void BM_RefuseTooComplex(benchmark::State &state)
{
    const std::vector<uint8_t> &blob = too_complex();
    for (auto _ : state) {
        const char *message = nullptr;
        HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), &message);
        if (mesh) {
            host_mesh_free(mesh);
            state.SkipWithError("the over-complex blob loaded");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blob.size()));
}
BENCHMARK(BM_RefuseTooComplex)->Unit(benchmark::kMillisecond);

void project(void *, float x, float y, float, float *sx, float *sy)
{
    *sx = x * 4.0f;
    *sy = y * 4.0f + 100.0f;
}

// 4,096 small triangles on a 256 x 224 target with 2 x 2 samples.
void BM_Draw4096Triangles(benchmark::State &state)
{
    static const std::vector<uint8_t> blob = [] {
        HostMeshBuilder *b = base_builder(4096);
        host_mesh_builder_add_limb(b, -1, 0, kZero, kZero);
        return finish(b);
    }();
    HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
    std::vector<uint32_t> target(256 * 224);
    HostMeshDrawParams params;
    host_mesh_draw_params_init(&params);
    params.mesh = mesh;
    params.project = project;
    params.target = target.data();
    params.pitch = 256 * 4;
    params.width = 256;
    params.height = 224;
    params.supersample = 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(host_mesh_draw(&params));
    state.counters["triangles/s"] = benchmark::Counter(4096, benchmark::Counter::kIsIterationInvariantRate);
    host_mesh_free(mesh);
}
BENCHMARK(BM_Draw4096Triangles)->Unit(benchmark::kMillisecond);

} // namespace
