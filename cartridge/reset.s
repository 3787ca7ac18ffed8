; Reset code of the demo at $C0:0000 and the work-RAM clear at $C0:015B.
;
; The reset stub in bank $00 ($00:FF98) has already switched to native mode with interrupts, DMA and
; HDMA off, and jumps here with 8-bit A and index (M1X1). This code:
;   1. sets the stack to $1FFF, D to $0000 and DB to $00, blanks the screen, zeroes the PPU and CPU
;      registers and clears the background part of VRAM, CGRAM and OAM by DMA from a zero byte;
;   2. calls $C0:015B (16-bit A and index) to clear the work RAM the demo uses, then $C0:39C7 and
;      $C0:39EB (8-bit) to set the PPU registers the picture uses;
;   3. runs the frame loop for ever. Each pass reads the pad, calls $C0:315A to move the ball, asks the
;      APU for a tone when A was pressed, updates the frame counter, the split colour and the ball's
;      sprite entry, and then runs the two handlers of the current state, "update" and "draw". They
;      are reached by pushing a return address and the handler's address and executing RTS ($C0:00F8
;      and $C0:0108). Only then does the loop sleep in WAI until the next NMI, so all work of a frame
;      is done before its WAI and the NMI always finds the loop asleep.
; The first pass runs in STATE_BOOT with NMI off: its handlers load the graphics, the APU program and
; the battery counters and switch the display and interrupts on (see boot.s). Later passes run in
; STATE_PLAY. Every handler is entered and must return with 8-bit A and index.

.p816
.smart
.include "hardware.inc"
.include "memory.inc"

.segment "RESET"

.a8
.i8
reset_code:                             ; $C0:0000, M1X1
        rep #$10
.i16
        ldx #STACK_TOP
        txs
        pea $0000
        pld                             ; D = $0000
        pea $0000
        plb
        plb                             ; DB = $00: registers and low work RAM by absolute address
        lda #$80
        sta INIDISP                     ; forced blank until the first complete frame

        ; Zero $2101-$2133 and $4201-$420D; the routines below set what the picture needs.
        ldx #$0033
@clear_ppu:
        stz INIDISP,x
        dex
        bne @clear_ppu
        ldx #$000D
@clear_cpu:
        stz NMITIMEN,x
        dex
        bne @clear_cpu
        lda #$FF
        sta WRIO

        ; VRAM: the background tiles and tilemap, two registers (VMDATAL/H) from one fixed source
        ; byte. Sprite tiles other than the ball's stay as they are: no sprite on the picture uses
        ; them.
        lda #$80
        sta VMAIN
        ldx #VRAM_FONT
        stx VMADDL
        ldx #$1809                      ; fixed source, write low/high pair, to $2118
        stx DMAP0
        ldx #.loword(zero_byte)
        stx A1T0L
        lda #^zero_byte
        sta A1B0
        ldx #VRAM_BG_WORDS * 2
        stx DAS0L
        lda #$01
        sta MDMAEN

        ; CGRAM (512 bytes) and OAM (544 bytes) from the same zero byte. Their address registers are
        ; 0 from the clear above, which wrote them after the data ports.
        ldx #$2208                      ; fixed source, one register, to $2122
        stx DMAP0
        ldx #$0200
        stx DAS0L
        sta MDMAEN                      ; A is still 1
        ldx #$0408                      ; fixed source, one register, to $2104
        stx DMAP0
        ldx #$0220
        stx DAS0L
        sta MDMAEN

        rep #$30
.a16
.i16
call_clear:
        jsr .loword(clear_work_ram)     ; $C0:0072
        sep #$30
.a8
.i8
        stz MEMSEL                      ; slow ROM timing, as the header says
        stz SETINI
call_screen:
        jsr .loword(init_ppu_screen)    ; $C0:007D
call_effects:
        jsr .loword(init_ppu_effects)   ; $C0:0080

        lda #BALL_START_X
        sta z:spr_x
        lda #BALL_START_Y
        sta z:spr_y
        lda #$02
        sta OAM_HIGH                    ; sprite 0 uses the large size (16x16)
        lda #$0F
        sta z:inidisp                   ; full brightness once the display comes on

main_loop:
        ; The auto-joypad read runs for a few lines after vertical blank starts; wait until JOY1L/H
        ; hold this frame's pad. Before it is enabled (the boot pass) the busy bit is never set.
@joypad_busy:
        lda HVBJOY
        lsr a
        bcs @joypad_busy
        rep #$20
