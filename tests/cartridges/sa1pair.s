; SA-1 test cartridge (SA-1 board, 64 KiB ROM, 8 KiB BW-RAM): a program for each processor.
;
; The S-CPU sets the SA-1's vectors, opens its I-RAM and BW-RAM writes and releases the SA-1. The SA-1
; then runs the arithmetic unit (a multiply, a divide, a cumulative sum) into BW-RAM, waits for its timer
; IRQ on line 10, copies a ROM table into I-RAM by DMA, copies a 4 bpp bitmap into BW-RAM by DMA and
; starts character conversion 1 over it. The S-CPU takes the conversion IRQ (through the ROM's IRQ
; vector), reads the bitmap by DMA into VRAM (the chip hands it planar tiles), ends the conversion and
; reads the tiles back into work RAM. The SA-1 then points the S-CPU's IRQ vector at a second entry
; through the vector replacement and raises an IRQ with message 5; the S-CPU sends one IRQ the other way.
; Finally the S-CPU checks everything against the tables below, prints one PASS/FAIL row per check on
; BG1's text grid (map at VRAM word $7C00, tile = ASCII) and idles with NMI on, while the SA-1 counts in
; a busy loop.
;
; Work RAM (bank $7E, through the direct page at 0):
;   $0002 word  NMI count           $0004 word  SA-1 busy counter as read by the last NMI
;   $0010 byte  IRQs from the SA-1  $0012 byte  message read at $2300 by the IRQ handler
;   $0014 byte  IRQ entries through the ROM vector
;   $0015 byte  IRQ entries through the replacement vector
;   $0016 byte  character-conversion IRQs
;   $0020-$005F the converted tiles as read back from VRAM
;   $0060 byte  failed checks       $0061 byte  1 once the checks are done
; I-RAM (SA-1 $0000-$07FF, S-CPU $3000-$37FF):
;   $000 stage reached by the SA-1 (1 running, 2 conversion started, 3 IRQ sent)
;   $001 1 once the S-CPU has read the converted tiles
;   $010 timer IRQs   $011 DMA-end IRQs   $012 IRQs from the S-CPU
;   $014 word V count latched in the timer IRQ   $016 word H count (dots) latched there
;   $020 word busy-loop counter   $100-$13F DMA copy of dma_table   $200-$21F conversion buffer
;   $7FF downwards: the SA-1 stack
; BW-RAM: $0000-$000D arithmetic results ($2306-$2309 of the multiply and of the divide, $2306-$230A of
;   the sum, $230B), $0010 word busy counter, $1000-$103F the bitmap.

.p816
.smart

NMI_COUNT   = $0002
BUSY_COPY   = $0004
CPU_IRQS    = $0010
MESSAGE     = $0012
ROM_ENTRIES = $0014
REP_ENTRIES = $0015
CONV_IRQS   = $0016
READBACK    = $0020
FAILED      = $0060
DONE        = $0061

STAGE       = $0000
ACK         = $0001
TIMER_IRQS  = $0010
DMA_IRQS    = $0011
SCPU_IRQS   = $0012
LATCH_V     = $0014
LATCH_H     = $0016
STATUS      = $0018
BUSY        = $0020
DMA_DEST    = $0100
CONV_DEST   = $0200
IRAM        = $3000             ; I-RAM as the S-CPU sees it

MAP         = $7C00             ; BG1 text map, VRAM words
VERDICT_COL = 25

.segment "CODE"
; ---------------------------------------------------------------------------------------------------
; S-CPU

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
        sep     #$20
        .a8
        pha
        plb
        stz     $4200
        lda     #$80
        sta     $2100           ; forced blank
        ldx     #$0000
clear:  stz     $00,x
        inx
        cpx     #$0100
        bne     clear

        ldx     #.loword(sa1_reset)
        stx     $2203
        ldx     #.loword(sa1_nmi)
        stx     $2205
        ldx     #.loword(sa1_irq)
        stx     $2207
        lda     #$FF
        sta     $2229           ; S-CPU I-RAM writes
        lda     #$80
        sta     $2226           ; S-CPU BW-RAM writes
        stz     IRAM+STAGE
        stz     IRAM+ACK
        lda     #$A0
        sta     $2201           ; IRQs from the SA-1 and from character conversion
        cli
        stz     $2200           ; release the SA-1

wait_conversion:
        lda     IRAM+STAGE
        cmp     #2
        bne     wait_conversion
