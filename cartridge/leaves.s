; The small routines the frame loop and the NMI call, at their fixed places in bank $C0. Each is
; entered by JSR with 8-bit A and index (M1X1), D = $0000 and DB = $00, and returns by RTS.
;
;   $C0:2BC8 text_flush        NMI: rewrite the counter rows whose bits are set in text_dirty
;   $C0:315A move_ball         frame loop: move the ball with the pad's direction buttons
;   $C0:39C7 init_ppu_screen   reset: background, sprite and scroll registers
;   $C0:39EB init_ppu_effects  reset: windows off, colour math for the split, V-IRQ line

.p816
.smart
.include "hardware.inc"
.include "memory.inc"

.segment "LEAF_2BC8"

.a8
.i8
; Runs in vertical blank. Digit buffers hold values 0-9; each is written as one tilemap word (font
; tile of the digit, DIGIT_ATTR) with VRAM incrementing after the high byte.
text_flush:
        lda z:text_dirty
        beq @done
        lda #$80
        sta VMAIN
        lsr z:text_dirty
        bcc @tones
        lda #<VRAM_STARTS_DIGITS
        sta VMADDL
        lda #>VRAM_STARTS_DIGITS
        sta VMADDH
        ldx #$00
@starts_digit:
        rep #$20
.a16
        lda a:digits_starts,x
        and #$00FF
        clc
        adc #(DIGIT_ATTR << 8) | TILE_ZERO
        sta VMDATAL
        sep #$20
.a8
        inx
        cpx #5
        bne @starts_digit
@tones:
        lsr z:text_dirty
        bcc @done
        lda #<VRAM_TONES_DIGITS
        sta VMADDL
        lda #>VRAM_TONES_DIGITS
        sta VMADDH
        ldx #$00
@tones_digit:
        rep #$20
.a16
        lda a:digits_tones,x
        and #$00FF
        clc
        adc #(DIGIT_ATTR << 8) | TILE_ZERO
        sta VMDATAL
        sep #$20
.a8
        inx
        cpx #5
        bne @tones_digit
@done:
        stz z:text_dirty
        rts                             ; $C0:2C1F

        .assert text_flush = $C02BC8, lderror, "text flush must start at $C0:2BC8"
        .assert * - 1 = $C02C1F, lderror, "text flush must return at $C0:2C1F"


.segment "LEAF_315A"

.a8
.i8
; Two pixels per frame in each held direction, kept inside the picture. Does nothing in the boot
; pass, before the pad is read.
move_ball:
        lda z:state
        beq @done
        lda z:pad_now + 1
        and #$08                        ; Up
        beq @down
        lda z:spr_y
        cmp #BALL_STEP
        bcc @down
        sbc #BALL_STEP                  ; carry is set
        sta z:spr_y
@down:
        lda z:pad_now + 1
        and #$04                        ; Down
        beq @left
        lda z:spr_y
        cmp #BALL_MAX_Y - BALL_STEP + 1
        bcs @left
        adc #BALL_STEP                  ; carry is clear
        sta z:spr_y
@left:
        lda z:pad_now + 1
        and #$02                        ; Left
        beq @right
        lda z:spr_x
        cmp #BALL_STEP
        bcc @right
        sbc #BALL_STEP
        sta z:spr_x
@right:
        lda z:pad_now + 1
        and #$01                        ; Right
        beq @done
        lda z:spr_x
        cmp #BALL_MAX_X - BALL_STEP + 1
        bcs @done
        adc #BALL_STEP
        sta z:spr_x
@done:
        rts                             ; $C0:319E

        .assert move_ball = $C0315A, lderror, "ball move must start at $C0:315A"
        .assert * - 1 = $C0319E, lderror, "ball move must return at $C0:319E"


.segment "LEAF_39C7"

.a8
.i8
; Mode 0 with BG1 only: font tiles at VRAM_FONT, a 32x32 tilemap at VRAM_MAP, sprites of 8x8 and
; 16x16 with tiles at VRAM_OBJ. BG1 and sprites on the main screen.
init_ppu_screen:
        lda #VRAM_OBJ >> 13
        sta OBSEL
        stz BGMODE
        lda #(VRAM_MAP >> 10) << 2
        sta BG1SC
        stz BG12NBA
        stz BG1HOFS
        stz BG1HOFS
        lda #$FF                        ; vertical scroll 255, i.e. -1 on the 256-line map:
        sta BG1VOFS                     ; the first picture line shows the map's line 0
        stz BG1VOFS
        lda #$11
        sta TM
        rts                             ; $C0:39EA

        .assert init_ppu_screen = $C039C7, lderror, "screen set-up must start at $C0:39C7"
        .assert * - 1 = $C039EA, lderror, "screen set-up must return at $C0:39EA"


.segment "LEAF_39EB"

.a8
.i8
; No sub screen, windows, mosaic or HDMA. Colour math adds the fixed colour to the backdrop on every
; line; the NMI sets that colour to black and the split IRQ to blue. The V-IRQ fires at SPLIT_LINE.
init_ppu_effects:
        stz TS
        stz TMW
        stz TSW
        stz W12SEL
        stz W34SEL
        stz WOBJSEL
        stz WBGLOG
        stz WOBJLOG
        stz MOSAIC
        stz HDMAEN
        stz CGWSEL                      ; colour math always, fixed colour as the addend
        lda #$20
        sta CGADSUB                     ; add, backdrop only
        lda #$E0
        sta COLDATA                     ; black: no tint
        lda #<SPLIT_LINE
        sta VTIMEL
        stz VTIMEH
        stz HTIMEL
        stz HTIMEH
        rts                             ; $C0:3A24

        .assert SPLIT_LINE < 256, error, "VTIMEH is written as 0"
        .assert init_ppu_effects = $C039EB, lderror, "effects set-up must start at $C0:39EB"
        .assert * - 1 = $C03A24, lderror, "effects set-up must return at $C0:3A24"


.segment "IDLE_849E"

.a8
.i8
; Two wait helpers kept at fixed addresses. The frame loop sleeps in WAI and calls neither; the
; runtime's idle-loop recognition is keyed to these two loops and its tests run them.
;
; Wait for the start of vertical blank, then for its end.
wait_vblank_edges:                      ; $C0:849E
        lda HVBJOY
        bpl wait_vblank_edges
@in_vblank:
        lda HVBJOY
        bmi @in_vblank
        rts

        .assert wait_vblank_edges = $C0849E, lderror, "vblank wait must be at $C0:849E"


.segment "IDLE_84B2"

.a8
.i8
; Wait until the split IRQ has run (D = $0000, interrupts enabled), then clear its mark.
wait_split:                             ; $C0:84B2
        lda z:split_seen
        beq wait_split
        stz z:split_seen
        rts

        .assert wait_split = $C084B2, lderror, "split wait must be at $C0:84B2"
