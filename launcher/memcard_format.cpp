// Memory-card image: the card is built in memory frame by frame and handed to platform_replace_file.
// Every frame of block 0 that carries a checksum keeps at its byte 127 the XOR of its bytes 0 to 126.
#include "launcher/memcard_format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform_files.h"

namespace {

enum : int {
    kDirectoryFirstFrame = 1,    // one free entry per data block
    kDirectoryFrames = 15,
    kBrokenListFirstFrame = 16,  // the broken-frame list, all entries empty
    kBrokenListFrames = 20,
    kHeaderCopyFrame = 63,       // the header is repeated in block 0's last frame
    kChecksumByte = 127,
    kDirectoryFree = 0xA0,
};

uint8_t *frame(uint8_t *image, int index)
{
    return image + index * kMemcardFrameSize;
}

void seal(uint8_t *f)
{
    uint8_t x = 0;
    for (int i = 0; i < kChecksumByte; i++)
        x ^= f[i];
    f[kChecksumByte] = x;
}

void build_image(uint8_t *image)
{
    std::memset(image, 0, kMemcardBlockSize);
    std::memset(image + kMemcardBlockSize, 0xFF, kMemcardImageSize - kMemcardBlockSize);
    uint8_t *header = frame(image, 0);
    header[0] = 'M';
    header[1] = 'C';
    seal(header);
    for (int i = 0; i < kDirectoryFrames; i++) {
        uint8_t *entry = frame(image, kDirectoryFirstFrame + i);
        entry[0] = kDirectoryFree;  // bytes 4-7, the file size, stay 0
        entry[8] = 0xFF;            // no next block
        entry[9] = 0xFF;
        seal(entry);
    }
    for (int i = 0; i < kBrokenListFrames; i++) {
        uint8_t *entry = frame(image, kBrokenListFirstFrame + i);
        std::memset(entry, 0xFF, 4);  // no broken frame
        entry[8] = 0xFF;
        entry[9] = 0xFF;
        seal(entry);
    }
    std::memcpy(frame(image, kHeaderCopyFrame), header, kMemcardFrameSize);
}

}  // namespace

int tirvoui_memcard_format_file(const char *path)
{
    if (!path || !path[0])
        return -1;
    uint8_t *image = static_cast<uint8_t *>(std::malloc(kMemcardImageSize));
    if (!image)
        return -1;
    build_image(image);
    bool written = platform_replace_file(path, image, kMemcardImageSize);
    std::free(image);
    return written ? 0 : -1;
}
