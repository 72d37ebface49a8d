#include "cvl/configurator.h"

int main(int argc, char** argv)
{
    return cvl::runConfigurator(argc, argv);
}