wait_conversion_irq:
        lda     CONV_IRQS
        beq     wait_conversion_irq

        ; The bitmap through character conversion 1 into VRAM word $2000.
        lda     #$80
        sta     $2115
        ldx     #$2000
        stx     $2116
        lda     #$01            ; A to B, two registers
        sta     $4300
        lda     #$18
        sta     $4301
        ldx     #$1000
        stx     $4302
        lda     #$40
        sta     $4304
        ldx     #64
        stx     $4305
        lda     #$01
        sta     $420B
        lda     #$85            ; end of conversion (4 bpp, two characters per row kept)
        sta     $2231

        ; The tiles back into work RAM. The read port's prefetch lags one word: the first word comes
        ; twice, so 66 bytes are read and the copy lands 2 bytes early.
        ldx     #$2000
        stx     $2116
        lda     #$81            ; B to A, two registers
        sta     $4300
        lda     #$39
        sta     $4301
        ldx     #READBACK-2
        stx     $4302
        lda     #$7E
        sta     $4304
        ldx     #66
        stx     $4305
        lda     #$01
        sta     $420B

        lda     #1
        sta     IRAM+ACK
wait_sa1_irq:
        lda     IRAM+STAGE
        cmp     #3
        bne     wait_sa1_irq
wait_cpu_irq:
        lda     CPU_IRQS
        beq     wait_cpu_irq

        lda     #$80            ; an IRQ for the SA-1 (bit 5 clear: no reset)
        sta     $2200
wait_sa1_took_it:
        lda     IRAM+SCPU_IRQS
        beq     wait_sa1_took_it

        jsr     check_all
        lda     #1
        sta     DONE
        lda     #$80
        sta     $4200           ; NMI on
idle:   wai
        bra     idle
.endproc

; Prints the verdict of one check: A = 0 passed, else failed; Y = the row's first VRAM word.
.proc verdict
        .a8
        .i16
        pha
        sty     $2116
        pla
        beq     passed
        inc     FAILED
        ldx     #.loword(text_fail)
        bra     print
passed: ldx     #.loword(text_pass)
print:  jmp     put_text
.endproc

; Writes the zero-terminated text at X (bank $00) from the VRAM word address already set.
.proc put_text
        .a8
        .i16
        lda     #$80
        sta     $2115
loop:   lda     a:$0000,x
        beq     done
        sta     $2118
        stz     $2119
        inx
        bra     loop
done:   rts
.endproc

; Prints a row's label and leaves Y at its verdict column.
.macro row_label n, text
        ldy     #MAP + 32 * (n)
        sty     $2116
        ldx     #.loword(text)
        jsr     put_text
        ldy     #MAP + 32 * (n) + VERDICT_COL
.endmacro

.proc check_all
        .a8
        .i16
        ; Arithmetic: BW-RAM $0000-$000D.
        row_label 2, text_arith
        ldx     #$0000
arith:  lda     f:$400000,x
        cmp     arith_expect,x
        bne     arith_bad
        inx
        cpx     #14
        bne     arith
        lda     #0
        bra     arith_done
arith_bad:
        lda     #1
arith_done:
        jsr     verdict

        ; Timer IRQ: taken once with the V count latched at 10.
        row_label 3, text_timer
        lda     IRAM+TIMER_IRQS
        cmp     #1
        bne     timer_bad
        lda     IRAM+LATCH_V
        cmp     #10
        bne     timer_bad
        lda     IRAM+LATCH_V+1
        bne     timer_bad
        lda     #0
        bra     timer_done
timer_bad:
        lda     #1
timer_done:
        jsr     verdict

        ; DMA into I-RAM, and both DMA-end IRQs.
        row_label 4, text_dma
        lda     IRAM+DMA_IRQS
        cmp     #2
        bne     dma_bad
        ldx     #$0000
dma:    lda     IRAM+DMA_DEST,x
        cmp     dma_table,x
        bne     dma_bad
        inx
        cpx     #64
        bne     dma
        lda     #0
        bra     dma_done
dma_bad:
        lda     #1
dma_done:
        jsr     verdict

        ; Character conversion 1: the tiles in VRAM and one conversion IRQ.
        row_label 5, text_conv
        lda     CONV_IRQS
        cmp     #1
        bne     conv_bad
        ldx     #$0000
conv:   lda     READBACK,x
        cmp     conv_expect,x
        bne     conv_bad
        inx
        cpx     #64
        bne     conv
        lda     #0
        bra     conv_done
conv_bad:
        lda     #1
conv_done:
        jsr     verdict

        ; The SA-1's IRQ: one, message 5, through the replacement vector; the conversion IRQ came
        ; through the ROM's vector.
        row_label 6, text_irq
        lda     CPU_IRQS
        cmp     #1
        bne     irq_bad
        lda     MESSAGE
        cmp     #5
        bne     irq_bad
        lda     REP_ENTRIES
        cmp     #1
        bne     irq_bad
        lda     ROM_ENTRIES
        cmp     #1
        bne     irq_bad
        lda     #0
        bra     irq_done
