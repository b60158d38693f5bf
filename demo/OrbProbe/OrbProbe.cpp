// Stands in for the example with an external CORBA broker; the kit is built without that plug-in.
#include <iostream>

int main()
{
    std::cout << "OrbProbe: COMPILE_CORBA_PLUGIN is not defined, nothing to do" << std::endl;
    return 0;
}
