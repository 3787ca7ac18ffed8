#!/usr/bin/env python3
"""Writes the game module's identity header from the built demo image and the translated sources.

usage: make_rom_digest.py IMAGE OUTPUT SOURCE...

The expected ROM size, SHA-256 (raw and as 64 lowercase hexadecimal digits) and CRC-32 come from the
image; the program digest is the SHA-256 of the sources named (the translated routines and the step
library they are written in, each as its file name, a NUL byte and its contents, in the order given),
the build digest the SHA-256 of the program digest and the ROM digest together.
"""
import hashlib
import os
import sys
import zlib


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    image_path, output_path, sources = argv[1], argv[2], argv[3:]
    with open(image_path, 'rb') as f:
        image = f.read()
    rom_sha = hashlib.sha256(image).hexdigest()
    rom_crc = '%08x' % (zlib.crc32(image) & 0xFFFFFFFF)
    program = hashlib.sha256()
    for path in sources:
        with open(path, 'rb') as f:
            program.update(os.path.basename(path).encode() + b'\0' + f.read())
    program_digest = program.hexdigest()
    build_digest = hashlib.sha256((program_digest + rom_sha).encode()).hexdigest()
    raw = ', '.join('0x%02X' % b for b in bytes.fromhex(rom_sha))
    text = (
        '// Generated at build time by game/make_rom_digest.py from the demo image: do not edit.\n'
        '#pragma once\n\n'
        '#include <cstdint>\n\n'
        'inline constexpr uint32_t kDemoRomSize = %uu;\n'
        'inline constexpr uint8_t kDemoRomSha256[32] = {%s};\n'
        'inline constexpr char kDemoRomSha256Hex[] = "%s";\n'
        'inline constexpr char kDemoRomCrc32Hex[] = "%s";\n'
        'inline constexpr char kGameProgramDigest[] = "%s";\n'
        'inline constexpr char kGameBuildDigest[] = "%s";\n'
    ) % (len(image), raw, rom_sha, rom_crc, program_digest, build_digest)
    os.makedirs(os.path.dirname(output_path), exist_ok=True)
    tmp = output_path + '.tmp'
    with open(tmp, 'w') as f:
        f.write(text)
    os.replace(tmp, output_path)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