irq_bad:
        lda     #1
irq_done:
        jsr     verdict

        ; The S-CPU's IRQ taken by the SA-1.
        row_label 7, text_sa1_irq
        lda     IRAM+SCPU_IRQS
        cmp     #1
        beq     sa1_irq_good
        lda     #1
        bra     sa1_irq_done
sa1_irq_good:
        lda     #0
sa1_irq_done:
        jsr     verdict

        row_label 0, text_title
        lda     FAILED
        jmp     verdict
.endproc

; Both IRQ sources of the S-CPU: the SA-1's IRQ ($2300 bit 7) and the end of a conversion tile
; request ($2300 bit 5). The ROM's vector leads to irq_rom; the SA-1 moves it to irq_replaced.
.proc irq_rom
        rep     #$30
        .a16
        .i16
        pha
        sep     #$20
        .a8
        inc     ROM_ENTRIES
        bra     irq_common
.endproc

.proc irq_replaced
        rep     #$30
        .a16
        .i16
        pha
        sep     #$20
        .a8
        inc     REP_ENTRIES
        bra     irq_common
.endproc

.proc irq_common
        .a8
        lda     $2300
        bit     #$80
        beq     no_sa1
        pha
        and     #$0F
        sta     MESSAGE
        inc     CPU_IRQS
        lda     #$80
        sta     $2202
        pla
no_sa1: bit     #$20
        beq     done
        inc     CONV_IRQS
        lda     #$20
        sta     $2202
done:   rep     #$20
        .a16
        pla
        rti
.endproc

.proc nmi
        rep     #$30
        .a16
        pha
        inc     NMI_COUNT
        lda     IRAM+BUSY
        sta     BUSY_COPY
        lda     $4210
        pla
        rti
.endproc

.proc no_interrupt
        rti
.endproc

.segment "SA1"
; ---------------------------------------------------------------------------------------------------
; SA-1 (released in emulation mode with PB and DB 0)

.proc sa1_reset
        sei
        clc
        xce
        sep     #$20
        .a8
        lda     #$FF
        sta     $222A           ; SA-1 I-RAM writes (the stack lives there)
        rep     #$30
        .a16
        .i16
        ldx     #$07FF
        txs
        lda     #$0000
        tcd
        sep     #$20
        .a8
        lda     #$80
        sta     $2227           ; SA-1 BW-RAM writes
        lda     #1
        sta     STAGE

        ; Arithmetic: -1234 x 567, -7 / 2, then 300 x 400 - 1000 x 50 + 32767 x 32767.
        stz     $2250
        rep     #$20
        .a16
        lda     #.loword(-1234)
        sta     $2251
        lda     #567
        sta     $2253
        lda     $2306
        sta     f:$400000
        lda     $2308
        sta     f:$400002
        sep     #$20
        .a8
        lda     #$01
        sta     $2250
        rep     #$20
        .a16
        lda     #.loword(-7)
        sta     $2251
        lda     #2
        sta     $2253
        lda     $2306
        sta     f:$400004
        lda     $2308
        sta     f:$400006
        sep     #$20
        .a8
        lda     #$02
        sta     $2250
        rep     #$20
        .a16
        lda     #300
        sta     $2251
        lda     #400
        sta     $2253
        lda     #.loword(-1000)
        sta     $2251
        lda     #50
        sta     $2253
        lda     #32767
        sta     $2251
        sta     $2253
        lda     $2306
        sta     f:$400008
        lda     $2308
        sta     f:$40000A
        sep     #$20
        .a8
        lda     $230A
        sta     f:$40000C
        lda     $230B
        sta     f:$40000D

        ; Timer: V compare alone at line 10, H/V mode, counted from 0.
        lda     #$E0            ; IRQs from the S-CPU, the timer and DMA end
        sta     $220A
        ldx     #10
        stx     $2214
        lda     #$02
        sta     $2210
        stz     $2211
        cli
wait_timer:
        lda     TIMER_IRQS
        beq     wait_timer
        stz     $2210

        ; DMA: 64 ROM bytes into I-RAM $0100 (starts on the $2236 write).
        lda     #$80
        sta     $2230
        ldx     #64
        stx     $2238
        ldx     #.loword(dma_table)
        stx     $2232
        stz     $2234
        ldx     #DMA_DEST
        stx     $2235
