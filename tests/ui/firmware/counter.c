/* A small firmware for the round trip: a table in code memory and a loop that walks it.
   Built for the 8051 with sdcc and for the AVR with avr-gcc; the bytes only have to be
   real compiler output, not to do anything in particular. */
#include <stdint.h>

volatile uint8_t total;

static const uint8_t digits[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

int main(void) {
    uint8_t i = 0;
    for (;;) {
        total += digits[i & 15];
        ++i;
    }
}
