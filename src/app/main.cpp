#include "AppEntry.h"

// The three programs (desktop, phone layout, factory) are this file compiled with different
// build constants.
#ifndef VANTREL_IS_MOBILE
#define VANTREL_IS_MOBILE 0
#endif
#ifndef VANTREL_IS_FACTORY_BUILD
#define VANTREL_IS_FACTORY_BUILD 0
#endif

int main(int argc, char *argv[])
{
    Runtime::BuildVariant variant;
    variant.isMobile = VANTREL_IS_MOBILE != 0;
    variant.isFactoryBuild = VANTREL_IS_FACTORY_BUILD != 0;
    return AppEntry::run(argc, argv, variant);
}