wait_dma:
        lda     DMA_IRQS
        beq     wait_dma

        ; DMA: the bitmap into BW-RAM $1000 (starts on the $2237 write).
        lda     #$84
        sta     $2230
        ldx     #64
        stx     $2238
        ldx     #.loword(bitmap)
        stx     $2232
        stz     $2234
        ldx     #$1000
        stx     $2235
        stz     $2237
wait_dma2:
        lda     DMA_IRQS
        cmp     #2
        bne     wait_dma2

        ; Character conversion 1: 4 bpp, two characters per row, bitmap at BW-RAM $1000, buffer at
        ; I-RAM $0200 (starts on the $2236 write and raises the S-CPU's conversion IRQ).
        lda     #$B0
        sta     $2230
        lda     #$05
        sta     $2231
        ldx     #$1000
        stx     $2232
        stz     $2234
        ldx     #CONV_DEST
        stx     $2235
        lda     #2
        sta     STAGE
wait_ack:
        lda     ACK
        beq     wait_ack

        ; The IRQ to the S-CPU, through the replacement vector, with message 5.
        ldx     #.loword(irq_replaced)
        stx     $220E
        lda     #$C5
        sta     $2209
        lda     #3
        sta     STAGE

        rep     #$20
        .a16
busy:   inc     BUSY
        lda     BUSY
        sta     f:$400010
        bra     busy
.endproc

.proc sa1_irq
        rep     #$20
        .a16
        pha
        sep     #$20
        .a8
        lda     $2301
        sta     STATUS
        bit     #$40
        beq     no_timer
        lda     $2302           ; latches H and V
        sta     LATCH_H
        lda     $2303
        sta     LATCH_H+1
        lda     $2304
        sta     LATCH_V
        lda     $2305
        sta     LATCH_V+1
        inc     TIMER_IRQS
        lda     #$40
        sta     $220B
no_timer:
        lda     STATUS
        bit     #$20
        beq     no_dma
        inc     DMA_IRQS
        lda     #$20
        sta     $220B
no_dma: lda     STATUS
        bit     #$80
        beq     done
        inc     SCPU_IRQS
        lda     #$80
        sta     $220B
done:   rep     #$20
        .a16
        pla
        rti
.endproc

.proc sa1_nmi
        rti
.endproc

.segment "TABLES"
dma_table:
.repeat 64, k
        .byte   (k * 29 + 3) & $FF
.endrep
bitmap:
.repeat 64, k
        .byte   (k * 37 + 11) & $FF
.endrep
; The multiply, divide and sum results as the chip gives them at $2306-$230B.
arith_expect:
        .byte   $E2, $52, $F5, $FF, $FC, $FF, $01, $00, $71, $11, $00, $40, $00, $00
; The bitmap as two 4 bpp planar tiles.
conv_expect:
        .byte   $9D, $93, $DC, $C7, $C8, $86, $89, $93, $9D, $C6, $DC, $92, $C8, $D3, $89, $C6
        .byte   $0D, $82, $1C, $29, $49, $97, $0D, $7D, $1C, $D6, $59, $78, $4D, $C2, $1C, $29
        .byte   $C8, $86, $8D, $93, $9D, $C6, $D8, $96, $C8, $D3, $8D, $C6, $9D, $93, $D8, $C3
        .byte   $B6, $DE, $F2, $70, $E3, $CA, $A6, $21, $B2, $8F, $E3, $35, $A7, $DF, $B2, $70
text_title:   .asciiz "SA1 PAIR"
text_arith:   .asciiz "ARITHMETIC"
text_timer:   .asciiz "TIMER IRQ"
text_dma:     .asciiz "DMA INTO IRAM"
text_conv:    .asciiz "CHARACTER CONVERSION 1"
text_irq:     .asciiz "IRQ TO THE S-CPU"
text_sa1_irq: .asciiz "IRQ TO THE SA-1"
text_pass:    .asciiz "PASS"
text_fail:    .asciiz "FAIL"

.segment "HEADER"
        .byte   "CORVANE SA1 PAIR     "  ; title, 21 bytes
        .byte   $23                      ; map mode: SA-1
        .byte   $35                      ; cartridge type: SA-1, RAM, battery
        .byte   $06                      ; ROM size: 64 KiB
        .byte   $03                      ; RAM size: 8 KiB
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
        .word   .loword(irq_rom)         ; IRQ
        ; Emulation mode
        .word   0, 0
        .word   .loword(no_interrupt)    ; COP
        .word   0
        .word   .loword(no_interrupt)    ; ABORT
        .word   .loword(nmi)             ; NMI
        .word   .loword(reset)           ; RESET
        .word   .loword(irq_rom)         ; IRQ and BRK
