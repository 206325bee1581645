/*
 * Hands the arguments to AppEntry::run and exits with its result.
 */
#include "VeskMac/app/AppEntry.h"

int main(int argc, char** argv) {
    return vesk::AppEntry::run(argc, argv);
}
