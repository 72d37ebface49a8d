#include "QXDaemonMain.h"

int main(int argc, char** argv)
{
    return qxnetmgr::qxnetmgrdServiceMain(argc, argv);
}
