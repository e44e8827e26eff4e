/* A small AVR program for trying the command line with an ELF file: it blinks an LED on
   PB0 of an AT90S2313. README builds it with
       avr-gcc -mmcu=at90s2313 -Os -o fw.elf examples/blink-avr.c */
#include <avr/io.h>

int main(void) {
    DDRB = 0x01;
    for (;;) {
        PORTB ^= 0x01;
        for (volatile unsigned int wait = 0; wait < 50000; ++wait) {
        }
    }
}
