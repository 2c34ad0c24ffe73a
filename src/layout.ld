/* The code a start runs first (the order lists put it at the head of .text)
   lies next to .init and the PLT, which every start runs too, so that one
   fault maps them all. */
SECTIONS { .text : { *(.text .text.*) } } INSERT AFTER .plt;
