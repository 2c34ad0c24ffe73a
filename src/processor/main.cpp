/*
 * Hands the arguments to processorMain, whose result becomes the exit code.
 */
#include "processor/processor.h"

int main(int argc, char **argv) {
    return trelk::processor::processorMain(argc, argv);
}