.a16
        lda z:pad_now                   ; last frame's buttons...
        eor #$FFFF
        and JOY1L                       ; ...that are down now and were up then
        sta z:pad_new
        lda JOY1L
        sta z:pad_now
        inc z:frame_count
        sep #$20
.a8
call_move:
        jsr .loword(move_ball)          ; $C0:00AF

        ; A pressed: ask the APU for a tone. Its program plays one whenever port 1 changes, so the
        ; request is a counter that skips 0 (the port's value when the program starts). The loop
        ; never waits for an answer.
        lda z:state
        beq @no_tone                    ; the boot pass has no APU program yet
        lda z:pad_new
        bpl @no_tone                    ; bit 7 of JOY1L: A
        inc z:tone_seq
        bne @send_tone
        inc z:tone_seq
@send_tone:
        lda z:tone_seq
        sta APUIO1
        inc z:tone_pending
@no_tone:
        ; The band below the split pulses blue: the intensity rises and falls with frame / 4.
        lda z:frame_count
        lsr a
        lsr a
        and #$1F
        cmp #$10
        bcc @rising
        eor #$1F
@rising:
        ora #$80
        sta z:split_color

        ; Sprite 0 is the ball: position, tile 0, priority 3, palette 0 (its size bit is set above).
        lda z:spr_x
        sta oam_shadow + 0
        lda z:spr_y
        sta oam_shadow + 1
        stz oam_shadow + 2
        lda #$30
        sta oam_shadow + 3

        ; Run the state's update handler; it returns to after_update.
        pea .loword(after_update - 1)
        ldx z:state
        lda f:update_table + 1,x
        pha
        lda f:update_table,x
        pha
        rts                             ; $C0:00F8
after_update:
        ; Run the state's draw handler (the state may have changed); it returns to after_draw.
        pea .loword(after_draw - 1)
        ldx z:state
        lda f:draw_table + 1,x
        pha
        lda f:draw_table,x
        pha
        rts                             ; $C0:0108
after_draw:
        ; Sleep until the NMI. The split IRQ is taken only here, asleep: the NMI masks the V-IRQ
        ; and the loop works with interrupts disabled, so no IRQ ever lands in the middle of a
        ; frame's work (where it would run at a point that depends on how long the work took).
        ; The V-IRQ is enabled (and any request the enabling raised acknowledged) with I set; the
        ; split wakes WAI, CLI lets it run, SEI masks again. The NMI is taken whatever I is.
        sei
        lda #$A1                        ; NMI, V-IRQ, auto-joypad read
        sta NMITIMEN
        lda TIMEUP
        lda z:nmi_count
@sleep:
        wai
        cli
        sei
        cmp z:nmi_count
        beq @sleep
        jmp .loword(main_loop)

        ; Handler addresses minus one, as RTS adds one; indexed by state.
update_table:
        .word .loword(update_boot - 1), .loword(update_play - 1)
draw_table:
        .word .loword(draw_boot - 1), .loword(draw_play - 1)

        .assert reset_code = $C00000, lderror, "reset code must start at $C0:0000"
        .assert call_clear = $C00072, lderror, "work RAM clear must be called from $C0:0072"
        .assert call_screen = $C0007D, lderror, "screen set-up must be called from $C0:007D"
        .assert call_effects = $C00080, lderror, "effects set-up must be called from $C0:0080"
        .assert call_move = $C000AF, lderror, "ball move must be called from $C0:00AF"
        .assert after_update - 1 = $C000F8, lderror, "first dispatch RTS must be at $C0:00F8"
        .assert after_draw - 1 = $C00108, lderror, "second dispatch RTS must be at $C0:0108"


; $C0:015B, M0X0, one block: clear work RAM $0000-WRAM_CLEAR_END (the variables and the OAM shadow)
; with a block move that copies a zero word forward over itself. Leaves D = $0000; the caller's P
; and DB are restored.
.segment "LEAF_015B"

.a16
.i16
clear_work_ram:
        php
        phb
        lda #$0000
        tcd
        tax                             ; source $0000
        sta z:$00                       ; the seed: two zero bytes
        ldy #$0002                      ; destination $0002, so each copied byte is already zero
        lda #WRAM_CLEAR_END - 2         ; count - 1
        mvn #$00,#$00
        plb
        plp
        rts                             ; $C0:016F

        .assert clear_work_ram = $C0015B, lderror, "work RAM clear must start at $C0:015B"
        .assert * - 1 = $C0016F, lderror, "work RAM clear must return at $C0:016F"
