; The state handlers that the frame loop dispatches to, and their helpers. These run in the
; interpreter only (no translated form); each handler is entered and returns with 8-bit A and index,
; D = $0000 and DB = $00.
;
; STATE_BOOT, first pass only, with the display blanked and NMI off:
;   update_boot  loads the font, the text, the ball tiles and the palettes into VRAM/CGRAM, moves all
;                sprites but the ball off the picture, uploads the SPC700 program through the boot
;                protocol on $2140-$2143, counts this start-up in battery RAM and prepares the digits;
;   draw_boot    marks the frame ready and enables NMI and the auto-joypad read (the frame loop turns
;                the V-IRQ on each time it sleeps); the first NMI then uploads OAM and turns the
;                display on. The state becomes STATE_PLAY.
; STATE_PLAY, every later pass:
;   update_play  when a tone was requested this frame, counts it in battery RAM and its digits;
;   draw_play    marks the frame ready for the NMI.
;
; The APU upload is the only timing-dependent exchange of the demo: it polls the ports until the
; SPC700 echoes each byte. It happens once, before the frame loop sleeps for the first time, and
; leaves nothing in work RAM: its counters live in registers.

.p816
.smart
.include "hardware.inc"
.include "memory.inc"

; Channel 0 transfer from bank $C0 (or any bank) to a B-bus register, 8-bit A, 16-bit index.
.macro dma0 mode, bbad, source, count
        ldx #(bbad << 8) | mode
        stx DMAP0
        ldx #.loword(source)
        stx A1T0L
        lda #^(source)
        sta A1B0
        ldx #count
        stx DAS0L
        lda #$01
        sta MDMAEN
.endmacro

.segment "CODE"

.a8
.i8
update_boot:
        rep #$10
.i16
        jsr load_video
        jsr apu_boot
        jsr battery_count_start
        rep #$20
.a16
        lda z:starts
        ldy #digits_starts
        jsr to_decimal
        lda z:tones
        ldy #digits_tones
        jsr to_decimal
        sep #$30
.a8
.i8
        lda #TEXT_DIRTY_STARTS | TEXT_DIRTY_TONES
        sta z:text_dirty
        rts

.a8
.i8
draw_boot:
        lda #STATE_PLAY
        sta z:state
        lda #$01
        sta z:frame_ready
        lda RDNMI                       ; drop a stale NMI flag so the first NMI comes at the next vblank
        lda #$81                        ; NMI, auto-joypad read; the frame loop enables the
        sta NMITIMEN                    ; V-IRQ and clears I only while it sleeps
        rts

.a8
.i8
update_play:
        lda z:tone_pending
        beq @no_tone
        stz z:tone_pending
        rep #$30
.a16
.i16
        inc z:tones
        jsr battery_store
        lda z:tones
        ldy #digits_tones
        jsr to_decimal
        sep #$30
.a8
.i8
        lda z:text_dirty
        ora #TEXT_DIRTY_TONES
        sta z:text_dirty
@no_tone:
        rts

.a8
.i8
draw_play:
        lda #$01
        sta z:frame_ready
        rts


; Video set-up under forced blank. A8, X16.
.a8
.i16
load_video:
        ; Sprites: every entry but the ball's (entry 0, written by the frame loop) at X = 240,
        ; Y = 240, below the picture, filled through the work-RAM port. The high table stays as the
        ; work-RAM clear left it (small size, X bit 8 clear) but for the ball's size bit.
        ldx #oam_shadow + 4
        stx WMADDL
        stz WMADDH
        dma0 $08, <WMDATA, off_screen_byte, 512 - 4

        ; Font: one bit plane, written into the low bytes of the 2bpp tile words (VRAM increments
        ; after the low byte), so every glyph pixel is colour 1 and the high plane stays 0.
        stz VMAIN
        ldx #VRAM_FONT
        stx VMADDL
        dma0 $00, <VMDATAL, font, FONT_SIZE

        ; Ball: 16x16 from tiles 0, 1 (top row) and 16, 17 (the next row of the sprite tile sheet).
        lda #$80
        sta VMAIN
        ldx #VRAM_OBJ
        stx VMADDL
        dma0 $01, <VMDATAL, ball_tiles, 64
        ldx #VRAM_OBJ + 16 * 16
        stx VMADDL
        dma0 $01, <VMDATAL, ball_tiles + 64, 64

        ; Palettes: BG colours from CGRAM 0, sprite palette 0 from CGRAM 128.
        stz CGADD
        dma0 $00, <CGDATA, bg_palette, BG_PALETTE_SIZE
        lda #128
        sta CGADD
        dma0 $00, <CGDATA, obj_palette, OBJ_PALETTE_SIZE

        jmp write_text                  ; returns to our caller

; Text table entries: .word VRAM address, .byte tilemap high byte, ASCII text, 0. A word of $FFFF
; ends the table. Characters become tiles by subtracting $20. A8, X16; VMAIN is $80.
write_text:
        ldx #$0000
