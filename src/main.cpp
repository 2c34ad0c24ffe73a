/*
 * Passes the command-line arguments unchanged to shellMain, whose result becomes the process's
 * exit status.
 */
#include "session/startup.h"

int main(int argc, char **argv) {
    return trelk::shellMain(argc, argv);
}
