/*
 * Passes the process arguments to app_entry and returns its result as exit status.
 */
#include "app/run.h"

int main(int argc, char** argv)
{
    return zorva::app::app_entry(argc, argv);
}
