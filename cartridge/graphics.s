; Graphics and text of the demo: the ball's sprite tiles, the palettes and the title screen.

.p816
.include "memory.inc"

.segment "RODATA"

; The ball, 16x16 in 4bpp (colour 1 outline, 2 body, 3 shade, 4 highlight):
;
;   ......1111......
;   ....11222211....
;   ...1222222221...
;   ..122233222221..
;   .12223342222221.
;   .12223322222221.
;   1222233222222221
;   1222222222222221
;   1222222222222221
;   1222222222222221
;   .12222222222221.
;   .12222222222221.
;   ..122222222221..
;   ...1222222221...
;   ....11222211....
;   ......1111......
; Tiles in upload order: 0 and 1 (top half), then 16 and 17 (bottom half). Each tile is 32
; bytes: planes 0/1 row by row, then planes 2/3 row by row.
ball_tiles:
        ; tile 0
        .byte $03, $00, $0C, $03, $10, $0F, $23, $1F
        .byte $46, $3E, $46, $3F, $86, $7F, $80, $7F
        .byte $00, $00, $00, $00, $00, $00, $00, $00
        .byte $01, $00, $00, $00, $00, $00, $00, $00
        ; tile 1
        .byte $C0, $00, $30, $C0, $08, $F0, $04, $F8
        .byte $02, $FC, $02, $FC, $01, $FE, $01, $FE
        .byte $00, $00, $00, $00, $00, $00, $00, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00
        ; tile 16
        .byte $80, $7F, $80, $7F, $40, $3F, $40, $3F
        .byte $20, $1F, $10, $0F, $0C, $03, $03, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00
        ; tile 17
        .byte $01, $FE, $01, $FE, $02, $FC, $02, $FC
        .byte $04, $F8, $08, $F0, $30, $C0, $C0, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00

; BGR555 colours. BG palette 0: backdrop and white text; palette 1: yellow digits; palette 2: cyan
; title. Only colour 1 of each text palette is drawn by the one-plane font.
bg_palette:
        .word $2062, $7FFF, $0000, $0000        ; 0: navy backdrop, white
        .word $0000, $139F, $0000, $0000        ; 1: yellow
        .word $0000, $7F88, $0000, $0000        ; 2: cyan
BG_PALETTE_SIZE = * - bg_palette

; Sprite palette 0: transparent, dark red outline, red body, pale shade, white highlight.
obj_palette:
        .word $0000, $042A, $10DC, $429F, $7FFF, $0000, $0000, $0000
        .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
OBJ_PALETTE_SIZE = * - obj_palette

ATTR_WHITE = $00
ATTR_CYAN  = $08

.macro text_line row, col, attr, string
        .word VRAM_MAP + (row) * 32 + (col)
        .byte attr
        .byte string, 0
.endmacro

; The title screen; the counters' digits are drawn by the NMI at COUNTER_COL of their rows.
text_table:
        text_line  3, 10, ATTR_CYAN,  "CORVANE DEMO"
        text_line  6,  3, ATTR_WHITE, "MOVE THE BALL WITH THE PAD"
        text_line  8,  5, ATTR_WHITE, "PRESS A TO PLAY A TONE"
        text_line STARTS_ROW, 6, ATTR_WHITE, "STARTS"
        text_line TONES_ROW,  6, ATTR_WHITE, "TONES"
        text_line 24,  6, ATTR_WHITE, "KEPT IN BATTERY RAM"
        .word $FFFF
