/*
 * Hands the process arguments to run_application and returns its result as the exit status.
 */
#include "host/startup.h"

int main(int argc, char** argv) { return korvel::run_application(argc, argv); }
