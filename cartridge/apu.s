; The SPC700 program of the demo, uploaded once at start-up to audio RAM SPC_LOAD (see apu_boot).
; ca65 has no SPC700 mode, so the instructions are emitted as bytes by the macros below; each macro
; is one instruction and names it in the usual SPC700 syntax.
;
; Layout in audio RAM (one upload block):
;   SPC_LOAD + $00  sample directory, one entry: start and loop address of the sample
;   SPC_LOAD + $04  the sample: one looping 9-byte BRR block, a 16-step square wave
;   then            the DSP set-up table: (register, value) pairs, $FF ends it
;   then            the code, entered at SPC_ENTRY
;
; The code writes the table into the DSP (main volume, voice 0 pitch, volume, sample and envelope;
; echo, noise and pitch modulation off; unmuted), then polls in-port 1 ($F5). Whenever the value
; there differs from the last one seen (kept at $10, which the boot ROM cleared), it keys on voice 0
; and echoes the value on out-port 1. The envelope (instant attack, full sustain level, sustain
; decay every 16 samples) makes each tone a short fading beep. The CPU side only writes the port; it
; never waits for the echo.

.p816
.include "memory.inc"

; Audio RAM address of a label inside spc_image.
.define SPC_ADDR(label) (SPC_LOAD + ((label) - spc_image))

.macro spc_mov_x_imm value              ; MOV X,#imm
        .byte $CD, value
.endmacro
.macro spc_mov_a_absx label             ; MOV A,!abs+X
        .byte $F5, <(SPC_ADDR(label)), >(SPC_ADDR(label))
.endmacro
.macro spc_mov_dp_a dp                  ; MOV dp,A
        .byte $C4, dp
.endmacro
.macro spc_mov_a_dp dp                  ; MOV A,dp
        .byte $E4, dp
.endmacro
.macro spc_cmp_a_dp dp                  ; CMP A,dp
        .byte $64, dp
.endmacro
.macro spc_mov_dp_imm dp, value         ; MOV dp,#imm (encoded immediate first)
        .byte $8F, value, dp
.endmacro
.macro spc_inc_x                        ; INC X
        .byte $3D
.endmacro
.macro spc_branch opcode, label         ; BMI/BEQ/BRA rel, relative to the next instruction
        .local here
here:
        .byte opcode, <((label) - (here + 2))
        .assert (label) - (here + 2) >= -128 && (label) - (here + 2) <= 127, error, "SPC700 branch out of range"
.endmacro
.macro spc_bmi label                    ; BMI rel
        spc_branch $30, label
.endmacro
.macro spc_beq label                    ; BEQ rel
        spc_branch $F0, label
.endmacro
.macro spc_bra label                    ; BRA rel
        spc_branch $2F, label
.endmacro

DSP_ADDR = $F2                          ; DSP register select
DSP_DATA = $F3                          ; DSP register data
IN_PORT1 = $F5                          ; reads what the CPU wrote to $2141; writes go to its $2141
LAST_REQUEST = $10                      ; the last tone request served

; DSP registers
V0VOLL = $00
V0VOLR = $01
V0PITCHL = $02
V0PITCHH = $03
V0SRCN = $04
V0ADSR1 = $05
V0ADSR2 = $06
V0GAIN = $07
MVOLL = $0C
EFB = $0D
MVOLR = $1C
EVOLL = $2C
PMON = $2D
EVOLR = $3C
NON = $3D
KON = $4C
EON = $4D
KOFF = $5C
DIR = $5D
FLG = $6C

TONE_PITCH = $070A                      ; 16-sample period: 32000 Hz * pitch / $1000 / 16 = 880 Hz

.segment "RODATA"

spc_image:
spc_directory:
        .word SPC_ADDR(spc_sample), SPC_ADDR(spc_sample)
spc_sample:
        .byte $B3                       ; shift 11, filter 0, loop, end
        .byte $77, $77, $77, $77        ; +7 x 8
        .byte $99, $99, $99, $99        ; -7 x 8
spc_dsp_table:
        .byte FLG, $20                  ; no soft reset, unmuted, echo buffer writes off
        .byte KOFF, $00
        .byte PMON, $00
        .byte NON, $00
        .byte EON, $00
        .byte EFB, $00
        .byte EVOLL, $00
        .byte EVOLR, $00
        .byte DIR, >(SPC_ADDR(spc_directory))
        .byte MVOLL, $60
        .byte MVOLR, $60
        .byte V0VOLL, $50
        .byte V0VOLR, $50
        .byte V0PITCHL, <TONE_PITCH
        .byte V0PITCHH, >TONE_PITCH
        .byte V0SRCN, $00
        .byte V0ADSR1, $8F              ; ADSR on, decay rate 0, attack rate 15 (instant)
        .byte V0ADSR2, $F6              ; sustain level 7 (full), sustain rate 22
        .byte V0GAIN, $00
        .byte $FF
spc_code:
        spc_mov_x_imm 0
spc_init:
        spc_mov_a_absx spc_dsp_table
        spc_bmi spc_wait                ; $FF: end of the table (every register used is below $80)
        spc_mov_dp_a DSP_ADDR
        spc_inc_x
        spc_mov_a_absx spc_dsp_table
        spc_mov_dp_a DSP_DATA
        spc_inc_x
        spc_bra spc_init
spc_wait:
        spc_mov_a_dp IN_PORT1
        spc_cmp_a_dp LAST_REQUEST
        spc_beq spc_wait
        spc_mov_dp_a LAST_REQUEST
        spc_mov_dp_a IN_PORT1           ; echo: the request was taken
        spc_mov_dp_imm DSP_ADDR, KON
        spc_mov_dp_imm DSP_DATA, $01    ; key on voice 0 (restarts a tone still playing)
        spc_bra spc_wait
SPC_IMAGE_SIZE = * - spc_image
SPC_ENTRY = SPC_ADDR(spc_code)

        .assert (SPC_ADDR(spc_directory)) & $FF = 0, error, "the sample directory must start a page"
        .assert SPC_IMAGE_SIZE < 256, error, "the APU program is uploaded as one short block"
