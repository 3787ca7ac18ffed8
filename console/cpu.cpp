// Cpu register record: creation, reset, the P byte and its save block.
// Threading: emulation thread only.
#include "console/cpu.h"

#include <cstdlib>

#include "platform/platform_saveload_stream.h"

Cpu *cpu_init()
{
    return static_cast<Cpu *>(std::calloc(1, sizeof(Cpu)));
}

void cpu_free(Cpu *cpu)
{
    std::free(cpu);
}

void cpu_reset(Cpu *cpu)
{
    *cpu = Cpu{};
    cpu->sp = 0x0100;
    cpu->i = 1;
    cpu->xf = 1;
    cpu->m = 1;
    cpu->e = 1;
}

uint8_t cpu_getFlags(const Cpu *cpu)
{
    return (uint8_t)((cpu->c & 1) | (cpu->z & 1) << 1 | (cpu->i & 1) << 2 | (cpu->d & 1) << 3 |
                     (cpu->xf & 1) << 4 | (cpu->m & 1) << 5 | (cpu->v & 1) << 6 | (cpu->n & 1) << 7);
}

void cpu_setFlags(Cpu *cpu, uint8_t p)
{
    cpu->c = p & 1;
    cpu->z = (p >> 1) & 1;
    cpu->i = (p >> 2) & 1;
    cpu->d = (p >> 3) & 1;
    cpu->xf = (p >> 4) & 1;
    cpu->m = (p >> 5) & 1;
    cpu->v = (p >> 6) & 1;
    cpu->n = (p >> 7) & 1;
    // Emulation mode pins the stack to page 1 and both widths to 8 bits; an 8-bit index register
    // loses its high byte the moment the flag is set.
    if (cpu->e) {
        cpu->sp = (uint16_t)((cpu->sp & 0xFF) | 0x100);
        cpu->xf = 1;
        cpu->m = 1;
    }
    if (cpu->xf) {
        cpu->x &= 0xFF;
        cpu->y &= 0xFF;
    }
}

void cpu_saveload(Cpu *cpu, SaveLoadStream *stream)
{
    stream->func(stream, cpu, sizeof(Cpu));
}
