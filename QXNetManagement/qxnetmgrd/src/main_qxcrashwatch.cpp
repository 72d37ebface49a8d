/*
 * Hands the command line to qxcrashwatchMain and exits with its result.
 */
#include "QXCrashWatch.h"

int main(int argc, char** argv)
{
    return qxnetmgr::qxcrashwatchMain(argc, argv);
}
