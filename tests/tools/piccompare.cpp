// piccompare: compares a frame that cartrun wrote (binary PPM, 256x224) with a reference picture (PNG or
// any format stb_image reads) in the console's 5-bit colour space: each channel is taken as value >> 3
// and may differ by at most 1. With --shift N the reference may be moved by up to N lines as a whole
// (the captures' line numbering), and the edge of a band of blanked lines (entirely black rows, as forced
// blank gives) may lie up to N lines away from where the frame has it: a row that differs is excused only
// when one of the two rows is entirely black and the other picture has an entirely black row within N
// lines of it. Everything else must match row for row.
//
//   piccompare ACTUAL.ppm REFERENCE.png [--shift N]
//
// Exit status 0 when the pictures match, 1 when they differ (the first row that is not excused is named),
// 2 when a file cannot be read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, rows top first
};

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

bool read_ppm(const char *path, Picture *out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "piccompare: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    char magic[3] = {};
    int maxval = 0;
    bool ok = std::fread(magic, 1, 2, f) == 2 && std::strcmp(magic, "P6") == 0 && read_header_number(f, &out->width) &&
              read_header_number(f, &out->height) && read_header_number(f, &maxval) && maxval == 255 &&
              std::fgetc(f) != EOF;
    if (ok) {
        out->rgb.resize((size_t)out->width * out->height * 3);
        ok = std::fread(out->rgb.data(), 1, out->rgb.size(), f) == out->rgb.size();
    }
    std::fclose(f);
    if (!ok)
        std::fprintf(stderr, "piccompare: %s is not a 255-level binary PPM\n", path);
    return ok;
}

bool read_reference(const char *path, Picture *out)
{
    int channels = 0;
    stbi_uc *pixels = stbi_load(path, &out->width, &out->height, &channels, 3);
    if (!pixels) {
        std::fprintf(stderr, "piccompare: cannot decode %s: %s\n", path, stbi_failure_reason());
        return false;
    }
    out->rgb.assign(pixels, pixels + (size_t)out->width * out->height * 3);
    stbi_image_free(pixels);
    return true;
}

bool pixels_match(const uint8_t *a, const uint8_t *r)
{
    for (int ch = 0; ch < 3; ch++) {
        if (std::abs((a[ch] >> 3) - (r[ch] >> 3)) > 1)
            return false;
    }
    return true;
}

const uint8_t *pixel(const Picture &p, int x, int y)
{
    return &p.rgb[((size_t)y * p.width + x) * 3];
}

// -1 when the rows match; else the first column that differs.
int row_difference(const Picture &actual, int actual_row, const Picture &reference, int reference_row)
{
    for (int x = 0; x < reference.width; x++) {
        if (!pixels_match(pixel(actual, x, actual_row), pixel(reference, x, reference_row)))
            return x;
    }
    return -1;
}

bool row_blank(const Picture &p, int y)
{
    if (y < 0 || y >= p.height)
        return false;
    for (int x = 0; x < p.width; x++) {
        const uint8_t *c = pixel(p, x, y);
        if ((c[0] >> 3) > 1 || (c[1] >> 3) > 1 || (c[2] >> 3) > 1)
            return false;
    }
    return true;
}

bool blank_within(const Picture &p, int y, int reach)
{
    for (int d = -reach; d <= reach; d++) {
        if (row_blank(p, y + d))
            return true;
    }
    return false;
}

struct Mismatch {
    int row = -1; // reference row; -1 when every row matched or was excused
    int column = 0;
    int excused = 0;
};

// Reference row y against actual row y + shift; rows without a partner are not compared.
Mismatch compare(const Picture &actual, const Picture &reference, int shift, int reach)
{
    Mismatch m;
    for (int y = 0; y < reference.height && y + shift < actual.height; y++) {
        int x = row_difference(actual, y + shift, reference, y);
        if (x < 0)
            continue;
        bool blank_edge = (row_blank(actual, y + shift) && blank_within(reference, y, reach)) ||
                          (row_blank(reference, y) && blank_within(actual, y + shift, reach));
        if (blank_edge) {
            m.excused += 1;
            continue;
        }
        m.row = y;
        m.column = x;
        return m;
    }
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    int max_shift = 0;
    std::vector<const char *> files;
    for (int k = 1; k < argc; k++) {
        if (!std::strcmp(argv[k], "--shift") && k + 1 < argc) {
            max_shift = std::atoi(argv[++k]);
            if (max_shift < 0 || max_shift > 8) {
                std::fprintf(stderr, "piccompare: --shift takes 0 to 8\n");
                return 2;
            }
        } else {
            files.push_back(argv[k]);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: piccompare ACTUAL.ppm REFERENCE.png [--shift N]\n");
        return 2;
    }
    Picture actual, reference;
    if (!read_ppm(files[0], &actual) || !read_reference(files[1], &reference))
        return 2;
    if (actual.width != reference.width || actual.height != reference.height) {
        std::fprintf(stderr, "piccompare: sizes differ: %dx%d against %dx%d\n", actual.width, actual.height,
                     reference.width, reference.height);
        return 1;
    }
    Mismatch first_failure;
    for (int shift = 0; shift <= max_shift; shift++) {
        Mismatch m = compare(actual, reference, shift, max_shift);
        if (m.row < 0) {
            std::printf("piccompare: match (shift %d, %d rows at a moved blank edge)\n", shift, m.excused);
            return 0;
        }
        if (shift == 0)
            first_failure = m;
    }
    const uint8_t *a = pixel(actual, first_failure.column, first_failure.row);
    const uint8_t *r = pixel(reference, first_failure.column, first_failure.row);
    std::printf("piccompare: reference row %d differs at x %d (shift 0): actual %02x%02x%02x, reference %02x%02x%02x\n",
                first_failure.row, first_failure.column, a[0], a[1], a[2], r[0], r[1], r[2]);
    return 1;
}
