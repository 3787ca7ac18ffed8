// SuperFX services on top of the core: the PC hook table, replays of a job on a copy of the chip, and
// the two enhancement modes that re-run a job once it has stopped: mode 1 re-renders its picture with
// extra columns on each side into off-screen planes (widescreen), mode 2 runs a prepared shadow copy for
// presentation. Nothing in this program selects a mode or installs a hook; a front end may.
// Copies of the record never own the live record's buffers: a copy is made passive (no hooks, shadow,
// planes or snapshots) and only the re-render's working copy borrows planes 0 and 1 to draw into.
// Threading: emulation thread only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "chips/superfx.h"
#include "chips/superfx_internal.h"

namespace {

// Used as the table's size when it first grows; later growth doubles it.
const uint32_t kFirstHookCapacity = 8;
// The table may hold at most this many hooks, because hook_count and hook_capacity are uint16_t.
const uint32_t kMaxHooks = 0xFFFF;

// Arming and re-rendering both need all four planes and both launch snapshots; one missing buffer
// disables widescreen for that job.
bool widescreen_buffers_present(const SuperFx *g)
{
    return g->wide_plane[0] && g->wide_plane[1] && g->wide_plane[2] && g->wide_plane[3] && g->job_snapshot &&
           g->ram_snapshot;
}

// Each pointer is nulled after it is freed, so a later allocate_widescreen_buffers call rebuilds
// the whole set instead of keeping freed memory.
void release_widescreen_buffers(SuperFx *g)
{
    for (uint8_t *&plane : g->wide_plane) {
        std::free(plane);
        plane = nullptr;
    }
    std::free(g->job_snapshot);
    g->job_snapshot = nullptr;
    std::free(g->ram_snapshot);
    g->ram_snapshot = nullptr;
}

// Each buffer once; the planes start cleared. False when any is missing afterwards.
bool allocate_widescreen_buffers(SuperFx *g)
{
    // Only missing buffers are allocated, so a repeated superfx_set_widescreen keeps the existing
    // planes and their contents.
    for (uint8_t *&plane : g->wide_plane) {
        if (!plane)
            plane = static_cast<uint8_t *>(std::calloc(1, kSuperFxPlaneSize));
    }
    if (!g->job_snapshot)
        g->job_snapshot = static_cast<SuperFx *>(std::calloc(1, sizeof(SuperFx)));
    if (!g->ram_snapshot)
        g->ram_snapshot = static_cast<uint8_t *>(std::malloc(g->ram_size ? g->ram_size : 1));
    // On false the caller releases every buffer, including the ones that were allocated here.
    return widescreen_buffers_present(g);
}

bool word_in_ram(const SuperFx *g, uint16_t address)
{
    // Both bytes must lie inside RAM. For example, with ram_size $10000, address $FFFF gives
    // $10000 < $10000, which is false and rejects it. The cast to 32 bits keeps address + 1 from
    // wrapping.
    return (uint32_t)address + 1 < g->ram_size;
}

uint16_t ram_word(const uint8_t *ram, uint16_t address)
{
    // Words are little-endian: low byte at address, high byte at address + 1.
    return (uint16_t)(ram[address] | ram[address + 1] << 8);
}

void put_ram_word(uint8_t *ram, uint16_t address, uint16_t value)
{
    ram[address] = (uint8_t)value;
    ram[address + 1] = (uint8_t)(value >> 8);
}

// Mode 1 at launch: read the job's left column and column count, and keep a copy of the record and RAM
// for the re-render when the wider row fits the planes.
void arm_widescreen(SuperFx *g)
{
    // Only a launch at the configured bank and R15 arms, and only while widescreen is on and every
    // buffer exists.
    if (g->extra_width == 0 || g->pbr != g->job_bank || g->r[15].value != g->job_address ||
        !widescreen_buffers_present(g))
        return;
    // Words outside the RAM cannot be read: such a job is not re-rendered.
    if (!word_in_ram(g, g->left_word_address) || !word_in_ram(g, g->count_word_address))
        return;
    // The two words are read from live RAM at launch, before the job can change them.
    g->left_value = ram_word(g->ram, g->left_word_address);
    g->count_value = ram_word(g->ram, g->count_word_address);
    // The row holds W extra columns on each side plus columns 0..C. For example, W = 32 and C =
    // 223 give 64 + 223 + 1 = 288, which fits the 800-byte plane width.
    uint32_t stride = 2u * g->extra_width + g->count_value + 1;
    // A too-wide row, or a count below the left value, leaves the job unarmed and earlier stride
    // and snapshots untouched.
    if (stride > kSuperFxPlaneWidth || g->count_value < g->left_value)
        return;
    g->stride = (uint16_t)stride;
    // The snapshot gets a null RAM pointer; the re-render gives it a private RAM copy later.
    superfx_copy_passive(g->job_snapshot, g, nullptr);
    std::memcpy(g->ram_snapshot, g->ram, g->ram_size);
    // superfx_enhance_on_stop consumes this flag and turns it into render_pending.
    g->armed = 1;
}

// Mode 2 at launch: the shadow becomes a copy of the job over its own RAM image.
void prepare_shadow(SuperFx *g)
{
    SuperFxReplayShadow *s = g->shadow;
    // A shadow without a prepare callback, or a launch at another bank or address, leaves the
    // shadow as it was.
    if (!s || !s->prepare || g->pbr != s->job_bank || g->r[15].value != s->job_address)
        return;
    superfx_copy_passive(&s->record, g, s->ram);
    // The shadow's RAM image is refreshed from live RAM only when the cartridge has RAM.
    if (g->ram_size)
        std::memcpy(s->ram, g->ram, g->ram_size);
    // The shadow is replayed only when prepare returns non-zero. Clearing pending drops any replay
    // not yet run from an earlier launch.
    s->valid = s->prepare(s->user, g, s->ram);
    s->pending = 0;
}

// Runs the job again from its launch snapshot over a private copy of the launch RAM, with the left word
// moved W columns left and the count word 2W columns wider, drawing into planes 0 and 1. Plane 0 starts
// as the picture the RAM held at launch, placed W columns in.
bool render_widescreen_frame(SuperFx *g)
{
    if (!widescreen_buffers_present(g))
        return false;
    // The launch RAM snapshot is never written, so a later re-render could start from the same
    // image.
    uint8_t *ram = static_cast<uint8_t *>(std::malloc(g->ram_size ? g->ram_size : 1));
    SuperFx *work = static_cast<SuperFx *>(std::malloc(sizeof(SuperFx)));
    if (!ram || !work) {
        std::free(ram);
        std::free(work);
        return false;
    }
    std::memcpy(ram, g->ram_snapshot, g->ram_size);
    // The working copy runs from the launch record over the private RAM and owns none of the live
    // record's buffers.
    superfx_copy_passive(work, g->job_snapshot, ram);
    // Cleared words are zeroed only in the private RAM; live RAM and the snapshot keep their
    // values.
    for (uint32_t k = 0; k < g->cleared_word_count; k++) {
        if (word_in_ram(g, g->cleared_words[k]))
            put_ram_word(ram, g->cleared_words[k], 0);
    }
    // Pixel-cache contents are flushed into the private RAM before the picture is read back from
    // it.
    superfx_flush_pixel_caches(work);

    const uint16_t w = g->extra_width;
    const uint16_t c = g->count_value;
    for (uint32_t y = 0; y < g->height; y++) {
        // Row y starts at y * stride + W. For example, with stride 288 and W 32, row 1 fills bytes
        // 320 onward, leaving W columns free on the left.
        uint8_t *row = g->wide_plane[0] + (size_t)y * g->stride + w;
        for (uint32_t x = 0; x <= c; x++)
            row[x] = superfx_peek_pixel(work, (uint8_t)x, (uint8_t)y);
    }
    // The left word becomes left_value + W and the count word C + 2W. For example, left 0, C 223
    // and W 32 give 32 and 287.
    put_ram_word(ram, g->left_word_address, (uint16_t)(g->left_value + w));
    put_ram_word(ram, g->count_word_address, (uint16_t)(c + 2 * w));

    // With engaged set, the copy plots into the borrowed planes instead of RAM, at this stride and
    // height.
    work->engaged = 1;
    work->stride = g->stride;
    work->height = g->height;
    work->extra_width = w;
    // Only planes 0 and 1 are lent. Freeing `work` below releases the record alone, not the planes
    // it points to.
    work->wide_plane[0] = g->wide_plane[0];
    work->wide_plane[1] = g->wide_plane[1];
    bool stopped = superfx_run_until_stopped(work, kSuperFxReplayStepBound);
    std::free(work);
    std::free(ram);
    // A job that exceeds the step bound yields no fresh frame; the caller stores false in
    // frame_fresh.
    if (!stopped)
        std::fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
    return stopped;
}

void run_pending_render(SuperFx *g)
{
    // The flag is cleared before rendering, so a failed render is not retried on later steps.
    g->render_pending = 0;
    // Both draw planes are cleared, so the coverage plane marks only pixels plotted by this
    // render.
    if (g->wide_plane[0])
        std::memset(g->wide_plane[0], 0, kSuperFxPlaneSize);
    if (g->wide_plane[1])
        std::memset(g->wide_plane[1], 0, kSuperFxPlaneSize);
    g->frame_fresh = render_widescreen_frame(g) ? 1 : 0;
}

void run_pending_shadow(SuperFxReplayShadow *s)
{
    s->pending = 0;
    // The done callback receives null when the shadow did not stop within its bound.
    bool finished = superfx_run_until_stopped(&s->record, kSuperFxReplayStepBound);
    if (s->done)
        s->done(s->user, finished ? &s->record : nullptr);
}

bool replay_into(SuperFx *g, uint8_t *ram_image, SuperFx *target, const SuperFxPcHook *hooks, uint32_t count)
{
    // Refusing the live RAM or the live record as target keeps the replay from writing the running
    // chip's state. Replays work only in mode 2.
    if (!g || !ram_image || !target || g->enhancement_mode != 2 || ram_image == g->ram || target == g)
        return false;
    SuperFxPcHook *copy = nullptr;
    if (count) {
        // The hook array is copied so the caller's array is never modified. Each address is masked
        // to 24 bits, as superfx_set_pc_hook does.
        copy = static_cast<SuperFxPcHook *>(std::malloc(sizeof(SuperFxPcHook) * count));
        if (!copy)
            return false;
        for (uint32_t k = 0; k < count; k++) {
            copy[k] = hooks[k];
            copy[k].address &= 0xFFFFFF;
        }
    }
    superfx_copy_passive(target, g, ram_image);
    // The hook table is installed after the passive copy, because that copy clears hooks.
    target->hooks = copy;
    target->hook_count = (uint16_t)count;
    target->hook_capacity = (uint16_t)count;
    bool stopped = superfx_run_until_stopped(target, kSuperFxReplayStepBound);
    // The table is detached and freed after the run, so the target owns nothing and must not be
    // destroyed.
    target->hooks = nullptr;
    target->hook_count = 0;
    target->hook_capacity = 0;
    std::free(copy);
    return stopped;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Shared with the core

void superfx_copy_passive(SuperFx *copy, const SuperFx *source, uint8_t *ram)
{
    // The whole record is copied, including the save block, trace ring and widescreen geometry.
    // The fields that point at owned buffers are then cleared, so freeing the copy or the source
    // cannot affect the other; the ROM pointer stays shared.
    std::memcpy(copy, source, sizeof(SuperFx));
    // `ram` may be null, as for the launch snapshot.
    copy->ram = ram;
    copy->hooks = nullptr;
    copy->hook_count = 0;
    copy->hook_capacity = 0;
    copy->redirect_pending = 0;
    copy->enhancement_mode = 0;
    for (uint8_t *&plane : copy->wide_plane)
        plane = nullptr;
    copy->job_snapshot = nullptr;
    copy->ram_snapshot = nullptr;
    copy->shadow = nullptr;
    copy->engaged = 0;
    copy->armed = 0;
    copy->render_pending = 0;
}

void superfx_enhance_on_launch(SuperFx *g)
{
    // Only the current mode's launch work runs: arming for mode 1, shadow preparation for mode 2.
    if (g->enhancement_mode == 1)
        arm_widescreen(g);
    else if (g->enhancement_mode == 2)
        prepare_shadow(g);
}

void superfx_enhance_on_stop(SuperFx *g)
{
    // Stopping only marks work as pending; the re-render and the shadow run later, in
    // superfx_enhance_after_step.
    if (g->armed) {
        g->armed = 0;
        g->render_pending = 1;
    }
    // Validity is consumed here, so each successful prepare leads to at most one shadow run.
    if (g->shadow && g->shadow->valid) {
        g->shadow->valid = 0;
        g->shadow->pending = 1;
    }
}

void superfx_enhance_after_step(SuperFx *g)
{
    // A pending re-render runs before a pending shadow.
    if (g->render_pending)
        run_pending_render(g);
    if (g->shadow && g->shadow->pending)
        run_pending_shadow(g->shadow);
}

void superfx_release_enhancements(SuperFx *g)
{
    // The hook table, every widescreen buffer and the shadow with its RAM image are freed, and all
    // pointers are nulled.
    std::free(g->hooks);
    g->hooks = nullptr;
    g->hook_count = 0;
    g->hook_capacity = 0;
    release_widescreen_buffers(g);
    if (g->shadow) {
        std::free(g->shadow->ram);
        std::free(g->shadow);
        g->shadow = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------
// PC hooks

bool superfx_set_pc_hook(SuperFx *g, uint32_t address, SuperFxPcHookFn callback, void *user)
{
    if (!g)
        return false;
    address &= 0xFFFFFF;
    // The search is linear, and each address appears at most once because an existing entry is
    // updated in place.
    for (uint32_t k = 0; k < g->hook_count; k++) {
        if (g->hooks[k].address != address)
            continue;
        if (callback) {
            g->hooks[k].callback = callback;
            g->hooks[k].user = user;
        } else {
            // Removal moves the last entry into the slot, so the order of hooks changes.
            g->hooks[k] = g->hooks[g->hook_count - 1];
            g->hook_count -= 1;
        }
        return true;
    }
    // Removing an address that has no hook still reports success.
    if (!callback)
        return true;
    if (g->hook_count >= kMaxHooks)
        return false;
    if (g->hook_count == g->hook_capacity) {
        // Capacity grows 8, 16, …, 32768, then min(65536, 65535) = 65535.
        uint32_t capacity = g->hook_capacity ? std::min<uint32_t>(g->hook_capacity * 2u, kMaxHooks) : kFirstHookCapacity;
        // If realloc fails, the old table stays valid and unchanged.
        auto *grown = static_cast<SuperFxPcHook *>(std::realloc(g->hooks, sizeof(SuperFxPcHook) * capacity));
        if (!grown)
            return false;
        g->hooks = grown;
        g->hook_capacity = (uint16_t)capacity;
    }
    g->hooks[g->hook_count] = SuperFxPcHook{address, callback, user};
    g->hook_count += 1;
    return true;
}

void superfx_clear_pc_hooks(SuperFx *g)
{
    // The table's memory is kept for reuse; only the count drops.
    if (g)
        g->hook_count = 0;
}

void superfx_hook_redirect(SuperFx *g, uint16_t address)
{
    if (!g)
        return;
    // Only the flag and the address are stored here; a second call before they are used overwrites
    // the first address.
    g->redirect_pending = 1;
    g->redirect_address = address;
}

// ---------------------------------------------------------------------------------------------------
// Enhancement modes

void superfx_set_enhancement_mode(SuperFx *g, uint32_t mode)
{
    if (!g)
        return;
    if (mode > 2)
        mode = 0;
    // Setting the same mode again keeps the shadow, the cleared words, the stride and the frame.
    if (mode == g->enhancement_mode)
        return;
    if (g->shadow)
        g->shadow->valid = 0;
    g->cleared_word_count = 0;
    g->stride = 0;
    g->frame_presented = 0;
    g->enhancement_mode = mode;
}

uint32_t superfx_get_enhancement_mode(const SuperFx *g)
{
    return g ? g->enhancement_mode : 0;
}

void superfx_set_widescreen(SuperFx *g, uint16_t extra_width, uint8_t job_bank, uint16_t job_address,
                            uint16_t left_word_address, uint16_t count_word_address, uint32_t height)
{
    if (!g)
        return;
    // Outside mode 1 only the extra width is reset; the job address, words and buffers stay as
    // they were.
    if (g->enhancement_mode != 1) {
        g->extra_width = 0;
        return;
    }
    extra_width = std::min<uint16_t>(extra_width, kSuperFxMaxExtraWidth);
    // A new non-zero width drops both the presented frame and the fresh one, since their stride no
    // longer matches.
    if (extra_width != 0 && extra_width != g->extra_width) {
        g->frame_presented = 0;
        g->frame_fresh = 0;
    }
    g->job_bank = job_bank;
    g->job_address = job_address;
    g->left_word_address = left_word_address;
    g->count_word_address = count_word_address;
    g->height = (uint8_t)std::min<uint32_t>(height, kSuperFxPlaneHeight);
    g->extra_width = extra_width;
    // Width 0 turns widescreen off and drops pending work and frames but keeps the buffers.
    if (extra_width == 0) {
        g->armed = 0;
        g->render_pending = 0;
        g->engaged = 0;
        g->frame_presented = 0;
        g->frame_fresh = 0;
        return;
    }
    // A partial allocation is undone completely, and widescreen is off.
    if (!allocate_widescreen_buffers(g)) {
        release_widescreen_buffers(g);
        g->extra_width = 0;
    }
}

void superfx_set_widescreen_replay_zero_words(SuperFx *g, const uint16_t *addresses, uint32_t count)
{
    if (!g)
        return;
    // A null array, or any call outside mode 1, empties the list.
    if (g->enhancement_mode != 1 || !addresses) {
        g->cleared_word_count = 0;
        return;
    }
    // A list of more than 8 entries keeps its first 8.
    count = std::min<uint32_t>(count, kSuperFxMaxClearedWords);
    std::memcpy(g->cleared_words, addresses, sizeof(uint16_t) * count);
    g->cleared_word_count = (uint8_t)count;
}

void superfx_latch_widescreen_frame(SuperFx *g)
{
    if (!g || g->enhancement_mode != 1 || !g->frame_fresh)
        return;
    // The fresh planes become the presented pair, and the old pair becomes the draw target;
    // run_pending_render clears it before drawing.
    std::swap(g->wide_plane[0], g->wide_plane[2]);
    std::swap(g->wide_plane[1], g->wide_plane[3]);
    g->frame_presented = 1;
    g->frame_fresh = 0;
}

bool superfx_get_widescreen_frame(const SuperFx *g, const uint8_t **colour, const uint8_t **coverage,
                                  uint16_t *stride, uint8_t *height)
{
    // A presented frame is required; a fresh frame that has not been latched is not returned.
    if (!g || g->enhancement_mode != 1 || !g->frame_presented || !g->wide_plane[2] || !g->wide_plane[3])
        return false;
    if (colour)
        *colour = g->wide_plane[2];
    if (coverage)
        *coverage = g->wide_plane[3];
    if (stride)
        *stride = g->stride;
    if (height)
        *height = g->height;
    return true;
}

bool superfx_set_presentation_replay(SuperFx *g, uint8_t job_bank, uint16_t job_address,
                                     SuperFxReplayPrepareFn prepare, SuperFxReplayDoneFn done, void *user)
{
    if (!g || g->enhancement_mode != 2)
        return false;
    // The shadow and its zeroed RAM image are created once and kept until
    // superfx_release_enhancements.
    if (!g->shadow) {
        auto *s = static_cast<SuperFxReplayShadow *>(std::calloc(1, sizeof(SuperFxReplayShadow)));
        uint8_t *ram = static_cast<uint8_t *>(std::calloc(1, g->ram_size ? g->ram_size : 1));
        if (!s || !ram) {
            std::free(s);
            std::free(ram);
            return false;
        }
        s->ram = ram;
        g->shadow = s;
    }
    SuperFxReplayShadow *s = g->shadow;
    // Any change of job or callbacks drops validity, so a shadow prepared for other settings is
    // never run.
    if (s->job_bank != job_bank || s->job_address != job_address || s->prepare != prepare || s->done != done ||
        s->user != user)
        s->valid = 0;
    s->job_bank = job_bank;
    s->job_address = job_address;
    s->prepare = prepare;
    s->done = done;
    s->user = user;
    return true;
}

bool superfx_replay_snapshot(SuperFx *g, uint8_t *ram_image, SuperFx *target)
{
    return replay_into(g, ram_image, target, nullptr, 0);
}

bool superfx_replay_snapshot_with_hooks(SuperFx *g, uint8_t *ram_image, SuperFx *target, const SuperFxPcHook *hooks,
                                        uint32_t count)
{
    // The hooks are checked before replay_into allocates anything.
    if (count > kMaxHooks || (count && !hooks))
        return false;
    for (uint32_t k = 0; k < count; k++) {
        if (!hooks[k].callback)
            return false;
    }
    return replay_into(g, ram_image, target, hooks, count);
}

// ---------------------------------------------------------------------------------------------------
// Debug-server views

bool superfx_widescreen_info(const SuperFx *g, SuperFxWidescreenInfo *out)
{
    if (!out)
        return false;
    *out = SuperFxWidescreenInfo{};
    if (!g)
        return false;
    out->extra = g->extra_width;
    out->core_width_minus_one = g->count_value;
    out->width = g->stride;
    out->height = g->height;
    out->active = g->enhancement_mode == 1 && g->extra_width != 0;
    out->ready = g->frame_fresh || g->frame_presented;
    out->last_task = g->launch_r15;
    // Planes 2 and 3 are shown while a frame is presented; otherwise the draw planes 0 and 1 are
    // shown.
    int first = g->frame_presented ? 2 : 0;
    out->colour = g->wide_plane[first];
    out->coverage = g->wide_plane[first + 1];
    return true;
}

void superfx_viewport_words(const SuperFx *g, uint16_t out[6])
{
    if (!out)
        return;
    if (!g) {
        // A null record yields six zero words.
        std::memset(out, 0, sizeof(uint16_t) * 6);
        return;
    }
    out[0] = g->left_value;
    out[1] = g->count_value;
    out[2] = g->left_word_address;
    out[3] = g->count_word_address;
    out[4] = g->job_address;
    out[5] = g->stride;
}
