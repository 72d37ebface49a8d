#include "cvl/configurator.h"
#include "corvilo/cmdline.h"

int main(int argc, char** argv)
{
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s [DEVICE-HINT]\n"
            "CVL Configurator: identifies the modem and makes Corvilo's connection profile.\n");
        code >= 0)
        return code;
    return cvl::runConfigurator(argc, argv);
}