@line:
        rep #$20
.a16
        lda f:text_table,x
        cmp #$FFFF
        beq @end
        sta VMADDL
        sep #$20
.a8
        inx
        inx
        lda f:text_table,x
        sta z:tmp0                      ; tilemap high byte of this line
        inx
@char:
        lda f:text_table,x
        beq @next_line
        sec
        sbc #$20
        sta VMDATAL
        lda z:tmp0
        sta VMDATAH
        inx
        bra @char
@next_line:
        inx
        bra @line
@end:
        sep #$20
.a8
        rts


; Upload the SPC700 program through the boot ROM's protocol: one block at SPC_LOAD, then a jump to
; SPC_ENTRY. Interrupts are off. A8, X16.
apu_boot:
        rep #$20
.a16
        lda #$BBAA
@ready:
        cmp APUIO0                      ; the boot ROM signals $AA on port 0 and $BB on port 1
        bne @ready
        sep #$20
.a8
        lda #<SPC_LOAD
        sta APUIO2
        lda #>SPC_LOAD
        sta APUIO3
        lda #$01                        ; non-zero: a block follows
        sta APUIO1
        lda #$CC                        ; the first kick after the ready signal
        sta APUIO0
@kick:
        cmp APUIO0
        bne @kick

        ldx #$0000
@byte:
        lda f:spc_image,x
        sta APUIO1                      ; data first, then the index that announces it
        txa
        sta APUIO0
@ack:
        cmp APUIO0
        bne @ack
        inx
        cpx #SPC_IMAGE_SIZE
        bne @byte

        lda #<SPC_ENTRY
        sta APUIO2
        lda #>SPC_ENTRY
        sta APUIO3
        stz APUIO1                      ; zero: jump to the address
        txa                             ; the next kick must be 2-129 above the last index sent;
        inc a                           ; X is one above it, so X + 1 is two above
        sta APUIO0
@started:
        cmp APUIO0
        bne @started
        rts


; Battery RAM holds "CVD1", the two counters and a sum with its complement. A start with a missing
; magic or a wrong sum (fresh or damaged RAM) starts both counters from zero. A8, X16 on entry.
battery_count_start:
        rep #$20
.a16
        jsr battery_valid
        bcs @valid
        lda #SRAM_MAGIC_LO
        sta f:SRAM_MAGIC
        lda #SRAM_MAGIC_HI
        sta f:SRAM_MAGIC + 2
        lda #$0000
        sta f:SRAM_STARTS
        sta f:SRAM_TONES
@valid:
        lda f:SRAM_STARTS
        inc a
        sta z:starts
        lda f:SRAM_TONES
        sta z:tones
        jsr battery_store
        sep #$20
.a8
        rts

; Carry set when the magic, the sum and its complement all match. A16.
.a16
battery_valid:
        lda f:SRAM_MAGIC
        cmp #SRAM_MAGIC_LO
        bne @bad
        lda f:SRAM_MAGIC + 2
        cmp #SRAM_MAGIC_HI
        bne @bad
        jsr battery_sum
        cmp f:SRAM_SUM
        bne @bad
        eor #$FFFF
        cmp f:SRAM_SUM_INV
        bne @bad
        sec
        rts
@bad:
        clc
        rts

; Write starts and tones and then the check words, so that an interrupted write fails the check.
; A16.
battery_store:
        lda z:starts
        sta f:SRAM_STARTS
        lda z:tones
        sta f:SRAM_TONES
        jsr battery_sum
        sta f:SRAM_SUM
        eor #$FFFF
        sta f:SRAM_SUM_INV
        rts

; A = sum of the four words from SRAM_MAGIC to SRAM_TONES, modulo $10000. A16.
battery_sum:
        lda f:SRAM_MAGIC
        clc
        adc f:SRAM_MAGIC + 2
        clc
        adc f:SRAM_STARTS
        clc
        adc f:SRAM_TONES
        rts


; Five decimal digits (values 0-9, most significant first) of the 16-bit value in A, stored at the
; work-RAM address in Y. A16, X16; tmp0 and tmp1 are used.
.a16
.i16
to_decimal:
        sta z:tmp0
        ldx #$0000
@digit:
        stz z:tmp1
        lda z:tmp0
@subtract:
        cmp f:powers_of_ten,x
        bcc @store
        sbc f:powers_of_ten,x           ; carry is set
        inc z:tmp1
        bra @subtract
@store:
        sta z:tmp0
        sep #$20
.a8
        lda z:tmp1
        sta a:$0000,y
        rep #$20
.a16
        iny
        inx
        inx
        cpx #10
        bne @digit
        rts

powers_of_ten:
        .word 10000, 1000, 100, 10, 1

; Fixed sources of the DMA fills: zero for the reset code's clears, $F0 for unused sprite entries.
zero_byte:
        .byte $00
off_screen_byte:
        .byte $F0
