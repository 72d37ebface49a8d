#include "QXDaemonMain.h"
#include "QXNetSessionMgrEnv.h"

int main(int argc, char** argv)
{
    if (const int code = qxnetmgr::answerStandardOptions(argc, argv); code >= 0)
        return code;
    return qxnetmgr::qxnetmgrdServiceMain(argc, argv);
}
