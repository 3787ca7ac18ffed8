; Interrupt side of the demo: the vector stubs in bank $00, the NMI handler at $C0:01AD and the IRQ
; handler at $C0:045F.
;
; Vectors point into bank $00 ($00:FF90 IRQ, $00:FF98 reset, $00:FFA8 NMI; COP, BRK and ABORT go to a
; bare RTI at $00:FF94). HiROM shows ROM bank $C0's upper half there, so the stubs are ROM bytes
; $FF90-$FFAF of the image. The IRQ and NMI stubs only jump long into bank $C0.
;
; Both handlers can interrupt code of any width, so each begins with REP #$30 and saves A, X and Y at
; 16 bits together with D and DB, then sets D = $0000 and DB = $00; RTI restores P and so the widths.
;
; NMI ($C0:01AD): acknowledges, masks the V-IRQ (the frame loop enables it again when it goes to
; sleep, so the split never interrupts a frame's work), counts the NMI and, when the frame loop has finished a frame
; (frame_ready), copies the OAM shadow to OAM by DMA and writes INIDISP (the first such NMI turns the
; display on). It resets the fixed colour so the top of the picture is untinted, then with 8-bit A
; and index calls $C0:2BC8 from $C0:0403 to rewrite changed counter digits in VRAM, and returns by RTI.
;
; IRQ ($C0:045F): V-IRQ at line SPLIT_LINE. Acknowledges through TIMEUP and jumps through a handler
; table indexed by irq_slot (JMP (abs,X) at $C0:0476). The only handler, irq_split, writes the
; split colour to COLDATA, which tints the backdrop from the next line down (the write lands while line
; SPLIT_LINE is being drawn), and marks split_seen.

.p816
.smart
.include "hardware.inc"
.include "memory.inc"

.segment "NMI"

nmi_entry:                              ; $C0:01AD, entered with any widths
        rep #$30
.a16
.i16
        pha
        phx
        phy
        phd
        phb
        lda #$0000
        tcd                             ; D = $0000
        sep #$20
.a8
        pha
        plb                             ; DB = $00 (A's low byte is 0)
        lda RDNMI                       ; acknowledge
        lda #$81                        ; V-IRQ off until the frame loop sleeps again; the
        sta NMITIMEN                    ; loop works with I set, and a split request left
        lda TIMEUP                      ; pending now would run when it next clears I
        inc z:nmi_count
        lda z:frame_ready
        beq @frame_not_ready            ; nothing complete to show: upload nothing

        ; OAM shadow -> OAM, 544 bytes.
        ldx #$0000
        stx OAMADDL
        ldx #$0400                      ; one register, to $2104
        stx DMAP0
        ldx #oam_shadow
        stx A1T0L
        stz A1B0
        ldx #$0220
        stx DAS0L
        lda #$01
        sta MDMAEN
        lda z:inidisp
        sta INIDISP
        stz z:frame_ready

@frame_not_ready:
        lda #$E0
        sta COLDATA                     ; no tint above the split
        sep #$10
.i8
        jmp .loword(nmi_finish)

        .assert nmi_entry = $C001AD, lderror, "NMI handler must start at $C0:01AD"


.segment "NMI_TAIL"

.a8
.i8
nmi_finish:                             ; $C0:0403
        jsr .loword(text_flush)
        rep #$30
.a16
.i16
        plb
        pld
        ply
        plx
        pla
        rti

        .assert nmi_finish = $C00403, lderror, "NMI must call the text flush from $C0:0403"


.segment "IRQ"

irq_entry:                              ; $C0:045F, entered with any widths
        rep #$30
.a16
.i16
        pha
        phx
        phy
        phd
        phb
        lda #$0000
        tcd                             ; D = $0000
        sep #$20
.a8
        lda f:TIMEUP                    ; acknowledge; DB is not known yet, hence the long form
        lda #$00
        pha
        plb                             ; DB = $00
        ldx z:irq_slot
irq_table_jump:
        jmp (.loword(irq_table),x)      ; $C0:0476; the table is read from bank $C0

irq_table:
        .word .loword(irq_split)

; A8, X16, D = $0000, DB = $00; the registers are still on the stack.
irq_split:
        lda z:split_color
        sta COLDATA
        lda #$01
        sta z:split_seen
        rep #$30
.a16
.i16
        plb
        pld
        ply
        plx
        pla
        rti

        .assert irq_entry = $C0045F, lderror, "IRQ handler must start at $C0:045F"
        .assert irq_table_jump = $C00476, lderror, "IRQ table jump must be at $C0:0476"


; Bank $00 stubs. The CPU enters them from the vectors below; the reset stub runs in emulation mode.
.segment "STUBS"

irq_vector_stub:                        ; $00:FF90
        jml irq_entry
no_interrupt:                           ; $00:FF94: COP, BRK and ABORT are never used
        rti
        .res 3, $FF
.a8
.i8
reset_vector_stub:                      ; $00:FF98
        sei
        clc
        xce                             ; native mode, still 8-bit A and index
        stz NMITIMEN
        stz HDMAEN
        stz MDMAEN
        jml reset_code
nmi_vector_stub:                        ; $00:FFA8
        jml nmi_entry

        .assert irq_vector_stub = $C0FF90, lderror, "IRQ stub must be at $00:FF90"
        .assert reset_vector_stub = $C0FF98, lderror, "reset stub must be at $00:FF98"
        .assert nmi_vector_stub = $C0FFA8, lderror, "NMI stub must be at $00:FFA8"
