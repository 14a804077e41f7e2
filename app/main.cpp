/*
 * Entry point: hands the arguments to setupMain and returns its exit code.
 */
#include "setupmain.h"

int main(int argc, char *argv[])
{
    return setupMain(argc, argv);
}
