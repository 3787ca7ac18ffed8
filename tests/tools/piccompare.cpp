// piccompare: compares a frame that cartrun wrote (binary PPM, 256x224) with a reference picture (PNG or
// any format stb_image reads), row for row: in the console's 5-bit colour space each channel may differ
// by at most 1, and the rows where the picture changes from the row above must be the same in both
// (support/picture_compare.h). --ignore-rows FIRST-LAST leaves a range of rows out (a capture known to
// disagree with its own cartridge there).
//
//   piccompare ACTUAL.ppm REFERENCE.png [--ignore-rows FIRST-LAST]
//   piccompare ACTUAL.ppm REFERENCE.png --binarised
//
// --binarised judges a self-checking cartridge's final screen as the picture tests do: both reduced to
// backdrop or ink (support/picture_compare.h's binarise, over the frame's rows of the reference), which
// must agree pixel for pixel, and the reference must show some ink.
//
// Exit status 0 when the pictures match, 1 when they differ (the first difference is named), 2 when a
// file cannot be read or the arguments are wrong.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "support/picture_compare.h"

namespace {

bool skip_space_and_comments(FILE *f)
{
    int c = std::fgetc(f);
    while (c != EOF) {
        if (c == '#') {
            while (c != EOF && c != '\n')
                c = std::fgetc(f);
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            std::ungetc(c, f);
            return true;
        }
        c = std::fgetc(f);
    }
    return false;
}

bool read_header_number(FILE *f, int *out)
{
    return skip_space_and_comments(f) && std::fscanf(f, "%d", out) == 1 && *out > 0 && *out <= 4096;
}

void take_rgb(const uint8_t *rgb, picture::Picture *out)
{
    out->pixels.resize((size_t)out->width * out->height);
    for (size_t k = 0; k < out->pixels.size(); k++)
        out->pixels[k] = (uint32_t)rgb[3 * k] << 16 | (uint32_t)rgb[3 * k + 1] << 8 | rgb[3 * k + 2];
}

bool read_ppm(const char *path, picture::Picture *out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "piccompare: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    char magic[3] = {};
    int width = 0, height = 0, maxval = 0;
    bool ok = std::fread(magic, 1, 2, f) == 2 && std::strcmp(magic, "P6") == 0 && read_header_number(f, &width) &&
              read_header_number(f, &height) && read_header_number(f, &maxval) && maxval == 255 &&
              std::fgetc(f) != EOF;
    std::vector<uint8_t> rgb;
    if (ok) {
        rgb.resize((size_t)width * height * 3);
        ok = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    }
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "piccompare: %s is not a 255-level binary PPM\n", path);
        return false;
    }
    out->width = width;
    out->height = height;
    take_rgb(rgb.data(), out);
    return true;
}

bool read_reference(const char *path, picture::Picture *out)
{
    int width = 0, height = 0, channels = 0;
    stbi_uc *pixels = stbi_load(path, &width, &height, &channels, 3);
    if (!pixels) {
        std::fprintf(stderr, "piccompare: cannot decode %s: %s\n", path, stbi_failure_reason());
        return false;
    }
    out->width = width;
    out->height = height;
    take_rgb(pixels, out);
    stbi_image_free(pixels);
    return true;
}

bool parse_rows(const char *text, picture::RowRange *out)
{
    char *end = nullptr;
    long first = std::strtol(text, &end, 10);
    if (end == text || *end != '-')
        return false;
    const char *second = end + 1;
    long last = std::strtol(second, &end, 10);
    if (end == second || *end || first < 0 || last < first || last > 4095)
        return false;
    out->first = (int32_t)first;
    out->last = (int32_t)last;
    return true;
}

// The binarised verdict: 0 when the screens agree, 1 when they do not (or the reference shows no ink).
int compare_binarised(const picture::Picture &reference, const picture::Picture &actual)
{
    if (reference.width != actual.width || reference.height < actual.height) {
        std::fprintf(stderr, "piccompare: a %dx%d reference cannot judge a %dx%d frame\n", reference.width,
                     reference.height, actual.width, actual.height);
        return 1;
    }
    const int32_t width = actual.width, height = actual.height;
    const std::vector<uint8_t> theirs = picture::binarise(reference.pixels.data(), width, height);
    const std::vector<uint8_t> ours = picture::binarise(actual.pixels.data(), width, height);
    int32_t ink = 0;
    for (uint8_t v : theirs)
        ink += v;
    if (ink == 0) {
        std::printf("piccompare: the reference shows nothing but backdrop\n");
        return 1;
    }
    const int32_t bad = picture::binary_mismatches(theirs, ours, width, height, 0);
    const int32_t shifted = picture::binary_mismatches(theirs, ours, width, height, 1);
    std::printf("piccompare: binarised, %d pixels differ (%d with the reference one line lower)\n", bad, shifted);
    return bad == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    picture::RowRange ignored;
    bool binarised = false;
    std::vector<const char *> files;
    for (int k = 1; k < argc; k++) {
        if (!std::strcmp(argv[k], "--binarised")) {
            binarised = true;
        } else if (!std::strcmp(argv[k], "--ignore-rows")) {
            if (k + 1 >= argc || !parse_rows(argv[++k], &ignored)) {
                std::fprintf(stderr, "piccompare: --ignore-rows takes FIRST-LAST\n");
                return 2;
            }
        } else {
            files.push_back(argv[k]);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: piccompare ACTUAL.ppm REFERENCE.png [--ignore-rows FIRST-LAST | --binarised]\n");
        return 2;
    }
    picture::Picture actual, reference;
    if (!read_ppm(files[0], &actual) || !read_reference(files[1], &reference))
        return 2;
    if (binarised)
        return compare_binarised(reference, actual);
    if (actual.width != reference.width || actual.height != reference.height) {
        std::fprintf(stderr, "piccompare: sizes differ: %dx%d against %dx%d\n", actual.width, actual.height,
                     reference.width, reference.height);
        return 1;
    }
    const picture::Verdict verdict = picture::compare(reference, actual, ignored);
    std::printf("piccompare: %s\n", verdict.describe(reference, actual).c_str());
    return verdict.match() ? 0 : 1;
}
