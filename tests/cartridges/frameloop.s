; Frame-loop test cartridge (HiROM, 64 KiB). Its NMI handler counts frames in work RAM and copies
; the auto-read pad 1 word; more entry points, picked by the runner's boot policy, make the CPU stop
; (STP, at once or after a delay loop) or raise a V-IRQ that is never acknowledged.
;
; Work RAM (bank $7E, reached through the direct page at 0):
;   $0010 word  NMI count
;   $0012 word  JOY1 as read by the last NMI
;   $0014 word  IRQ count
;   $0030 byte  STP probe: 1 before the STP, 2 if the CPU ever got past it
;   $0032 word  delay loop count before the late STP (1-65535; set by the boot policy's pokes)

.p816
.smart

COUNTER     = $0010
PAD         = $0012
IRQS        = $0014
STP_PROBE   = $0030
STP_DELAY   = $0032

NMITIMEN    = $4200
VTIMEL      = $4209
VTIMEH      = $420A
HVBJOY      = $4212
JOY1L       = $4218

.segment "ENTRIES"
; $00:8000: the reset vector.
entry_reset:
        jmp     reset
        .res    $10 - 3, $EA
; $00:8010: a V-IRQ at line 100 that the handler never acknowledges, with interrupts enabled.
entry_irq_storm:
        jmp     irq_storm
        .res    $10 - 3, $EA
; $00:8020: STP.
entry_stp:
        jmp     stop_cpu
        .res    $10 - 3, $EA
; $00:8030: STP after STP_DELAY turns of a delay loop, so that a test can place it anywhere in a frame.
entry_stp_late:
        jmp     stop_cpu_late

.segment "CODE"
; Called in native mode: 16-bit index, direct page 0, data bank 0, NMI off, counters cleared.
.proc setup
        rep     #$30
        .a16
        .i16
        lda     #$0000
        tcd
        sep     #$20
        .a8
        pha
        plb
        stz     NMITIMEN
        rep     #$20
        .a16
        stz     COUNTER
        stz     PAD
        stz     IRQS
        sep     #$20
        .a8
        rts
.endproc

.proc reset
        sei
        clc
        xce
        rep     #$30
        ldx     #$1FFF
        txs
        jsr     setup
        .a8                     ; setup returns with an 8-bit accumulator
        lda     #$81            ; NMI on, auto-joypad read on
        sta     NMITIMEN
idle:   wai
        bra     idle
.endproc

.proc irq_storm
        sei
        clc
        xce
        rep     #$30
        ldx     #$1FFF
        txs
        jsr     setup
        .a8                     ; setup returns with an 8-bit accumulator
        lda     #100
        sta     VTIMEL
        stz     VTIMEH
        lda     #$20            ; V-IRQ on, NMI off
        sta     NMITIMEN
        cli
spin:   bra     spin
.endproc

.proc stop_cpu
        sei
        clc
        xce
        rep     #$30
        ldx     #$1FFF
        txs
        jsr     setup
        .a8                     ; setup returns with an 8-bit accumulator
        lda     #1
        sta     STP_PROBE
        stp
        lda     #2
        sta     STP_PROBE
hang:   bra     hang
.endproc

.proc stop_cpu_late
        sei
        clc
        xce
        rep     #$30
        ldx     #$1FFF
        txs
        jsr     setup
        .a8                     ; setup returns with an 8-bit accumulator
        ldx     STP_DELAY
delay:  dex
        bne     delay
        lda     #1
        sta     STP_PROBE       ; the last instruction before the STP
        stp
        lda     #2
        sta     STP_PROBE
hang:   bra     hang
.endproc

.proc nmi
        rep     #$30
        .a16
        .i16
        pha
        inc     COUNTER
        lda     JOY1L
        sta     PAD
        pla
        rti
.endproc

; Deliberately leaves TIMEUP ($4211) unread: the IRQ line stays up.
.proc irq
        rep     #$30
        .a16
        pha
        inc     IRQS
        pla
        rti
.endproc

.proc no_interrupt
        rti
.endproc

.segment "HEADER"
        .byte   "CORVANE FRAMELOOP    "  ; title, 21 bytes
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
        .word   .loword(nmi)             ; NMI
        .word   .loword(entry_reset)     ; RESET
        .word   .loword(irq)             ; IRQ and BRK
