// The program's entry: the start-up order decides the launch mode before anything exists;
// the window comes last.
#include "app/ApplicationEntry.h"
#include "app/window/AppHost.h"

int main(int argc, char** argv) {
    vandrel::app::Arguments arguments(argv, argv + argc);
    return vandrel::app::runApplication(arguments, vandrel::app::RunnerEnvironment::live(),
                                        vandrel::app::runWindowApplication);
}
