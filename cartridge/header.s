; Cartridge header at $C0:FFC0 (file offset $FFC0) and the interrupt vectors at $C0:FFE0, which the
; CPU reads as $00:FFE0-$00:FFFF.
;
; HiROM ($21, slow ROM), ROM with battery-backed RAM, 2 MiB of ROM (1 KiB << 11), 2 KiB of battery
; RAM (1 KiB << 1), North America. The checksum words are placeholders: complement $FFFF and
; checksum $0000 add up to the same byte sum as any valid pair, and fix_checksum writes the real pair
; after linking.

.p816
.include "memory.inc"

.segment "HEADER"
        .byte "CORVANE DEMO         "   ; title, 21 bytes
        .assert * - 21 = $C0FFC0, lderror, "header must be at $C0:FFC0"
        .byte $21                       ; map mode: HiROM, slow ROM
        .byte $02                       ; cartridge type: ROM, RAM, battery
        .byte $0B                       ; ROM size: 2 MiB
        .byte $01                       ; RAM size: 2 KiB
        .byte $01                       ; region: North America
        .byte $00                       ; maker
        .byte $00                       ; version
        .word $FFFF                     ; checksum complement (patched)
        .word $0000                     ; checksum (patched)

.segment "VECTORS"
        ; Native mode
        .word $0000, $0000
        .word .loword(no_interrupt)     ; COP
        .word .loword(no_interrupt)     ; BRK
        .word .loword(no_interrupt)     ; ABORT
        .word .loword(nmi_vector_stub)  ; NMI
        .word $0000
        .word .loword(irq_vector_stub)  ; IRQ
        ; Emulation mode
        .word $0000, $0000
        .word .loword(no_interrupt)     ; COP
        .word $0000
        .word .loword(no_interrupt)     ; ABORT
        .word .loword(nmi_vector_stub)  ; NMI
        .word .loword(reset_vector_stub) ; RESET
        .word .loword(irq_vector_stub)  ; IRQ and BRK
