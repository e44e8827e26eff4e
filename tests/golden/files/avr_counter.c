/* The firmware of avr_counter.elf, a fixture of the golden transcripts:
   avr-gcc -mmcu=at90s2313 -Os -o avr_counter.elf avr_counter.c
   Its initialised data lands in flash behind the code, as the ELF's load address says. */
#include <avr/io.h>

volatile unsigned char steps[4] = {1, 2, 4, 8};

int main(void) {
    DDRB = 0xFF;
    for (unsigned char i = 0;; i = (i + 1) & 3) PORTB = steps[i];
}
