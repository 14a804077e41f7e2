#pragma once

// The whole program: start-up, exactly one run mode, the delivery of the
// last milestones and the clean-up. main() is only this call, so that test
// programs can run the real program in a process of their own.
int setupMain(int argc, char *argv[]);
