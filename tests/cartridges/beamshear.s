; Beam-shear test cartridge (HiROM, 64 KiB). BG1 (mode 0) shows the same row of 32 different tiles on
; every line, so that the picture is a set of vertical stripes. An H-IRQ on every line adds 1 to a count
; and writes it to BG1HOFS; the NMI sets the count and BG1HOFS back to 0. A frame driver that renders each
; line with the registers as the beam left them shows the stripes sheared by one pixel per line; one that
; renders with the registers of the frame's end shows them straight. The main loop only sleeps in WAI.
;
; Work RAM (bank $7E, reached through the direct page at 0):
;   $0010 word  NMI count
;   $0012 word  scroll count: the value the IRQ handler last wrote to BG1HOFS
;   $0014 word  IRQ count

.p816
.smart

NMIS        = $0010
SCROLL      = $0012
IRQS        = $0014

INIDISP     = $2100
BGMODE      = $2105
BG1SC       = $2107
BG12NBA     = $210B
BG1HOFS     = $210D
BG1VOFS     = $210E
VMAIN       = $2115
VMADDL      = $2116
VMADDH      = $2117
VMDATAL     = $2118
VMDATAH     = $2119
CGADD       = $2121
CGDATA      = $2122
TM          = $212C
NMITIMEN    = $4200
HTIMEL      = $4207
HTIMEH      = $4208
TIMEUP      = $4211

MAP_WORD    = $0400             ; BG1 tilemap at VRAM word $0400 (BG1SC = $04), tiles at word $0000
IRQ_DOT     = 100               ; HTIME: the IRQ comes at master clock 400 of every line

; One 2bpp tile of the stripe pattern, the same eight pixels on each of its rows: pixel column x of the
; picture (x = 8 * tile + pixel) has colour ((x / 3) ^ (x / 11) ^ (x / 37)) & 3, a row that no shift by 1 to
; 255 columns gives again. Bit planes 0 and 1 of a row, leftmost pixel in bit 7.
.macro stripe_tile tile
        plane0 .set 0
        plane1 .set 0
    .repeat 8, pixel
        column .set (tile) * 8 + pixel
        colour .set ((column / 3) ^ (column / 11) ^ (column / 37)) & 3
        plane0 .set plane0 | ((colour & 1) << (7 - pixel))
        plane1 .set plane1 | (((colour >> 1) & 1) << (7 - pixel))
    .endrepeat
    .repeat 8
        .byte   plane0, plane1
    .endrepeat
.endmacro

.segment "CODE"
.proc reset
        sei
        clc
        xce
        rep     #$30
        .a16
        .i16
        ldx     #$1FFF
        txs
        lda     #$0000
        tcd
        stz     NMIS
        stz     SCROLL
        stz     IRQS
        sep     #$20
        .a8
        pha
        plb                     ; DB = $00
        lda     #$80
        sta     INIDISP         ; forced blank while VRAM and CGRAM are filled
        stz     NMITIMEN

        stz     CGADD
        ldx     #0
palette_loop:
        lda     palette,x
        sta     CGDATA
        inx
        cpx     #8
        bne     palette_loop

        lda     #$80
        sta     VMAIN           ; the address moves on after the high byte
        stz     VMADDL
        stz     VMADDH
        ldx     #0
tile_loop:
        lda     tiles,x
        sta     VMDATAL
        lda     tiles+1,x
        sta     VMDATAH
        inx
        inx
        cpx     #32 * 16
        bne     tile_loop

        lda     #<MAP_WORD
        sta     VMADDL
        lda     #>MAP_WORD
        sta     VMADDH
        ldy     #32             ; rows
map_row:
        ldx     #0              ; column = tile number, palette 0
map_column:
        txa
        sta     VMDATAL
        stz     VMDATAH
        inx
        cpx     #32
        bne     map_column
        dey
        bne     map_row

        stz     BGMODE          ; mode 0
        lda     #(MAP_WORD >> 10) << 2  ; map base in 1 K-word units, in bits 2-7
        sta     BG1SC
        stz     BG12NBA
        stz     BG1HOFS
        stz     BG1HOFS
        stz     BG1VOFS
        stz     BG1VOFS
        lda     #$01
        sta     TM              ; BG1 on the main screen
        lda     #IRQ_DOT
        sta     HTIMEL
        stz     HTIMEH
        lda     #$0F
        sta     INIDISP         ; screen on, full brightness
        lda     #$90            ; NMI on, H-IRQ on
        sta     NMITIMEN
        cli
idle:   wai
        bra     idle
.endproc

.proc nmi
        rep     #$30
        .a16
        .i16
        pha
        inc     NMIS
        stz     SCROLL
        sep     #$20
        .a8
        stz     BG1HOFS
        stz     BG1HOFS
        rep     #$20
        .a16
        pla
        rti
.endproc

.proc irq
        rep     #$30
        .a16
        .i16
        pha
        sep     #$20
        .a8
        lda     TIMEUP          ; acknowledge: the line drops until the next line's IRQ
        rep     #$20
        .a16
        inc     IRQS
        inc     SCROLL
        lda     SCROLL
        sep     #$20
        .a8
        sta     BG1HOFS         ; low byte, then high byte
        xba
        sta     BG1HOFS
        rep     #$20
        .a16
        pla
        rti
.endproc

.proc no_interrupt
        rti
.endproc

.segment "RODATA"
palette:
        .word   $0000, $001F, $03E0, $7C00      ; black, red, green, blue
tiles:
.repeat 32, T
        stripe_tile T
.endrepeat

.segment "HEADER"
        .byte   "CORVANE BEAMSHEAR    "  ; title, 21 bytes
        .byte   $21                      ; map mode: HiROM, slow ROM
        .byte   $00                      ; cartridge type: ROM only
        .byte   $06                      ; ROM size: 64 KiB
        .byte   $00                      ; RAM size: none
        .byte   $01                      ; region: North America
        .byte   $00                      ; maker
        .byte   $00                      ; version
        .word   $FFFF                    ; checksum complement (not computed: the loader scores headers)
        .word   $0000                    ; checksum

.segment "VECTORS"
        ; Native mode
        .word   0, 0
        .word   .loword(no_interrupt)    ; COP
        .word   .loword(no_interrupt)    ; BRK
        .word   .loword(no_interrupt)    ; ABORT
        .word   .loword(nmi)             ; NMI
        .word   0
        .word   .loword(irq)             ; IRQ
        ; Emulation mode
        .word   0, 0
        .word   .loword(no_interrupt)    ; COP
        .word   0
        .word   .loword(no_interrupt)    ; ABORT
        .word   .loword(no_interrupt)    ; NMI
        .word   .loword(reset)           ; RESET
        .word   .loword(no_interrupt)    ; IRQ and BRK
