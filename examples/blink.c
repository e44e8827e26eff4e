/* The example image: blinks an LED on P1.0 of an AT89C2051 (or any 8051 part) about
   twice a second with a 12 MHz crystal; the pin sinks the LED's current, so a low pin
   lights it. blink.hex beside it is what Debian 12's sdcc makes of it:
     mkdir -p /tmp/blink && sdcc -mmcs51 --code-size 2048 -o /tmp/blink/ examples/blink.c &&
     packihx /tmp/blink/blink.ihx > examples/blink.hex */
#include <8051.h>

/* About a quarter of a second: the inner loop takes 7 machine cycles of 1 us. */
static void wait_quarter_second(void) {
    for (unsigned int outer = 0; outer < 250; ++outer)
        for (volatile unsigned char inner = 0; inner < 125; ++inner) {
        }
}

void main(void) {
    for (;;) {
        P1_0 = !P1_0;
        wait_quarter_second();
    }
}
