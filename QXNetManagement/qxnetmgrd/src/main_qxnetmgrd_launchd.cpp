/*
 * Answers standard options, restores the resolver for a lone --restore-resolver, and otherwise
 * runs the service.
 */
#include "QXDaemonMain.h"
#include "QXNetSessionMgrEnv.h"

#include <cstring>

int main(int argc, char** argv)
{
    // Negative means no standard option was given; zero also ends the program here.
    if (const int code = qxnetmgr::answerStandardOptions(argc, argv); code >= 0)
        return code;
    if (argc == 2 && std::strcmp(argv[1], "--restore-resolver") == 0)
        return qxnetmgr::restoreResolverAtBoot();
    return qxnetmgr::qxnetmgrdServiceMain(argc, argv);
}
