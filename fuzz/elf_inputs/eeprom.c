/* avr_eeprom.elf and avr_segments_only.elf: initialised data (the table goes to .data on
   an AVR) and a byte of EEPROM, so that one file fills the code, data and EEPROM spaces. */
#include <avr/eeprom.h>
#include <stdint.h>
uint8_t EEMEM stored = 42;
static const uint8_t table[] = {1, 2, 3, 4};
volatile uint8_t out;
int main(void) { out = eeprom_read_byte(&stored) + table[out & 3]; for (;;) {} }
