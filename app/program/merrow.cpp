/*
 * Starts the application with the default theme and returns its exit code.
 */
#include "app/window/startup.h"

int main(int argc, char** argv) { return QMR::runApplication(argc, argv, QMR::kDefaultTheme); }
